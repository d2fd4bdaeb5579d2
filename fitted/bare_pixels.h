// Decoding of the previews that are not JPEG files: bare 8-bit RGB, bare 5-6-5 pixels and
// Kodak's coded luma/chroma thumbnails, into an 8-bit RGB picture in memory.
#pragma once

#include <cstdint>
#include <string>

#include "picture/image.h"
#include "previews/byte_source.h"
#include "previews/description.h"

namespace vantrel::fitted {

// No bare preview larger than this is decoded.
inline constexpr std::uint64_t kMaxBarePixels = 100'000'000;

// Decodes `preview` (of kind kRgb8, kRgb565 or kKodakYuv) from `source` into `out`, at the
// preview's own width and height. Reads only the preview's bytes, [offset, offset + length).
// False, with a message for the user in `error` and `out` left empty, when the preview is not
// of these kinds, larger than kMaxBarePixels, or its bytes are not all there.
bool DecodeBarePreview(previews::ByteSource& source, const previews::Preview& preview,
                       picture::Image& out, std::string& error);

}  // namespace vantrel::fitted
