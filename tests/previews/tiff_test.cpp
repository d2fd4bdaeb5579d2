/*
 * Runs FindPreviews over TIFF-based files built with TiffBuilder and compares the offered
 * previews, as Summary strings in the order found, with what each case expects. The cases cover
 * JPEGs named by strips, by JPEGInterchangeFormat, in SubIFDs and in maker notes, uncompressed RGB
 * strips, Kodak coded thumbnails and the JPEGs of RW2, RAF and MRW files. Others check that sensor
 * data is never offered and that cut previews are counted instead. They also check that
 * orientation turns ChoosePreview's choice, that WalkTiff counts offsets from an embedded
 * structure's base, and that loops and huge counts end within bounded reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "previews/containers.h"
#include "previews/find.h"
#include "tests/previews/finder_support.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/containers.h"
#include "tests/fixtures/kodak_builder.h"
#include "tests/fixtures/maker_notes.h"
#include "tests/fixtures/tiff_builder.h"

namespace vantrel::previews {
namespace {

using testing::Summary;

using fixtures::Bytes;
using fixtures::ByteWriter;
using fixtures::Endian;
using fixtures::JpegStub;
using fixtures::TiffBuilder;
using namespace fixtures;  // tags and field types

// Tag numbers used below that the fixtures do not name.
constexpr std::uint16_t kNewSubfileType = 254, kCompression = 259, kPhotometric = 262,
                        kOrientation = 274, kSamplesPerPixel = 277, kPlanar = 284,
                        kDngVersion = 50706;

FindResult Find(const Bytes& file) {
  MemorySource source(file.data(), file.size());
  return FindPreviews(source);
}

// An IFD describing strips at `at` of `length` bytes.
TiffBuilder::Ifd& Strips(TiffBuilder::Ifd& ifd, std::uint32_t at, std::uint32_t length) {
  // Returns the same IFD so more tags can be chained after it.
  return ifd.Long(kStripOffsets, at).Long(kStripByteCounts, length);
}

TEST(FindTiff, EveryIfdSubIfdAndMakerNoteInTheOrderFound) {
  // A CR2-like file: IFD0's strip is the large JPEG (Compression 6), IFD1 the thumbnail by
  // JPEGInterchangeFormat, a SubIFD a mid-sized JPEG, the EXIF IFD's maker note Nikon's.
  TiffBuilder tiff;
  const Bytes large = JpegStub(2784, 1856), thumb = JpegStub(160, 120), mid = JpegStub(640, 424);
  // AddBlob returns each blob's offset in the built file, which the IFD entries then point at.
  const std::uint32_t largeAt = tiff.AddBlob(large), thumbAt = tiff.AddBlob(thumb),
                      midAt = tiff.AddBlob(mid);
  // sub and exif come from NewIfd and are reached only through IFD0's SubIfds and Exif entries;
  // the two AddIfd calls give IFD0 and IFD1 of the main chain.
  auto& sub = tiff.NewIfd();
  sub.Long(kNewSubfileType, 1).Long(kJpegOffset, midAt).Long(kJpegLength, mid.size());
  auto& exif = tiff.NewIfd();
  exif.MakerNote(NikonMakerNote(Endian::kLittle, JpegStub(570, 375)));
  auto& ifd0 = tiff.AddIfd();
  ifd0.Long(kImageWidth, 2784).Long(kImageLength, 1856).Short(kCompression, 6);
  ifd0.Ascii(kMake, "NIKON CORPORATION").Ascii(kModel, "NIKON D3");
  Strips(ifd0, largeAt, large.size()).Short(kOrientation, 8).SubIfds({&sub}).Exif(exif);
  tiff.AddIfd().Long(kJpegOffset, thumbAt).Long(kJpegLength, thumb.size()).Short(kOrientation, 3);

  const FindResult r = Find(tiff.Build());
  ASSERT_EQ(r.error, FindError::kOk);
  const Description& d = r.description;
  EXPECT_EQ(d.container, Container::kTiff);
  EXPECT_EQ(d.make, "NIKON CORPORATION");
  EXPECT_EQ(d.model, "NIKON D3");
  EXPECT_EQ(d.orientation, 8);  // IFD0's, not IFD1's
  // An IFD's strip comes first, then its SubIFDs, then the maker note from its EXIF IFD, and the
  // next IFD of the chain last.
  EXPECT_EQ(Summary(d),
            "2784x1856 jpeg IFD0, 640x424 jpeg SubIFD0, 570x375 jpeg maker note, "
            "160x120 jpeg IFD1");
  EXPECT_EQ(d.previews[0].offset, largeAt);
  EXPECT_EQ(d.previews[0].length, large.size());
}

TEST(FindTiff, SensorDataIsNeverOffered) {
  // Each case: one IFD whose strip is a well-formed baseline JPEG (or RGB pixels), described
  // as the given image. Only true previews are offered.
  const Bytes jpeg = JpegStub(600, 400);
  // subfileType 1 marks a reduced image; a DNG's IFD is offered only with it, as the two DNG cases
  // show.
  const struct {
    const char* name;
    std::uint32_t compression;
    std::uint32_t photometric;  // 0: no entry
    bool dng;
    std::uint32_t subfileType;
    const char* expected;
  } cases[] = {
      {"JPEG strip", 7, 6, false, 0, "600x400 jpeg IFD0"},
      {"old-style JPEG strip", 6, 0, false, 0, "600x400 jpeg IFD0"},
      {"DNG preview", 7, 6, true, 1, "600x400 jpeg IFD0"},
      {"DNG main image", 7, 6, true, 0, ""},
      {"colour filter array", 7, 32803, false, 1, ""},
      {"linear raw", 7, 34892, false, 1, ""},
      {"a camera's own compression", 65000, 6, false, 1, ""},
      {"Nikon's compression", 34713, 32803, false, 0, ""},
      {"uncompressed YCbCr", 1, 6, false, 1, ""},
  };
  // Only JPEG compression, 7 or old-style 6, with YCbCr photometric or none, is offered. Colour
  // filter arrays, linear raw, unknown compressions and uncompressed YCbCr are not, whatever the
  // subfile type.
  for (const auto& c : cases) {
    TiffBuilder tiff;
    const std::uint32_t at = tiff.AddBlob(jpeg);
    auto& ifd = tiff.AddIfd();
    ifd.Long(kNewSubfileType, c.subfileType).Long(kImageWidth, 600).Long(kImageLength, 400);
    ifd.Short(kCompression, c.compression);
    if (c.photometric != 0) ifd.Short(kPhotometric, c.photometric);
    ifd.Ascii(kMake, "Maker").Ascii(kModel, "Model");
    Strips(ifd, at, jpeg.size());
    if (c.dng) ifd.Data(kDngVersion, kByte, 4, {1, 4, 0, 0});
    const FindResult r = Find(tiff.Build());
    EXPECT_EQ(Summary(r.description), c.expected) << c.name;
    // An empty expected string means nothing offered, hence kNoPreview; none of these is counted
    // as cut, since the data is whole.
    EXPECT_EQ(r.error, *c.expected ? FindError::kOk : FindError::kNoPreview) << c.name;
    EXPECT_EQ(r.description.cutPreviews, 0) << c.name;
  }
}

TEST(FindTiff, LosslessJpegIsSensorData) {
  // CR2's raw image: Compression 6 strips of lossless JPEG, with no photometric entry.
  TiffBuilder tiff;
  const Bytes lossless = JpegStub(5634, 3752, 64, 0xC3);
  const std::uint32_t at = tiff.AddBlob(lossless);
  tiff.AddIfd().Ascii(kMake, "Canon").Ascii(kModel, "Canon EOS 5D Mark II");
  // The same lossless data is named twice, by this IFD's strip and the next IFD's
  // JPEGInterchangeFormat; neither path offers it, and neither counts it as cut.
  Strips(tiff.AddIfd().Short(kCompression, 6), at, lossless.size());
  tiff.AddIfd().Long(kJpegOffset, at).Long(kJpegLength, lossless.size());
  const FindResult r = Find(tiff.Build());
  EXPECT_EQ(r.error, FindError::kNoPreview);
  EXPECT_EQ(r.description.cutPreviews, 0);
}

TEST(FindTiff, StripRules) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> stripLengths;  // contiguous strips over the picture's bytes
    bool gap;                                 // a byte between the first two strips
    std::uint32_t bits;
    std::uint32_t planar;
    std::uint32_t width, height;
    const char* expected;
  } cases[] = {
      {"one strip", {9000}, false, 8, 1, 60, 50, "60x50 rgb8 IFD0"},
      {"contiguous strips", {3600, 3600, 1800}, false, 8, 1, 60, 50, "60x50 rgb8 IFD0"},
      {"scattered strips", {4500, 4500}, true, 8, 1, 60, 50, ""},
      {"16-bit samples", {9000}, false, 16, 1, 60, 50, ""},
      {"planes", {9000}, false, 8, 2, 60, 50, ""},
      {"strips shorter than the picture", {4000}, false, 8, 1, 60, 50, ""},
      {"a placeholder pixel", {3}, false, 8, 1, 1, 1, ""},
      {"a thin band is a picture", {360}, false, 8, 1, 120, 1, "120x1 rgb8 IFD0"},
  };
  // At 60 x 50 with three 8-bit samples the picture needs 60 * 50 * 3 = 9000 bytes. So 9000 in one
  // strip, or 3600 + 3600 + 1800 back to back, is offered, while 4000 falls short. The 1 x 1 case
  // needs only 3 bytes yet is refused as a placeholder, while 120 x 1 needs 360 and is kept.
  for (const auto& c : cases) {
    TiffBuilder tiff;
    std::uint32_t total = 0;
    for (const std::uint32_t n : c.stripLengths) total += n;
    // One spare byte beyond the strips so the gap case's second strip, shifted by 1, still lies
    // inside the blob.
    const std::uint32_t at = tiff.AddBlob(Bytes(total + 1, 0x40));
    std::vector<std::uint32_t> offsets;
    std::uint32_t next = at;
    for (std::size_t i = 0; i < c.stripLengths.size(); ++i) {
      offsets.push_back(next);
      // The gap adds one byte only after the first strip, which breaks contiguity.
      next += c.stripLengths[i] + (c.gap && i == 0 ? 1 : 0);
    }
    auto& ifd = tiff.AddIfd();
    ifd.Long(kImageWidth, c.width).Long(kImageLength, c.height);
    ifd.Shorts(kBitsPerSample, {c.bits, c.bits, c.bits}).Short(kCompression, 1);
    // Photometric 2 is RGB; planar 1 keeps samples interleaved, while 2 puts them in separate
    // planes, which the planes case expects to be refused.
    ifd.Short(kPhotometric, 2).Short(kSamplesPerPixel, 3).Short(kPlanar, c.planar);
    ifd.Longs(kStripOffsets, offsets).Longs(kStripByteCounts, c.stripLengths);
    const FindResult r = Find(tiff.Build());
    EXPECT_EQ(Summary(r.description), c.expected) << c.name;
    if (!r.description.previews.empty()) {
      EXPECT_EQ(r.description.previews[0].offset, at) << c.name;
      // rowBytes is width times three one-byte samples: 180 for the 60-wide cases and 360 for the
      // band.
      EXPECT_EQ(r.description.previews[0].rowBytes, c.width * 3) << c.name;
    }
  }
}

TEST(FindTiff, JpegSpreadOverStripsMustBeOnePicture) {
  // Contiguous strips holding one JPEG of the whole picture are one preview; strips that are
  // JPEGs of bands of it are not.
  for (const bool whole : {true, false}) {
    TiffBuilder tiff;
    // whole gives a 300 x 200 JPEG matching the IFD; otherwise a 300 x 100 JPEG, one band of the
    // 200-high picture, split over the same two strips.
    const Bytes jpeg = JpegStub(300, whole ? 200 : 100, 200);
    const std::uint32_t at = tiff.AddBlob(jpeg);
    // The JPEG is split into two contiguous strips at its middle, the second taking any odd byte.
    const auto half = static_cast<std::uint32_t>(jpeg.size() / 2);
    auto& ifd = tiff.AddIfd();
    ifd.Long(kImageWidth, 300).Long(kImageLength, 200).Short(kCompression, 7);
    ifd.Longs(kStripOffsets, {at, at + half})
        .Longs(kStripByteCounts, {half, static_cast<std::uint32_t>(jpeg.size()) - half});
    const FindResult r = Find(tiff.Build());
    EXPECT_EQ(Summary(r.description), whole ? "300x200 jpeg IFD0" : "") << whole;
  }
}

TEST(FindTiff, OneJpegNamedTwiceIsOfferedOnce) {
  // An old-style JPEG IFD names its JPEG by strip and by interchange format, the lengths
  // counted differently.
  TiffBuilder tiff;
  const Bytes jpeg = JpegStub(640, 480);
  const std::uint32_t at = tiff.AddBlob(jpeg);
  auto& ifd = tiff.AddIfd().Short(kCompression, 6);
  // The strip count is 2 bytes short of the JPEGInterchangeFormat length, yet both name one JPEG
  // at the same offset and only one preview results.
  Strips(ifd, at, jpeg.size() - 2).Long(kJpegOffset, at).Long(kJpegLength, jpeg.size());
  EXPECT_EQ(Summary(Find(tiff.Build()).description), "640x480 jpeg IFD0");
}

TEST(FindTiff, CutOffPreviewIsNotOfferedButTheWholeOneIs) {
  // IFD0's large preview runs past the end of the file (as in a file cut short); IFD1's
  // thumbnail is whole, or, in the second file, cut as well.
  for (const bool thumbWhole : {true, false}) {
    TiffBuilder tiff;
    const Bytes thumb = JpegStub(160, 120);
    // 700000 lies past this small file's end, so in the second file the thumbnail is cut as well.
    const std::uint32_t thumbAt = thumbWhole ? tiff.AddBlob(thumb) : 700000;
    // IFD0's JPEG at 900000 runs past the end in both files; its orientation 6 is still reported.
    tiff.AddIfd().Short(kOrientation, 6).Long(kJpegOffset, 900000).Long(kJpegLength, 635631);
    tiff.AddIfd().Long(kJpegOffset, thumbAt).Long(kJpegLength, thumb.size());
    const FindResult r = Find(tiff.Build());
    // IFD0's JPEG is always cut; when the thumbnail is too, both count and, with nothing offered,
    // the error becomes kPreviewCut.
    EXPECT_EQ(r.error, thumbWhole ? FindError::kOk : FindError::kPreviewCut);
    EXPECT_EQ(Summary(r.description), thumbWhole ? "160x120 jpeg IFD1" : "");
    EXPECT_EQ(r.description.cutPreviews, thumbWhole ? 1 : 2);
    EXPECT_EQ(r.description.orientation, 6);
  }
}

TEST(FindTiff, OrientationOneToEightTurnsTheChoice) {
  // A 300 x 90 preview and a 1000 x 900 one, for a box 400 wide and 100 high: upright (1 to
  // 4) the small one falls short; turned a quarter (5 to 8) it stands 90 x 300 and covers.
  for (std::uint32_t orientation = 0; orientation <= 9; ++orientation) {
    TiffBuilder tiff;
    const Bytes small = JpegStub(300, 90), large = JpegStub(1000, 900);
    const std::uint32_t smallAt = tiff.AddBlob(small), largeAt = tiff.AddBlob(large);
    tiff.AddIfd()
        .Short(kOrientation, orientation)
        .Long(kJpegOffset, smallAt)
        .Long(kJpegLength, small.size());
    tiff.AddIfd().Long(kJpegOffset, largeAt).Long(kJpegLength, large.size());
    const FindResult r = Find(tiff.Build());
    // 0 and 9 lie outside 1 to 8 and fall back to 1.
    const int expected = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    EXPECT_EQ(r.description.orientation, expected) << orientation;
    // Indices follow the IFD chain: the 300 x 90 preview is IFD0's, the 1000 x 900 IFD1's.
    EXPECT_EQ(ChoosePreview(r.description, {400, 100}), SwapsSides(expected) ? 0 : 1)
        << orientation;
  }
}

TEST(FindTiff, ChoiceByBox) {
  TiffBuilder tiff;
  const Bytes thumb = JpegStub(160, 120), mid = JpegStub(1616, 1080), full = JpegStub(6000, 4000);
  const std::uint32_t a = tiff.AddBlob(full), b = tiff.AddBlob(thumb), c = tiff.AddBlob(mid);
  tiff.AddIfd().Long(kJpegOffset, a).Long(kJpegLength, full.size());
  tiff.AddIfd().Long(kJpegOffset, b).Long(kJpegLength, thumb.size());
  tiff.AddIfd().Long(kJpegOffset, c).Long(kJpegLength, mid.size());
  const FindResult r = Find(tiff.Build());
  ASSERT_EQ(r.description.previews.size(), 3u);
  const struct {
    std::uint32_t side;
    int expected;
  } cases[] = {{0, 0}, {100, 1}, {160, 1}, {161, 2}, {256, 2}, {1616, 2}, {1617, 0}, {9000, 0}};
  // Indices follow the IFD order full, thumb, mid, not their sides. A 0 side takes the largest,
  // and up to 160 the thumbnail reaches. From 161 to 1616 mid and full reach but mid is smaller;
  // from 1617 none reaches and the largest is taken again.
  for (const auto& k : cases)
    EXPECT_EQ(ChoosePreview(r.description, {k.side, k.side}), k.expected) << k.side;
}

TEST(FindTiff, MakerNotePreviews) {
  const Bytes jpeg = JpegStub(720, 480);
  const struct {
    const char* name;
    const char* make;
    Endian endian;
    Bytes note;
    const char* expected;
  } cases[] = {
      {"Nikon", "NIKON CORPORATION", Endian::kLittle, NikonMakerNote(Endian::kLittle, jpeg),
       "720x480 jpeg maker note"},
      {"Nikon, big-endian", "NIKON", Endian::kBig, NikonMakerNote(Endian::kBig, jpeg),
       "720x480 jpeg maker note"},
      {"Pentax", "PENTAX", Endian::kLittle, PentaxMakerNote(Endian::kLittle, jpeg),
       "720x480 jpeg maker note"},
      {"Pentax note in the other order", "PENTAX", Endian::kBig,
       PentaxMakerNote(Endian::kLittle, jpeg), "720x480 jpeg maker note"},
      {"Olympus", "OLYMPUS IMAGING CORP.", Endian::kLittle, OlympusMakerNote(Endian::kLittle, jpeg),
       "720x480 jpeg maker note"},
      {"Olympus, no valid preview", "OLYMPUS IMAGING CORP.", Endian::kBig,
       OlympusMakerNote(Endian::kBig, jpeg, false), ""},
      {"an unknown note", "Canon", Endian::kLittle, Bytes(64, 0), ""},
  };
  for (const auto& c : cases) {
    // Each case sets the TIFF's byte order and the make; the big-endian Pentax case with a
    // little-endian note shows the note's own byte order need not match the file's.
    TiffBuilder tiff(c.endian);
    auto& exif = tiff.NewIfd();
    exif.MakerNote(c.note);
    tiff.AddIfd().Ascii(kMake, c.make).Ascii(kModel, "M").Exif(exif);
    const FindResult r = Find(tiff.Build());
    EXPECT_EQ(Summary(r.description), c.expected) << c.name;
  }
}

TEST(FindTiff, MinoltaThumbnailCountsFromTheStructure) {
  TiffBuilder tiff(Endian::kBig);
  const Bytes jpeg = JpegStub(640, 480);
  const std::uint32_t at = tiff.AddBlob(jpeg);
  auto& exif = tiff.NewIfd();
  // Tag 0x88 gives the thumbnail's offset and 0x89 its length; the offset counts from the TIFF
  // structure's start, so the plain structure needs no base.
  exif.MakerNote(MinoltaMakerNote(Endian::kBig,
                                  {{0x88, at}, {0x89, static_cast<std::uint32_t>(jpeg.size())}}));
  tiff.AddIfd().Ascii(kMake, "Konica Minolta Camera, Inc.").Ascii(kModel, "DiMAGE A2").Exif(exif);
  const Bytes structure = tiff.Build();
  const FindResult plain = Find(structure);
  EXPECT_EQ(Summary(plain.description), "640x480 jpeg maker note");

  // Inside an MRW, the TTW block's TIFF lies at 48.
  Bytes mrw = fixtures::MakeMrm(static_cast<std::uint32_t>(40 + structure.size()), structure);
  // The block, sized by MakeMrm to end with the structure, gets a TTW name at 40 and the
  // structure's length at 44, just ahead of it.
  Overwrite(mrw, 40, {0, 'T', 'T', 'W'});
  ByteWriter length(Endian::kBig);
  Overwrite(mrw, 44, length.U32(static_cast<std::uint32_t>(structure.size())).bytes());
  const FindResult r = Find(mrw);
  EXPECT_EQ(r.description.container, Container::kMrm);
  EXPECT_EQ(r.description.model, "DiMAGE A2");
  EXPECT_EQ(Summary(r.description), "640x480 jpeg maker note");
  // The maker note's offset counts from the structure, so inside the MRW the preview lies
  // kMrmTiffBase further on.
  EXPECT_EQ(r.description.previews[0].offset, fixtures::kMrmTiffBase + at);
}

TEST(FindMrm, MinoltaThumbnailFirstByteAndLength) {
  // Minolta's cameras store the thumbnail's first byte wrong: readers put 0xFF in its place,
  // as long as the rest is a JPEG. A thumbnail without a length runs to its EOI, or without
  // one to the end of the MRM block (8 + the length at offset 4) or of the file, the nearer.
  const Bytes whole = JpegStub(640, 480);
  const Bytes noEoi(whole.begin(), whole.end() - 2);
  constexpr std::int64_t kTail = 100;  // bytes after the JPEG inside the block
  // Puts the block's end 6 bytes into the JPEG, inside its header: jpegEnd + 6 - size is the
  // JPEG's start plus 6.
  const auto headerOnly = 6 - static_cast<std::int64_t>(whole.size());
  struct Case {
    const char* name;
    std::vector<std::uint16_t> tags;  // 0x89 gives the JPEG's size, the others its offset
    std::uint8_t first, second;
    bool eoi;
    bool ttw;               // a TTW block, or the TIFF at 48 with no block around it
    std::int64_t blockEnd;  // from the JPEG's end: where the MRM block ends
    std::int64_t fileEnd;   // from the JPEG's end: where the file ends
    std::int64_t length;    // the preview's, from the JPEG's size; -1: none offered
    bool repairSoi;
  };
  // Lengths are traced from the JPEG's end. In the no-EOI case the block ends 100 bytes on and the
  // file 150, so the preview runs size + 100. With the block at 150 and the file at 100, the
  // file's end wins, again size + 100. A wrong first byte is repaired only when the second is
  // 0xD8.
  const Case cases[] = {
      {"stored right", {0x88, 0x89}, 0xFF, 0xD8, true, true, kTail, kTail, 0, false},
      {"first byte repaired", {0x88, 0x89}, 0x00, 0xD8, true, true, kTail, kTail, 0, true},
      {"any wrong first byte", {0x88, 0x89}, 0x4D, 0xD8, true, true, kTail, kTail, 0, true},
      {"second byte not SOI's", {0x88, 0x89}, 0x00, 0xD9, true, true, kTail, kTail, -1, false},
      {"no SOI at all", {0x88, 0x89}, 0xFF, 0x00, true, true, kTail, kTail, -1, false},
      {"no length: to the EOI", {0x88}, 0x00, 0xD8, true, true, kTail, kTail, 0, true},
      {"no EOI: to the block's end",
       {0x88},
       0x00,
       0xD8,
       false,
       true,
       kTail,
       kTail + 50,
       kTail,
       true},
      {"block's end past the file",
       {0x88},
       0xFF,
       0xD8,
       false,
       true,
       kTail + 50,
       kTail,
       kTail,
       false},
      {"offset in 0x81", {0x81}, 0x00, 0xD8, false, true, kTail, kTail, kTail, true},
      {"block ends in the header", {0x88}, 0x00, 0xD8, true, true, headerOnly, kTail, -1, false},
      {"no TTW block", {0x88}, 0x00, 0xD8, true, false, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes jpeg = c.eoi ? whole : noEoi;
    jpeg[0] = c.first;
    jpeg[1] = c.second;
    const auto size = static_cast<std::uint32_t>(jpeg.size());
    // The JPEG follows the structure, whose size the offset's value does not change.
    auto structure = [&](std::uint32_t at) {
      std::vector<std::pair<std::uint16_t, std::uint32_t>> tags;
      for (const std::uint16_t tag : c.tags) tags.emplace_back(tag, tag == 0x89 ? size : at);
      TiffBuilder tiff(Endian::kBig);
      auto& exif = tiff.NewIfd();
      exif.MakerNote(MinoltaMakerNote(Endian::kBig, tags));
      tiff.AddIfd()
          .Ascii(kMake, "Konica Minolta Camera, Inc.")
          .Ascii(kModel, "DiMAGE A2")
          .Exif(exif);
      return tiff.Build();
    };
    // Measuring with offset 0 first gives the offset at which the JPEG will follow; the ASSERT
    // confirms the rebuilt structure kept that size.
    const auto at = static_cast<std::uint32_t>(structure(0).size());
    Bytes tiff = structure(at);
    ASSERT_EQ(tiff.size(), at);
    tiff.insert(tiff.end(), jpeg.begin(), jpeg.end());
    const std::int64_t jpegEnd = fixtures::kMrmTiffBase + at + size;
    // MakeMrm takes the block's length without its 8-byte header, so the block ends blockEnd bytes
    // past the JPEG.
    Bytes mrw = fixtures::MakeMrm(static_cast<std::uint32_t>(jpegEnd + c.blockEnd - 8), tiff);
    // resize cuts the file or pads it with zeros so it ends fileEnd bytes past the JPEG.
    mrw.resize(static_cast<std::size_t>(jpegEnd + c.fileEnd));
    // Without a TTW block the structure still sits at kMrmTiffBase and its thumbnail is still
    // offered.
    if (c.ttw) {
      Overwrite(mrw, 40, {0, 'T', 'T', 'W'});
      ByteWriter blockLength(Endian::kBig);
      Overwrite(mrw, 44, blockLength.U32(static_cast<std::uint32_t>(tiff.size())).bytes());
    }
    const FindResult r = Find(mrw);
    EXPECT_EQ(r.description.model, "DiMAGE A2");
    // A thumbnail refused for its SOI or its block counts as cut, so the error is kPreviewCut with
    // nothing offered.
    if (c.length < 0) {
      EXPECT_EQ(r.error, FindError::kPreviewCut);
      EXPECT_EQ(r.description.previews.size(), 0u);
      continue;
    }
    ASSERT_EQ(r.description.previews.size(), 1u);
    const Preview& p = r.description.previews[0];
    EXPECT_EQ(p.offset, fixtures::kMrmTiffBase + at);
    EXPECT_EQ(p.length, size + static_cast<std::uint64_t>(c.length));
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 480u);
    EXPECT_EQ(p.repairSoi, c.repairSoi);
  }
}

TEST(FindTiff, PanasonicJpegAndItsExif) {
  // RW2 (magic 0x55): IFD0's tag 0x2E is a JPEG with its own EXIF, which names the camera
  // and its orientation when IFD0 does not; the EXIF block's own thumbnail is offered too.
  TiffBuilder exif;
  const Bytes thumb = JpegStub(160, 120);
  const std::uint32_t thumbAt = exif.AddBlob(thumb);
  exif.AddIfd().Ascii(kMake, "Panasonic").Ascii(kModel, "DMC-LX3").Short(kOrientation, 5);
  exif.AddIfd().Long(kJpegOffset, thumbAt).Long(kJpegLength, thumb.size());
  Bytes jpeg = fixtures::ExifJpeg(exif.Build());
  const Bytes shell = JpegStub(1920, 1080);
  // Skips the shell's 2-byte SOI and stops before its 2-byte EOI, inserting ahead of the target's
  // own EOI, so the result stays one JPEG of 1920 x 1080.
  jpeg.insert(jpeg.end() - 2, shell.begin() + 2, shell.end() - 2);  // SOF and SOS after APP1

  TiffBuilder rw2(Endian::kLittle, 0x55);
  // IFD0 holds no make, model or orientation, so all three must come from the JPEG's EXIF.
  rw2.AddIfd().Data(0x002E, kUndefined, jpeg.size(), jpeg).Short(kCompression, 34316);
  const FindResult r = Find(rw2.Build());
  EXPECT_EQ(r.error, FindError::kOk);
  EXPECT_EQ(r.description.make, "Panasonic");
  EXPECT_EQ(r.description.model, "DMC-LX3");
  EXPECT_EQ(r.description.orientation, 5);
  // The EXIF's own IFD1 thumbnail is labelled after the JPEG it sits in.
  EXPECT_EQ(Summary(r.description), "1920x1080 jpeg RW2 JPEG, 160x120 jpeg RW2 JPEG EXIF IFD1");
}

TEST(FindTiff, OlympusHeadersAreTiff) {
  for (const char* mark : {"IIRO", "MMOR", "IIRS"}) {
    // The mark's first letter gives the byte order, as with TIFF's II and MM.
    const Endian endian = mark[0] == 'I' ? Endian::kLittle : Endian::kBig;
    TiffBuilder tiff(endian);
    auto& exif = tiff.NewIfd();
    exif.MakerNote(OlympusMakerNote(endian, JpegStub(640, 480)));
    tiff.AddIfd().Ascii(kMake, "OLYMPUS CORPORATION").Ascii(kModel, "E-M5").Exif(exif);
    Bytes file = tiff.Build();
    // The mark replaces the file's first four bytes, TIFF's byte-order mark and magic number.
    Overwrite(file, 0, fixtures::ToBytes(mark));
    const FindResult r = Find(file);
    EXPECT_EQ(Summary(r.description), "640x480 jpeg maker note") << mark;
  }
  // Another magic number: not a file this walker reads.
  TiffBuilder other(Endian::kLittle, 43);
  other.AddIfd().Ascii(kModel, "M");
  // A magic number other than the recognised ones makes the file not raw at all.
  EXPECT_EQ(Find(other.Build()).error, FindError::kNotRaw);
}

TEST(FindTiff, KodakCodedThumbnail) {
  // The 96 x 64 picture is coded once and reused for both makes.
  const Bytes coded = fixtures::EncodeKodakRgb(fixtures::MakeLandscape(96, 64));
  for (const char* make : {"EASTMAN KODAK COMPANY", "KODAK"}) {
    fixtures::KodakDcsOptions options;
    options.make = make;
    const fixtures::KodakDcsFile file = fixtures::MakeKodakDcs(96, 64, coded, options);
    FindResult r = Find(file.bytes);
    ASSERT_EQ(r.description.previews.size(), 1u) << make;
    const Preview& p = r.description.previews[0];
    EXPECT_EQ(p.encoding, Encoding::kKodakYuv);
    EXPECT_EQ(p.offset, file.thumbOffset) << make;
    EXPECT_GE(p.length, coded.size());
    // The coded thumbnail runs to the end of the file, whatever follows the coded bytes, hence
    // only a lower bound on the length.
    EXPECT_EQ(p.offset + p.length, file.bytes.size());
    EXPECT_EQ(p.width, 96u);
    EXPECT_EQ(p.height, 64u);
    EXPECT_TRUE(p.bigEndian);

    // Coded data too short for the sides its IFD claims: not whole.
    r = Find(fixtures::MakeKodakDcs(96, 6400, coded, options).bytes);
    EXPECT_EQ(r.error, FindError::kPreviewCut) << make;
  }
  // Another model's strip is not a coded thumbnail.
  fixtures::KodakDcsOptions options;
  // With only the model changed, the strip is not taken for a coded thumbnail and nothing is
  // offered.
  options.model = "DCS 760";
  EXPECT_EQ(Find(fixtures::MakeKodakDcs(96, 64, coded, options).bytes).error,
            FindError::kNoPreview);
}

TEST(FindTiff, RafJpegAndItsExif) {
  TiffBuilder exif(Endian::kBig);
  exif.AddIfd().Ascii(kMake, "FUJIFILM").Ascii(kModel, "FinePix S5Pro").Short(kOrientation, 8);
  const Bytes shell = JpegStub(1600, 1200);
  // The shell's bytes without its 2-byte SOI and EOI go to MakeFujifilm along with the EXIF
  // structure.
  const Bytes raf = fixtures::MakeFujifilm(exif.Build(), Bytes(shell.begin() + 2, shell.end() - 2));
  const FindResult r = Find(raf);
  EXPECT_EQ(r.error, FindError::kOk);
  EXPECT_EQ(r.description.container, Container::kRaf);
  EXPECT_EQ(r.description.model, "FinePix S5Pro");
  // Make, model and orientation all come from the RAF's EXIF structure.
  EXPECT_EQ(r.description.orientation, 8);
  EXPECT_EQ(Summary(r.description), "1600x1200 jpeg RAF JPEG");
  EXPECT_EQ(r.description.previews[0].offset, 0x94u);
}

TEST(WalkTiff, EmbeddedStructureCountsFromItsBase) {
  TiffBuilder tiff;
  const Bytes thumb = JpegStub(160, 120);
  const std::uint32_t at = tiff.AddBlob(thumb);
  tiff.AddIfd().Ascii(kMake, "Canon").Short(kOrientation, 3);
  tiff.AddIfd().Long(kJpegOffset, at).Long(kJpegLength, thumb.size());
  const Bytes structure = tiff.Build();
  // 1000 bytes of filler put the structure at offset 1000, so its internal offsets must be counted
  // from there.
  Bytes file(1000, 0x55);
  file.insert(file.end(), structure.begin(), structure.end());
  for (const bool previews : {true, false}) {
    MemorySource source(file.data(), file.size());
    Description d;
    Collector collector(source, d);
    // Passes the structure's base and length, whether to collect previews, and a prefix for each
    // preview's label, as "CMT1 IFD1" shows.
    EXPECT_TRUE(WalkTiff(collector, 1000, structure.size(), previews, "CMT1 "));
    EXPECT_EQ(d.make, "Canon");
    EXPECT_EQ(d.orientation, 3);
    // With previews off, make and orientation are still read but nothing is offered.
    EXPECT_EQ(Summary(d), previews ? "160x120 jpeg CMT1 IFD1" : "");
    if (previews) {
      EXPECT_EQ(d.previews[0].offset, 1000u + at);
    }
    // From 999 the first byte is filler, not the structure's header, and a length of the whole
    // file from 1000 runs 1000 bytes past the end; both walks fail.
    EXPECT_FALSE(WalkTiff(collector, 999, structure.size(), previews, ""));
    EXPECT_FALSE(WalkTiff(collector, 1000, file.size(), previews, ""));  // runs past the end
  }
}

// Bounds: loops end, runaway structures cost little, and nothing is offered twice.
TEST(FindTiffBounds, LoopsAndRunawayStructuresEnd) {
  const Bytes jpeg = JpegStub(160, 120);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    TiffBuilder tiff;
    const std::uint32_t at = tiff.AddBlob(jpeg);
    auto& ifd = tiff.AddIfd().Long(kJpegOffset, at).Long(kJpegLength, jpeg.size());
    // IFD0's next-IFD offset points back at IFD0 itself.
    ifd.NextOffset(tiff.OffsetOf(ifd));
    cases.push_back({"a chain pointing at itself", tiff.Build()});
  }
  {
    TiffBuilder tiff;
    const std::uint32_t at = tiff.AddBlob(jpeg);
    auto& a = tiff.NewIfd();
    auto& b = tiff.NewIfd();
    a.Long(kJpegOffset, at).Long(kJpegLength, jpeg.size()).SubIfds({&b});
    // a and b list each other, b lists itself, and IFD0 names a twice.
    b.SubIfds({&a, &b});
    tiff.AddIfd().SubIfds({&a, &b, &a});
    cases.push_back({"SubIFDs listing their parents", tiff.Build()});
  }
  {
    // A deep SubIFD nesting and a long chain, each IFD with a JPEG of its own.
    TiffBuilder tiff;
    const std::uint32_t at = tiff.AddBlob(jpeg);
    std::vector<TiffBuilder::Ifd*> nest;
    for (int i = 0; i < 10; ++i) nest.push_back(&tiff.NewIfd());
    for (int i = 0; i < 10; ++i) {
      // Each nested IFD's JPEG length is one shorter, so every offset and length pair differs and
      // removing duplicates cannot hide the nesting bound.
      nest[i]->Long(kJpegOffset, at).Long(kJpegLength, jpeg.size() - i);
      if (i + 1 < 10) nest[i]->SubIfds({nest[i + 1]});
    }
    tiff.AddIfd().SubIfds({nest[0]});
    // Lengths 100 to 299 keep the chained previews distinct from one another.
    for (int i = 0; i < 200; ++i) tiff.AddIfd().Long(kJpegOffset, at).Long(kJpegLength, 100 + i);
    cases.push_back({"deep and long", tiff.Build()});
  }
  {
    TiffBuilder tiff;
    // Entries whose counts, 0xFFFFFFFF and 0x40000000 longs, claim far more data than the file
    // holds.
    tiff.AddIfd().Raw(kSubIfds, kLong, 0xFFFFFFFF, 8).Raw(kStripOffsets, kLong, 0x40000000, 8);
    cases.push_back({"huge counts", tiff.Build()});
  }
  for (const Case& c : cases) {
    MemorySource memory(c.file.data(), c.file.size());
    CountingSource counting(memory);
    const FindResult r = FindPreviews(counting);
    // Reads and bytes read are capped whatever the structure claims.
    EXPECT_LE(counting.reads(), 2000u) << c.name;
    EXPECT_LE(counting.bytesRead(), 1000000u) << c.name;
    EXPECT_LE(r.description.previews.size(), kMaxPreviews) << c.name;
    // No two offered previews share both offset and length.
    for (std::size_t i = 0; i < r.description.previews.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(r.description.previews[i].offset == r.description.previews[j].offset &&
                     r.description.previews[i].length == r.description.previews[j].length)
            << c.name;
      }
    }
  }
  // Each loop case offers its one JPEG just once.
  EXPECT_EQ(Find(cases[0].file).description.previews.size(), 1u);
  EXPECT_EQ(Find(cases[1].file).description.previews.size(), 1u);
  // Nesting stops at its bound; the chain at the IFD budget.
  const std::size_t deep = Find(cases[2].file).description.previews.size();
  // At least four of the nested JPEGs are expected before the nesting bound stops the walk.
  EXPECT_GE(deep, 4u);
  EXPECT_LE(deep, kMaxPreviews);
}

}  // namespace
}  // namespace vantrel::previews
