// A picture in memory: 8-bit RGB pixels, rows top to bottom, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::picture {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

}  // namespace vantrel::picture
