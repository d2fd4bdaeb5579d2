/*
 * Checks which index ChoosePreview returns for a box, given only a Description's previews and
 * orientation. It expects the smallest preview whose width or height reaches the box's, with sides
 * swapped for orientation 6, else the largest. A box of 0 also takes the largest, JPEG wins
 * between equal sizes, and no previews give -1.
 */
#include <gtest/gtest.h>

#include "previews/find.h"

namespace vantrel::previews {
namespace {

// Defaults to JPEG so only the tie case has to name another encoding.
Preview Sized(std::uint32_t width, std::uint32_t height, Encoding encoding = Encoding::kJpeg) {
  Preview p;
  p.width = width;
  p.height = height;
  p.encoding = encoding;
  return p;
}

struct ChooseCase {
  const char* name;
  std::vector<Preview> previews;
  int orientation;
  Box box;
  int expected;
};

TEST(ChoosePreviewTest, TakesTheSmallestThatCoversElseTheLargest) {
  const Preview thumb = Sized(160, 120), mid = Sized(1616, 1080), full = Sized(6000, 4000);
  // For 256 x 256 the 160 x 120 thumbnail reaches neither side and 1616 x 1080 reaches both, so
  // index 1 wins ahead of the larger 6000 x 4000.
  const ChooseCase cases[] = {
      {"no previews", {}, 1, {256, 256}, -1},
      {"256 takes the middle one", {thumb, mid, full}, 1, {256, 256}, 1},
      {"160 takes the thumbnail", {thumb, mid, full}, 1, {160, 160}, 0},
      {"a box of 0 takes the largest", {thumb, full, mid}, 1, {0, 0}, 1},
      {"none covers: the largest", {thumb, mid}, 1, {4096, 4096}, 1},
      {"one side reaching the box is enough", {Sized(300, 100), thumb}, 1, {256, 256}, 0},
      {"turned: 120 wide by 160 high covers 150 x 150", {thumb}, 6, {150, 150}, 0},
      {"unturned, the narrow one falls short",
       {Sized(300, 90), Sized(1000, 900)},
       1,
       {400, 100},
       1},
      {"turned, the narrow one covers", {Sized(300, 90), Sized(1000, 900)}, 6, {400, 100}, 0},
      {"JPEG before bare pixels between equals",
       {Sized(640, 426, Encoding::kRgb8), Sized(640, 426)},
       1,
       {256, 256},
       1},
      {"width only", {thumb, mid}, 1, {1000, 0}, 1},
      {"height only", {thumb, mid}, 1, {0, 100}, 0},
  };
  for (const ChooseCase& c : cases) {
    Description d;
    d.previews = c.previews;
    d.orientation = c.orientation;
    EXPECT_EQ(ChoosePreview(d, c.box), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantrel::previews
