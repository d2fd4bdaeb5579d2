// The fitted road's picture files: PNG written by its own literal-only deflate coder, read back
// by the book.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/picture_file.h"
#include "tests/fixtures/temp_file.h"
#include "tests/support/pictures.h"

namespace vantrel {
namespace {

picture::Image MakeImage(int width, int height) {
  picture::Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  return image;
}

void ExpectRoundTrip(const picture::Image& image) {
  fixtures::TempPath png("picture.png");
  std::string error;
  ASSERT_TRUE(platform::WritePictureFile(png.path(), image, platform::PictureFormat::kPng, error))
      << error;
  testing::Picture read;
  ASSERT_TRUE(testing::DecodePng(fixtures::ReadFileBytes(png.path()), read, error)) << error;
  EXPECT_EQ(read.width, image.width);
  EXPECT_EQ(read.height, image.height);
  EXPECT_TRUE(read.rgb == image.rgb);
}

TEST(PictureFile, PngRoundTripsExactly) {
  std::mt19937 random(7);
  // One pixel; a flat picture (one byte value only); noise, which takes several deflate
  // blocks and chunks; and a smooth gradient.
  picture::Image one = MakeImage(1, 1);
  one.rgb = {10, 200, 30};
  ExpectRoundTrip(one);
  ExpectRoundTrip(MakeImage(40, 30));
  picture::Image noise = MakeImage(700, 500);
  for (auto& byte : noise.rgb) byte = static_cast<std::uint8_t>(random());
  ExpectRoundTrip(noise);
  picture::Image smooth = MakeImage(333, 222);
  for (std::size_t i = 0; i < smooth.rgb.size(); ++i)
    smooth.rgb[i] = static_cast<std::uint8_t>((i / 3 % 333 + i / 999) / 3 + i % 3 * 40);
  ExpectRoundTrip(smooth);
}

TEST(PictureFile, PngCodesStayWithinFifteenBits) {
  // One row (filtered with "sub" alone) whose differences are byte value k, fib(k) times: a
  // Huffman tree of these counts is 22 levels deep, more than deflate allows.
  std::vector<std::uint8_t> residues;
  std::uint32_t a = 1, b = 1;
  for (int k = 0; k < 23; ++k) {
    residues.insert(residues.end(), a, static_cast<std::uint8_t>(k));
    const std::uint32_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(residues.begin(), residues.end(), std::mt19937(3));
  picture::Image row = MakeImage(static_cast<int>(residues.size() / 3), 1);
  for (std::size_t i = 0; i < row.rgb.size(); ++i)
    row.rgb[i] = static_cast<std::uint8_t>(residues[i] + (i >= 3 ? row.rgb[i - 3] : 0));
  ExpectRoundTrip(row);
}

TEST(PictureFile, RefusesEmptyPicturesAndUnwritablePaths) {
  std::string error;
  EXPECT_FALSE(platform::WritePictureFile("/nonexistent-vantrel/x.png", MakeImage(2, 2),
                                          platform::PictureFormat::kPng, error));
  EXPECT_NE(error, "");
  fixtures::TempPath png("empty.png");
  EXPECT_FALSE(platform::WritePictureFile(png.path(), picture::Image{},
                                          platform::PictureFormat::kPng, error));
  EXPECT_EQ(error, "no pixels to write");
}

}  // namespace
}  // namespace vantrel
