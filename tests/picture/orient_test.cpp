// Turning a picture upright by each of the eight EXIF orientations.
#include <gtest/gtest.h>

#include <string>

#include "picture/orient.h"

namespace vantrel::picture {
namespace {

// Pictures written as letters, one per pixel, rows separated by '/'; each letter's pixel holds
// the letter in all three channels.
Image FromText(const std::string& text) {
  Image image;
  int width = 0;
  for (const char c : text) {
    if (c == '/') {
      ++image.height;
      image.width = width;
      width = 0;
      continue;
    }
    ++width;
    const auto v = static_cast<std::uint8_t>(c);
    image.rgb.insert(image.rgb.end(),
                     {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2)});
  }
  ++image.height;
  image.width = width;
  return image;
}

std::string ToText(const Image& image) {
  std::string text;
  for (int y = 0; y < image.height; ++y) {
    if (y > 0) text += '/';
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      EXPECT_EQ(p[1], p[0] + 1);  // the channels travel together
      EXPECT_EQ(p[2], p[0] + 2);
      text += static_cast<char>(p[0]);
    }
  }
  return text;
}

TEST(Orient, EachOfTheEightOrientations) {
  // Stored 2 wide and 3 high:  A B
  //                            C D
  //                            E F
  const Image stored = FromText("AB/CD/EF");
  struct Case {
    int orientation;
    const char* upright;
  };
  const Case cases[] = {
      {1, "AB/CD/EF"},  // as stored
      {2, "BA/DC/FE"},  // mirrored left to right
      {3, "FE/DC/BA"},  // turned 180 degrees
      {4, "EF/CD/AB"},  // mirrored top to bottom
      {5, "ACE/BDF"},   // the first stored row is the left side, its first pixel at the top
      {6, "ECA/FDB"},   // turned 90 degrees clockwise: the first row is the right side
      {7, "FDB/ECA"},   // the first row is the right side, its first pixel at the bottom
      {8, "BDF/ACE"},   // turned 90 degrees anticlockwise: the first row is the left side
      {0, "AB/CD/EF"},  // values outside 1 to 8 are taken as 1
      {9, "AB/CD/EF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const Image upright = Orient(stored, c.orientation);
    EXPECT_EQ(ToText(upright), c.upright);
    const Size size = OrientedSize({2, 3}, c.orientation);
    EXPECT_EQ(static_cast<int>(size.width), upright.width);
    EXPECT_EQ(static_cast<int>(size.height), upright.height);
  }
}

TEST(Orient, TurningBackRestoresThePicture) {
  // 6 and 8 undo each other; 2, 3, 4, 5 and 7 undo themselves.
  const Image stored = FromText("ABCD/EFGH/IJKL");
  EXPECT_EQ(ToText(Orient(Orient(stored, 6), 8)), "ABCD/EFGH/IJKL");
  for (const int orientation : {2, 3, 4, 5, 7})
    EXPECT_EQ(ToText(Orient(Orient(stored, orientation), orientation)), "ABCD/EFGH/IJKL")
        << orientation;
}

}  // namespace
}  // namespace vantrel::picture
