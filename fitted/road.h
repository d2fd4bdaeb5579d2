// The fitted road: from a raw file to an upright picture that fits a box, in memory. The
// command line, the freedesktop thumbnailer and the Windows thumbnail provider all run it.
#pragma once

#include <cstdint>
#include <string>

#include "picture/image.h"
#include "previews/byte_source.h"
#include "previews/find.h"

namespace vantrel::fitted {

enum class RoadError {
  kOk,
  kFind,      // the finder failed: see `find`
  kDecode,    // the chosen preview could not be decoded
  kTooLarge,  // the chosen preview is larger than the road decodes
  kNoMemory,
};

struct RoadResult {
  RoadError error = RoadError::kOk;
  previews::FindError find = previews::FindError::kOk;
  std::string message;  // for the user, when error is not kOk
  int chosen = -1;      // the index of the preview taken
};

// The most bytes of one preview that the road reads, and the most pixels it decodes one to.
inline constexpr std::uint64_t kMaxPreviewBytes = 128ull << 20;
inline constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

// Finds the previews in `source`, chooses the one for `box`, decodes it at the smallest scale
// that still covers the box, turns it upright by the file's orientation and fits it inside
// the box keeping its aspect ratio, never larger than the preview itself. A box of 0 x 0
// takes the largest preview at its own size.
RoadResult MakeThumbnail(previews::ByteSource& source, previews::Box box, picture::Image& out);

// The same road after the finder: from the description of `source` that it gave.
RoadResult MakeThumbnailOf(previews::ByteSource& source, const previews::Description& description,
                           previews::Box box, picture::Image& out);

}  // namespace vantrel::fitted
