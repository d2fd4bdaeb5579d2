// Encoding 8-bit RGB pixels as a PNG or a JPEG file's bytes with the Windows Imaging Component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::platform {

enum class WicContainer { kPng, kJpeg };

// Encodes `width` x `height` pixels (8-bit RGB, rows top to bottom, no padding) into `bytes`.
// Initialises COM on the calling thread for the call when it has none. False, with the reason
// in `error`, when the encoder fails.
bool EncodeWithWic(const std::uint8_t* rgb, int width, int height, WicContainer container,
                   std::vector<std::uint8_t>& bytes, std::string& error);

// Writes `bytes` to `path`, created or emptied first.
bool WriteWholeFile(const char* path, const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace vantrel::platform
