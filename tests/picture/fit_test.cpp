// Fitting a picture inside a box: the size it gets and the area-averaging reduction.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/fit.h"

namespace vantrel::picture {
namespace {

TEST(FittedSize, KeepsTheAspectRatioInsideTheBoxAndNeverEnlarges) {
  struct Case {
    Size picture, box, expected;
  };
  const Case cases[] = {
      {{6000, 4000}, {256, 256}, {256, 171}},  // landscape in a square: 170.67 rounds up
      {{4000, 6000}, {256, 256}, {171, 256}},  // portrait in a square
      {{1620, 1080}, {256, 256}, {256, 171}},
      {{1620, 1080}, {1024, 1024}, {1024, 683}},
      {{6000, 4000}, {300, 100}, {150, 100}},  // a wide box: the height limits
      {{6000, 4000}, {100, 300}, {100, 67}},   // a tall box: the width limits
      {{6000, 4000}, {300, 200}, {300, 200}},  // the same shape as the box
      {{160, 120}, {256, 256}, {160, 120}},    // smaller than the box: not enlarged
      {{160, 120}, {160, 1000}, {160, 120}},   // one side just fits
      {{160, 120}, {159, 1000}, {159, 119}},   // one pixel less: 119.25
      {{6000, 4000}, {0, 0}, {6000, 4000}},    // no box: the picture's own size
      {{6000, 4000}, {600, 0}, {600, 400}},    // only a width
      {{6000, 4000}, {0, 100}, {150, 100}},    // only a height
      {{160, 120}, {0, 500}, {160, 120}},      // only a height, larger than the picture
      {{10000, 10}, {256, 256}, {256, 1}},     // a thin strip keeps one pixel: 0.256
      {{10, 10000}, {256, 256}, {1, 256}},
      {{1, 1}, {1, 1}, {1, 1}},
      {{4294967295u, 4294967295u}, {256, 256}, {256, 256}},  // no overflow on the largest sides
      {{4294967295u, 2}, {4096, 4096}, {4096, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture.width << "x" << c.picture.height << " in "
                                      << c.box.width << "x" << c.box.height);
    const Size fitted = FittedSize(c.picture, c.box);
    EXPECT_EQ(fitted.width, c.expected.width);
    EXPECT_EQ(fitted.height, c.expected.height);
  }
}

Image Filled(int width, int height, const std::vector<std::uint8_t>& rgb) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb = rgb;
  return image;
}

TEST(Reduce, AveragesTheCoveredAreaWithFractionalWeights) {
  // Three grey columns 0, 90, 255 reduced to two: the middle one is shared half and half.
  // Left: (0 + 90 / 2) / 1.5 = 30; right: (90 / 2 + 255) / 1.5 = 200.
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 2; ++y)
    for (const std::uint8_t v : {0, 90, 255}) rgb.insert(rgb.end(), {v, v, v});
  const Image across = Reduce(Filled(3, 2, rgb), 2, 1);
  ASSERT_EQ(across.width, 2);
  ASSERT_EQ(across.height, 1);
  EXPECT_EQ(across.rgb, (std::vector<std::uint8_t>{30, 30, 30, 200, 200, 200}));

  // Channels stay apart, and rows are weighted like columns: a 1 x 3 column of red, green
  // and blue to 1 x 2 gives (red + green / 2) / 1.5 and (green / 2 + blue) / 1.5.
  const Image down = Reduce(Filled(1, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}), 1, 2);
  ASSERT_EQ(down.height, 2);
  EXPECT_EQ(down.rgb, (std::vector<std::uint8_t>{170, 85, 0, 0, 85, 170}));

  // Rounded to the nearest once, at the end: 1 and 2 average to 1.5, which rounds to 2.
  EXPECT_EQ(Reduce(Filled(2, 1, {1, 1, 1, 2, 2, 2}), 1, 1).rgb,
            (std::vector<std::uint8_t>{2, 2, 2}));
}

TEST(Reduce, KeepsUniformAreasAndTheMeanOfTheWhole) {
  // A 7 x 5 checkerboard of 0 and 200 in green, reduced to every smaller size: a uniform
  // picture stays uniform, and the mean brightness is kept (within rounding).
  Image board;
  board.width = 7;
  board.height = 5;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const std::uint8_t green = (x + y) % 2 ? 200 : 0;
      board.rgb.insert(board.rgb.end(), {77, green, 77});
    }
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i < board.rgb.size(); i += 3) sum += board.rgb[i];
  const double mean = static_cast<double>(sum) / 35;
  for (std::uint32_t w = 1; w <= 7; ++w) {
    for (std::uint32_t h = 1; h <= 5; ++h) {
      SCOPED_TRACE(::testing::Message() << w << "x" << h);
      const Image small = Reduce(board, w, h);
      ASSERT_EQ(small.rgb.size(), static_cast<std::size_t>(w) * h * 3);
      std::uint64_t total = 0;
      for (std::size_t i = 0; i < small.rgb.size(); i += 3) {
        EXPECT_EQ(small.rgb[i], 77);
        EXPECT_EQ(small.rgb[i + 2], 77);
        total += small.rgb[i + 1];
      }
      EXPECT_NEAR(static_cast<double>(total) / (w * h), mean, 0.5);
    }
  }
  EXPECT_EQ(Reduce(board, 7, 5).rgb, board.rgb);
  // One output pixel is the mean of all: 17 of 35 squares are 200.
  EXPECT_EQ(Reduce(board, 1, 1).rgb[1], 97);  // 3400 / 35 = 97.1
}

TEST(Reduce, RefusesSizesOutOfRange) {
  const Image two = Filled(2, 1, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Reduce(two, 3, 1).width, 0);  // never enlarges
  EXPECT_EQ(Reduce(two, 0, 1).width, 0);
  EXPECT_EQ(Reduce(two, 1, 0).width, 0);
  EXPECT_EQ(Reduce(Filled(2, 2, {1, 2, 3}), 1, 1).width, 0);  // pixels missing
  EXPECT_EQ(Reduce(Image{}, 1, 1).width, 0);
}

}  // namespace
}  // namespace vantrel::picture
