// Fitting a picture inside a box: the size it gets, and the reduction that makes it that size.
// Portable integer code, so that every platform makes the same pixels from the same decode.
#pragma once

#include <cstdint>

#include "picture/image.h"

namespace vantrel::picture {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The size of a `size` picture fitted inside a `box` keeping its aspect ratio (each side
// rounded to the nearest pixel, at least 1): the largest that fits, but never larger than the
// picture itself. A box side of 0 sets no limit on that side; a box of 0 x 0 keeps the
// picture's size.
Size FittedSize(Size size, Size box);

// Reduces `in` to `width` x `height` (each at least 1 and at most `in`'s side) by area
// averaging: each output pixel is the mean of the input area it covers, input pixels that lie
// partly inside counted by the fraction that does. Exact integer weights, rounded once at the
// end. An empty image when the sizes are out of range (or `in` is empty or has a side over
// 2^24 pixels). Throws std::bad_alloc when memory runs out.
Image Reduce(const Image& in, std::uint32_t width, std::uint32_t height);

}  // namespace vantrel::picture
