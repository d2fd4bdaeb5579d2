// JPEG decoding into memory for the fitted road: TurboJPEG on POSIX systems, the Windows
// Imaging Component on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"

namespace vantrel::platform {

enum class DecodeError { kOk, kBadData, kTooLarge, kNoMemory };

// Decodes the JPEG in `data` to 8-bit RGB at the smallest of the decoder's reduced scales
// whose picture is still at least `minWidth` x `minHeight` (0 x 0: full size). A picture that
// would decode to more than `maxPixels` is refused before anything is allocated. Damaged data
// is refused (kBadData) even where the decoder could make a picture of it: the picture would
// show noise or grey where the data went wrong. On failure `error` holds the decoder's reason.
DecodeError DecodeJpegScaled(const std::uint8_t* data, std::size_t size, std::uint32_t minWidth,
                             std::uint32_t minHeight, std::uint64_t maxPixels, picture::Image& out,
                             std::string& error);

}  // namespace vantrel::platform
