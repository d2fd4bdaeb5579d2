/*
 * Computes the upright size and pixels of a stored RGB picture from its recorded orientation.
 * OrientedSize only swaps the sides for 5 to 8, and Orient swaps them for the same values, so the
 * two agree on the result's size. Orient fills a new buffer by walking each upright pixel and
 * copying the three bytes of the stored pixel it comes from.
 */
#include "picture/orient.h"

#include <cstddef>
#include <cstring>

namespace vantrel::picture {

Size OrientedSize(Size stored, int orientation) {
  if (orientation >= 5 && orientation <= 8) return {stored.height, stored.width};
  return stored;
}

Image Orient(const Image& stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const std::size_t w = static_cast<std::size_t>(stored.width);
  const std::size_t h = static_cast<std::size_t>(stored.height);
  // A picture with no pixels, or whose buffer is not exactly width x height x 3 bytes, is returned
  // unchanged instead of being read out of bounds.
  if (stored.width < 1 || stored.height < 1 || stored.rgb.size() != w * h * 3) return stored;
  const bool swap = orientation >= 5;
  Image upright;
  upright.width = swap ? stored.height : stored.width;
  upright.height = swap ? stored.width : stored.height;
  upright.rgb.resize(w * h * 3);
  const std::size_t outWidth = swap ? h : w;
  const std::size_t outHeight = swap ? w : h;
  const std::uint8_t* in = stored.rgb.data();
  std::uint8_t* out = upright.rgb.data();
  // For each upright pixel (x, y): the stored column and row it comes from.
  for (std::size_t y = 0; y < outHeight; ++y) {
    for (std::size_t x = 0; x < outWidth; ++x) {
      std::size_t column = 0, row = 0;
      switch (orientation) {
        case 2:
          column = w - 1 - x, row = y;
          break;
        case 3:
          column = w - 1 - x, row = h - 1 - y;
          break;
        case 4:
          column = x, row = h - 1 - y;
          break;
        case 5:
          column = y, row = x;
          break;
        case 6:
          // Example: stored 4 wide and 2 high (w=4, h=2) turns 2 wide and 4 high. Upright (0,0)
          // takes column 0 and row h-1-0 = 1, so the stored bottom-left pixel becomes the
          // top-left.
          column = y, row = h - 1 - x;
          break;
        case 7:
          column = w - 1 - y, row = h - 1 - x;
          break;
        default:
          column = w - 1 - y, row = x;
          break;  // 8
      }
      // Stored rows are w pixels wide, whatever the upright width, so the source offset uses w.
      std::memcpy(out, in + (row * w + column) * 3, 3);
      out += 3;
    }
  }
  return upright;
}

}  // namespace vantrel::picture
