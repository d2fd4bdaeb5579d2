// JPEG encoding of 8-bit RGB pixels with TurboJPEG, for the pictures the command line writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::platform::posix {

// Encodes `width` x `height` RGB pixels (rows top to bottom, no padding) as a quality-90 JPEG
// with full-resolution chroma into `jpeg`. On failure returns false with the encoder's reason.
bool EncodeRgbJpeg(const std::uint8_t* rgb, int width, int height, std::vector<std::uint8_t>& jpeg,
                   std::string& error);

}  // namespace vantrel::platform::posix
