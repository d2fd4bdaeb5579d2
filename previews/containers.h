// The container walkers. Each one first checks the file's signature and returns false when the
// file is not its kind; otherwise it sets the container, walks the file within its bounds,
// fills the description through the collector and returns true.
#pragma once

#include <cstdint>

#include "previews/collector.h"

namespace vantrel::previews {

bool FindTiff(Collector& collector);    // TIFF-based raw files, and their maker notes
bool FindCr3(Collector& collector);     // ISO base media files of brand "crx "
bool FindCiff(Collector& collector);    // Canon CRW
bool FindMrm(Collector& collector);     // Minolta MRW
bool FindRaf(Collector& collector);     // Fujifilm RAF
bool FindX3f(Collector& collector);     // Sigma X3F
bool FindRollei(Collector& collector);  // Rollei d530flex

// Walks a TIFF structure of `length` bytes at `base` (the offsets inside it count from `base`),
// as embedded in other containers: IFD0 and the EXIF IFD give make, model and orientation;
// with `previews` its previews are offered too, their `where` prefixed with `wherePrefix`.
// False when no TIFF header is there.
bool WalkTiff(Collector& collector, std::uint64_t base, std::uint64_t length, bool previews,
              const char* wherePrefix);

}  // namespace vantrel::previews
