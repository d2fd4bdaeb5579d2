// The previews that cameras keep in their EXIF maker notes: Nikon's PreviewIFD, Pentax's,
// Olympus's CameraSettings preview and Minolta's thumbnail.
#pragma once

#include <cstdint>
#include <string>

#include "previews/collector.h"
#include "previews/tiff_directory.h"

namespace vantrel::previews {

// Offers the preview of the maker note `note` (an entry of the EXIF IFD) of the TIFF structure
// at `tiffBase`, read in the structure's byte order; `make` says whose note it is. Notes of
// other makes, or of layouts this reader does not know, offer nothing.
void WalkMakerNote(Collector& collector, const Reader& reader, std::uint64_t tiffBase,
                   const tiff::Entry& note, const std::string& make, const std::string& where);

}  // namespace vantrel::previews
