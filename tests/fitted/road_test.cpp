// The fitted road, in process: which preview it takes, the size and orientation of what it
// makes, what it reads, and how it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fitted/road.h"
#include "picture/fit.h"
#include "previews/byte_source.h"
#include "tests/fixtures/jpeg_maker.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/tiff_builder.h"

namespace vantrel::fitted {
namespace {

using fixtures::Bytes;
using fixtures::TiffBuilder;
using previews::Box;
using previews::MemorySource;

constexpr std::uint16_t kOrientationTag = 274;

// A TIFF-based raw file whose IFD0 holds `jpeg` as its preview, and the orientation. More
// JPEGs, when given, follow in IFD1, IFD2, ...
Bytes RawWithJpegs(const std::vector<Bytes>& jpegs, int orientation) {
  TiffBuilder tiff;
  std::vector<std::uint32_t> at;
  for (const Bytes& jpeg : jpegs) at.push_back(tiff.AddBlob(jpeg));
  for (std::size_t i = 0; i < jpegs.size(); ++i) {
    TiffBuilder::Ifd& ifd = tiff.AddIfd();
    if (i == 0) {
      ifd.Ascii(fixtures::kMake, "NIKON CORPORATION")
          .Ascii(fixtures::kModel, "NIKON D70")
          .Short(kOrientationTag, static_cast<std::uint32_t>(orientation));
    }
    ifd.Long(fixtures::kJpegOffset, at[i])
        .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(jpegs[i].size()));
  }
  return tiff.Build();
}

struct Made {
  RoadResult result;
  picture::Image image;
};

Made Make(const Bytes& raw, Box box) {
  MemorySource source(raw.data(), raw.size());
  Made made;
  made.result = MakeThumbnail(source, box, made.image);
  return made;
}

// The pattern of MakeJpeg: red grows from left to right, green from top to bottom.
enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// Which stored corner a picture's pixel at (x, y) shows, judged by its red and green.
Corner CornerAt(const picture::Image& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  const bool right = p[0] > 128, bottom = p[1] > 128;
  EXPECT_TRUE(std::abs(p[0] - (right ? 255 : 0)) < 60 && std::abs(p[1] - (bottom ? 255 : 0)) < 60)
      << "red " << int{p[0]} << " green " << int{p[1]} << " at " << x << "," << y;
  return right ? (bottom ? kBottomRight : kTopRight) : (bottom ? kBottomLeft : kTopLeft);
}

TEST(FittedRoad, SizesForEveryBoxAndOrientation) {
  // A 300 x 200 preview. Upright it is 300 x 200 for orientations 1 to 4 and 200 x 300 for 5
  // to 8; fitted inside the box, never enlarged.
  const Bytes jpeg = fixtures::MakeJpeg(300, 200);
  struct Case {
    Box box;
    picture::Size landscape, portrait;
  };
  const Case cases[] = {
      {{256, 256}, {256, 171}, {171, 256}},
      {{100, 100}, {100, 67}, {67, 100}},
      {{64, 64}, {64, 43}, {43, 64}},
      {{600, 600}, {300, 200}, {200, 300}},  // larger than the preview: its own size
      {{300, 50}, {75, 50}, {33, 50}},       // a wide box
      {{50, 300}, {50, 33}, {50, 75}},       // a tall box
      {{150, 0}, {150, 100}, {150, 225}},    // only a width
      {{0, 100}, {150, 100}, {67, 100}},     // only a height
      {{0, 0}, {300, 200}, {200, 300}},      // no box: the largest preview at its own size
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const Bytes raw = RawWithJpegs({jpeg}, orientation);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", box " << c.box.width
                                        << "x" << c.box.height);
      const Made made = Make(raw, c.box);
      ASSERT_EQ(made.result.error, RoadError::kOk) << made.result.message;
      EXPECT_EQ(made.result.chosen, 0);
      const picture::Size expected = orientation >= 5 ? c.portrait : c.landscape;
      EXPECT_EQ(made.image.width, static_cast<int>(expected.width));
      EXPECT_EQ(made.image.height, static_cast<int>(expected.height));
      EXPECT_EQ(made.image.rgb.size(), expected.width * expected.height * 3u);
    }
  }
}

TEST(FittedRoad, TurnsEachOrientationUpright) {
  // Which stored corner lands at the upright picture's top left, top right and bottom left.
  struct Case {
    int orientation;
    Corner topLeft, topRight, bottomLeft;
  };
  const Case cases[] = {
      {1, kTopLeft, kTopRight, kBottomLeft},     {2, kTopRight, kTopLeft, kBottomRight},
      {3, kBottomRight, kBottomLeft, kTopRight}, {4, kBottomLeft, kBottomRight, kTopLeft},
      {5, kTopLeft, kBottomLeft, kTopRight},     {6, kBottomLeft, kTopLeft, kBottomRight},
      {7, kBottomRight, kTopRight, kBottomLeft}, {8, kTopRight, kBottomRight, kTopLeft},
  };
  const Bytes jpeg = fixtures::MakeJpeg(240, 160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const Made made = Make(RawWithJpegs({jpeg}, c.orientation), {64, 64});
    ASSERT_EQ(made.result.error, RoadError::kOk) << made.result.message;
    const int w = made.image.width, h = made.image.height;
    EXPECT_EQ(CornerAt(made.image, 0, 0), c.topLeft);
    EXPECT_EQ(CornerAt(made.image, w - 1, 0), c.topRight);
    EXPECT_EQ(CornerAt(made.image, 0, h - 1), c.bottomLeft);
  }
}

TEST(FittedRoad, TakesTheSmallestPreviewThatCoversAndReadsOnlyIt) {
  // A 160 x 120 thumbnail, a 640 x 480 preview and a "full-size" preview of 2 MB that no
  // decoder could read: for 256 the road takes the 640 x 480 one and never touches the other.
  const Bytes thumb = fixtures::MakeJpeg(160, 120);
  const Bytes preview = fixtures::MakeJpeg(640, 480);
  const Bytes full = fixtures::JpegStub(6000, 4000, 2 << 20);
  const Bytes raw = RawWithJpegs({thumb, full, preview}, 1);
  MemorySource memory(raw.data(), raw.size());
  previews::CountingSource counting(memory);
  picture::Image image;
  const RoadResult result = MakeThumbnail(counting, {256, 256}, image);
  ASSERT_EQ(result.error, RoadError::kOk) << result.message;
  EXPECT_EQ(result.chosen, 2);
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 192);
  EXPECT_LT(counting.bytesRead(), preview.size() + 16384);

  // A box smaller than the thumbnail takes the thumbnail; one larger than all, the largest.
  EXPECT_EQ(Make(raw, {100, 100}).result.chosen, 0);
  const Made small = Make(raw, {100, 100});
  EXPECT_EQ(small.image.width, 100);
  EXPECT_EQ(small.image.height, 75);
  // A preview smaller than the box is not enlarged.
  const Made thumbOnly = Make(RawWithJpegs({thumb}, 6), {256, 256});
  ASSERT_EQ(thumbOnly.result.error, RoadError::kOk);
  EXPECT_EQ(thumbOnly.image.width, 120);
  EXPECT_EQ(thumbOnly.image.height, 160);
}

TEST(FittedRoad, FailuresNameTheirCause) {
  struct Case {
    const char* what;
    Bytes raw;
    RoadError error;
    previews::FindError find;
    std::string message;
  };
  TiffBuilder noPreview;
  noPreview.AddIfd().Ascii(fixtures::kMake, "NIKON CORPORATION").Ascii(fixtures::kModel, "D70");
  // The directory gives the JPEG more bytes than the file has.
  const Bytes small = fixtures::MakeJpeg(64, 48);
  TiffBuilder cutTiff;
  cutTiff.AddIfd()
      .Ascii(fixtures::kMake, "NIKON CORPORATION")
      .Long(fixtures::kJpegOffset, cutTiff.AddBlob(small))
      .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(small.size()) + 100000);
  const Bytes cut = cutTiff.Build();
  const Case cases[] = {
      {"not raw", fixtures::ToBytes("plain text, nothing like a raw file"), RoadError::kFind,
       previews::FindError::kNotRaw, "Not a raw file this program reads"},
      {"no preview", noPreview.Build(), RoadError::kFind, previews::FindError::kNoPreview,
       "The raw file holds no preview picture"},
      {"cut off", cut, RoadError::kFind, previews::FindError::kPreviewCut,
       "The preview picture is cut off: the file is shorter than its directory says"},
      // A header that parses, but no Huffman tables and no real scan.
      {"undecodable", RawWithJpegs({fixtures::JpegStub(64, 48)}, 1), RoadError::kDecode,
       previews::FindError::kOk, "The preview picture cannot be decoded: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Made made = Make(c.raw, {256, 256});
    EXPECT_EQ(made.result.error, c.error);
    EXPECT_EQ(made.result.find, c.find);
    EXPECT_EQ(made.result.message.rfind(c.message, 0), 0u) << made.result.message;
    EXPECT_EQ(made.image.width, 0);
    EXPECT_TRUE(made.image.rgb.empty());
  }
}

TEST(FittedRoad, FitsWhatThePreviewReallyIsWhenItsDirectorySaysOtherwise) {
  // The directory says 400 x 600, the JPEG is 300 x 200: the picture keeps the JPEG's shape.
  const Bytes jpeg = fixtures::MakeJpeg(300, 200);
  previews::Description description;
  description.container = previews::Container::kTiff;
  previews::Preview preview;
  preview.offset = 0;
  preview.length = jpeg.size();
  preview.width = 400;
  preview.height = 600;
  description.previews.push_back(preview);
  MemorySource source(jpeg.data(), jpeg.size());
  picture::Image image;
  const RoadResult result = MakeThumbnailOf(source, description, {100, 100}, image);
  ASSERT_EQ(result.error, RoadError::kOk) << result.message;
  EXPECT_EQ(image.width, 100);
  EXPECT_EQ(image.height, 67);
}

TEST(FittedRoad, BarePixelsAreAveragedAndTurnedLikeJpegs) {
  // 4 x 2 bare RGB pixels, rows padded to 16 bytes, orientation 6, in a 1 x 2 box: upright
  // 2 x 4, fitted to 1 x 2; each output pixel is the mean of one stored column pair.
  Bytes pixels;
  const std::uint8_t values[2][4] = {{0, 40, 80, 120}, {20, 60, 100, 140}};
  for (const auto& row : values) {
    for (const std::uint8_t v : row) pixels.insert(pixels.end(), {v, v, 255});
    pixels.insert(pixels.end(), 4, 0xEE);
  }
  previews::Description description;
  description.container = previews::Container::kTiff;
  description.orientation = 6;
  previews::Preview preview;
  preview.length = pixels.size();
  preview.encoding = previews::Encoding::kRgb8;
  preview.width = 4;
  preview.height = 2;
  preview.rowBytes = 16;
  description.previews.push_back(preview);
  MemorySource source(pixels.data(), pixels.size());
  picture::Image image;
  const RoadResult result = MakeThumbnailOf(source, description, {1, 2}, image);
  ASSERT_EQ(result.error, RoadError::kOk) << result.message;
  ASSERT_EQ(image.width, 1);
  ASSERT_EQ(image.height, 2);
  // Upright, the top half holds the stored left half: (0 + 40 + 20 + 60) / 4 = 30; the
  // bottom half the right one: (80 + 120 + 100 + 140) / 4 = 110.
  EXPECT_EQ(image.rgb, (std::vector<std::uint8_t>{30, 30, 255, 110, 110, 255}));
}

}  // namespace
}  // namespace vantrel::fitted
