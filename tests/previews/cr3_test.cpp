/*
 * Runs FindPreviews over CR3 files built by the fixtures and checks what it offers, in file order:
 * the THMB thumbnail inside Canon's uuid box, the first track's full-size JPEG located through
 * co64 or stco, and the PRVW preview box at the top level. Other cases vary the ISO box forms the
 * walker must accept, require a crx brand, cut files short and break box sizes. Others flood or
 * nest boxes while a CountingSource checks that reads stay bounded. CMT1, a TIFF structure,
 * supplies make, model and orientation.
 */
#include <gtest/gtest.h>

#include "previews/find.h"
#include "tests/fixtures/isobmff_builder.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/tiff_builder.h"
#include "tests/previews/finder_support.h"

namespace vantrel::previews {
namespace {

using fixtures::Bytes;
using fixtures::Concat;
using fixtures::Cr3File;
using fixtures::Cr3Parts;
using fixtures::IsoBox;
using fixtures::IsoBoxWithSize;
using fixtures::JpegStub;
using testing::Cut;
using testing::FindIn;

// A 160 x 120 thumbnail, a 1620 x 1080 preview and a 6000 x 4000 full-size JPEG, with the leading
// part left empty; CameraAndOrientationFromCmt1 fills parts.cmt1 itself.
Cr3Parts AllThree() {
  return {{}, JpegStub(160, 120), JpegStub(1620, 1080), JpegStub(6000, 4000, 512)};
}

struct Expected {
  const char* where;
  std::uint64_t offset;
  std::uint32_t width;
  std::uint32_t height;
};

void ExpectPreviews(const FindResult& found, const std::vector<Expected>& expected,
                    const char* name) {
  // ASSERT ends the helper on a count mismatch, so the loop below never indexes past the found
  // previews.
  ASSERT_EQ(found.description.previews.size(), expected.size()) << name;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Preview& p = found.description.previews[i];
    EXPECT_EQ(p.where, expected[i].where) << name;
    EXPECT_EQ(p.offset, expected[i].offset) << name << " " << p.where;
    EXPECT_EQ(p.width, expected[i].width) << name << " " << p.where;
    EXPECT_EQ(p.height, expected[i].height) << name << " " << p.where;
    EXPECT_EQ(p.encoding, Encoding::kJpeg) << name;
  }
}

TEST(FindCr3, FindsTheThumbnailTheFullSizeJpegAndThePreview) {
  const Cr3File file = fixtures::MakeCr3(AllThree());
  const FindResult found = FindIn(file.bytes);
  EXPECT_EQ(found.error, FindError::kOk);
  EXPECT_EQ(found.description.container, Container::kCr3);
  EXPECT_EQ(found.description.cutPreviews, 0);
  // In the order of the file: THMB and the track inside moov, then the preview's box.
  ExpectPreviews(found,
                 {{"CR3 THMB", file.thumbnailAt, 160, 120},
                  {"CR3 track 1", file.fullSizeAt, 6000, 4000},
                  {"CR3 PRVW", file.previewAt, 1620, 1080}},
                 "whole file");
  const auto& previews = found.description.previews;
  EXPECT_EQ(previews[0].length, AllThree().thumbnail.size());
  EXPECT_EQ(previews[1].length, AllThree().fullSize.size());
  EXPECT_EQ(previews[2].length, AllThree().preview.size());
  // For 256 the thumbnail falls short and 1620 x 1080 is the smallest that reaches it, so index 2,
  // the PRVW, though it is listed last.
  EXPECT_EQ(ChoosePreview(found.description, {256, 256}), 2);
  // A 0 box takes the largest, the 6000 x 4000 track JPEG at index 1; a 100 box is already reached
  // by the thumbnail's 160 width.
  EXPECT_EQ(ChoosePreview(found.description, {0, 0}), 1);
  EXPECT_EQ(ChoosePreview(found.description, {100, 100}), 0);
}

// Variants of the same file that the walker must read alike.
TEST(FindCr3, BoxForms) {
  const Bytes thumb = JpegStub(160, 120), preview = JpegStub(1620, 1080);
  // Canon's uuid box holding only THMB, shared by the cases, each of which places it inside moov.
  const Bytes canon = fixtures::IsoUuidBox(
      fixtures::kCr3CanonUuid, IsoBox("THMB", fixtures::Cr3ThumbnailPayload(160, 120, thumb)));
  // Cases expect two previews when this box sits at the top level and one when it is moved inside
  // moov.
  const Bytes previewBox = fixtures::Cr3PreviewBox(fixtures::Cr3PreviewPayload(1, 1, preview));
  const Bytes crx = fixtures::IsoFtyp("crx ", {"crx ", "isom"});
  struct Case {
    const char* name;
    Bytes file;
    std::size_t previews;
  };
  // In the top-level size-0 case, the preview box loses its first 8 bytes (size and type) and the
  // rest is rewrapped as a uuid box whose size 0 means it runs to the end of the file.
  const Case cases[] = {
      {"plain", Concat({crx, IsoBox("moov", canon), previewBox}), 2},
      {"crx only among the compatible brands",
       Concat({fixtures::IsoFtyp("isom", {"mp41", "crx "}), IsoBox("moov", canon), previewBox}), 2},
      {"64-bit sizes", Concat({crx, fixtures::IsoLargeBox("moov", canon), previewBox}), 2},
      {"the last box with size 0 runs to the end of the file",
       Concat({crx, IsoBox("moov", canon),
               IsoBoxWithSize(0, "uuid", Bytes(previewBox.begin() + 8, previewBox.end()))}),
       2},
      {"a THMB of size 0 runs to the end of its parent",
       Concat({crx,
               IsoBox("moov", fixtures::IsoUuidBox(
                                  fixtures::kCr3CanonUuid,
                                  IsoBoxWithSize(0, "THMB",
                                                 fixtures::Cr3ThumbnailPayload(160, 120, thumb)))),
               previewBox}),
       2},
      {"boxes of other types between",
       Concat({crx, IsoBox("free", Bytes(40, 0)),
               IsoBox("moov", Concat({IsoBox("free", {}), canon})), IsoBox("skip", Bytes(3, 0)),
               previewBox}),
       2},
      {"the preview's box inside moov is not Canon's place for it",
       Concat({crx, IsoBox("moov", Concat({canon, previewBox}))}), 1},
      {"THMB outside the Canon uuid box is not read",
       Concat({crx, IsoBox("moov", IsoBox("THMB", fixtures::Cr3ThumbnailPayload(160, 120, thumb))),
               previewBox}),
       1},
  };
  for (const Case& c : cases) {
    const FindResult found = FindIn(c.file);
    EXPECT_EQ(found.description.container, Container::kCr3) << c.name;
    EXPECT_EQ(found.description.previews.size(), c.previews) << c.name;
  }
}

TEST(FindCr3, OnlyTheCrxBrandIsCr3) {
  const Bytes moov = IsoBox("moov", {});
  // Neither an isom major brand with only mp41 nor qt with no compatible brands makes a CR3, even
  // with a moov following.
  for (const Bytes& ftyp : {fixtures::IsoFtyp("isom", {"mp41"}), fixtures::IsoFtyp("qt  ", {})}) {
    const FindResult found = FindIn(Concat({ftyp, moov, Bytes(16, 0)}));
    EXPECT_EQ(found.error, FindError::kNotRaw);
    EXPECT_NE(found.description.container, Container::kCr3);
  }
}

TEST(FindCr3, TheFirstTrackGivesItsPlaceThroughCo64OrStco) {
  const Bytes jpeg = JpegStub(640, 480);
  const Bytes crx = fixtures::IsoFtyp("crx ", {});
  // wide picks the 64-bit co64 chunk offsets or the 32-bit stco ones; both must locate the JPEG
  // alike.
  for (bool wide : {true, false}) {
    // ftyp, moov (with the track), mdat: the track's size is the same whatever offset it holds.
    const std::size_t moovSize = 8 + fixtures::IsoTrack(0, 0, wide).size();
    // The JPEG begins after ftyp, all of moov (8-byte header plus track) and mdat's own 8-byte
    // header; moovSize came from a track built with zeros, so writing the real offset leaves it
    // unchanged.
    const std::uint64_t jpegAt = crx.size() + moovSize + 8;
    const Bytes file = Concat(
        {crx,
         IsoBox("moov", fixtures::IsoTrack(jpegAt, static_cast<std::uint32_t>(jpeg.size()), wide)),
         IsoBox("mdat", jpeg)});
    const FindResult found = FindIn(file);
    ASSERT_EQ(found.description.previews.size(), 1u) << wide;
    EXPECT_EQ(found.description.previews[0].offset, jpegAt);
    EXPECT_EQ(found.description.previews[0].where, "CR3 track 1");
    EXPECT_EQ(found.description.previews[0].width, 640u);
  }
  // Only the first track: a second one is not a preview.
  const Bytes twoTracks =
      Concat({crx, IsoBox("moov", Concat({fixtures::IsoTrack(1 << 20, 100),
                                          fixtures::IsoTrack(crx.size(), 20)}))});
  // The first track points at 1 << 20, past the end of this small file, so it counts as cut; the
  // second points inside the file but is never offered.
  const FindResult found = FindIn(twoTracks);
  EXPECT_TRUE(found.description.previews.empty());
  EXPECT_EQ(found.description.cutPreviews, 1);
}

// A file cut short keeps what lies before the cut: the cut-off previews are not offered.
TEST(FindCr3, CutOffPreviewsAreNotOffered) {
  const Cr3File file = fixtures::MakeCr3(AllThree());
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<const char*> offered;
    int cut;
    FindError error;
  };
  // The full-size JPEG's data lies after PRVW, so a cut there loses only it, and a cut in PRVW
  // loses both. Cut inside the thumbnail, the walk ends within moov before the track and PRVW are
  // seen, so only THMB counts as cut, and with nothing offered the error becomes kPreviewCut.
  const Case cases[] = {
      {"in the full-size JPEG", file.fullSizeAt + 100, {"CR3 THMB", "CR3 PRVW"}, 1, FindError::kOk},
      {"in the preview", file.previewAt + 100, {"CR3 THMB"}, 2, FindError::kOk},
      {"in the thumbnail", file.thumbnailAt + 100, {}, 1, FindError::kPreviewCut},
  };
  for (const Case& c : cases) {
    const FindResult found = FindIn(Cut(file.bytes, c.size));
    EXPECT_EQ(found.error, c.error) << c.name;
    EXPECT_EQ(found.description.cutPreviews, c.cut) << c.name;
    std::vector<std::string> where;
    for (const Preview& p : found.description.previews) where.push_back(p.where);
    EXPECT_EQ(where, std::vector<std::string>(c.offered.begin(), c.offered.end())) << c.name;
  }
}

TEST(FindCr3, BoxSizesAreHeldToTheirParents) {
  const Bytes thumb = JpegStub(160, 120);
  const Bytes thmb = IsoBox("THMB", fixtures::Cr3ThumbnailPayload(160, 120, thumb));
  const Bytes crx = fixtures::IsoFtyp("crx ", {});
  const Bytes tail = fixtures::Cr3PreviewBox(fixtures::Cr3PreviewPayload(1, 1, JpegStub(8, 8)));
  // THMB claims more than its Canon box holds: the Canon box's walk ends there, although the
  // file goes on.
  Bytes oversized = thmb;
  // Adds 40 to the low byte of THMB's big-endian 32-bit size, so it claims more bytes than its
  // Canon box holds.
  oversized[3] = static_cast<std::uint8_t>(oversized[3] + 40);
  struct Case {
    const char* name;
    Bytes file;
    std::size_t previews;
  };
  // Each case expects exactly one preview: a broken size ends the walk of its own box list, and
  // one of THMB and PRVW still survives.
  const Case
      cases[] =
          {
              {"child larger than its parent",
               Concat({crx,
                       IsoBox("moov", fixtures::IsoUuidBox(fixtures::kCr3CanonUuid, oversized)),
                       IsoBox("free", Bytes(64, 0)), tail}),
               1},
              {"size smaller than its header",
               Concat({crx,
                       IsoBox("moov",
                              fixtures::IsoUuidBox(fixtures::kCr3CanonUuid,
                                                   Concat({IsoBoxWithSize(4, "free", {}), thmb}))),
                       tail}),
               1},
              {"a 64-bit size beyond any file at the top level",
               Concat({crx, IsoBox("moov", fixtures::IsoUuidBox(fixtures::kCr3CanonUuid, thmb)),
                       [] {
                         fixtures::ByteWriter w(fixtures::Endian::kBig);
                         // A size field of 1 means the real size follows as 64 bits, here
                         // 0xFFFFFFFF and 0xFFFFFFF0 as its high and low halves, far past the
                         // file's end.
                         w.U32(1).Text("free").U32(0xFFFFFFFF).U32(0xFFFFFFF0);
                         return w.Take();
                       }(),
                       tail}),
               1},
          };
  for (const Case& c : cases) {
    const FindResult found = FindIn(c.file);
    EXPECT_EQ(found.description.container, Container::kCr3) << c.name;
    EXPECT_EQ(found.description.previews.size(), c.previews) << c.name;
  }

  // A JPEG that says it is longer than its THMB box, in a file that goes on: not whole.
  Bytes longer = fixtures::Cr3ThumbnailPayload(160, 120, thumb);
  // The length now runs 100 bytes past the JPEG, through the end of THMB and into the free box
  // after it.
  longer[11] = static_cast<std::uint8_t>(longer[11] + 100);  // the length's low byte
  const FindResult found = FindIn(
      Concat({crx,
              IsoBox("moov", fixtures::IsoUuidBox(
                                 fixtures::kCr3CanonUuid,
                                 Concat({IsoBox("THMB", longer), IsoBox("free", Bytes(200, 0))}))),
              tail}));
  // Only PRVW is offered; the overlong thumbnail counts as cut rather than being read from the
  // free box's bytes.
  ASSERT_EQ(found.description.previews.size(), 1u);
  EXPECT_EQ(found.description.previews[0].where, "CR3 PRVW");
  EXPECT_EQ(found.description.cutPreviews, 1);
}

// Deep nesting and floods of boxes cost a bounded number of reads.
TEST(FindCr3, WalksAreBounded) {
  const Bytes crx = fixtures::IsoFtyp("crx ", {});
  Bytes nested = IsoBox("THMB", fixtures::Cr3ThumbnailPayload(160, 120, JpegStub(160, 120)));
  // 2000 levels alternating moov and trak around one THMB.
  for (int i = 0; i < 2000; ++i) nested = IsoBox(i % 2 ? "trak" : "moov", nested);
  Bytes flood;
  // 200000 empty free boxes of 8 bytes each, 1.6 million bytes of headers: one read per box would
  // already break the 20000-read limit below.
  for (int i = 0; i < 200000; ++i) {
    const Bytes empty = IsoBox("free", {});
    flood.insert(flood.end(), empty.begin(), empty.end());
  }
  const Bytes tail = fixtures::Cr3PreviewBox(fixtures::Cr3PreviewPayload(1, 1, JpegStub(8, 8)));
  // Deep nesting, a top-level flood and a flood inside moov; each must still be recognised as CR3
  // within the read budget.
  for (const Bytes& file : {Concat({crx, nested, tail}), Concat({crx, flood, tail}),
                            Concat({crx, IsoBox("moov", flood), tail})}) {
    MemorySource memory(file.data(), file.size());
    CountingSource counting(memory);
    const FindResult found = FindPreviews(counting);
    EXPECT_EQ(found.description.container, Container::kCr3);
    EXPECT_LT(counting.reads(), 20000u);
  }
}

// CMT1 is the TIFF structure of IFD0: the camera and the orientation, in either byte order.
TEST(FindCr3, CameraAndOrientationFromCmt1) {
  for (fixtures::Endian endian : {fixtures::Endian::kLittle, fixtures::Endian::kBig}) {
    // 5 is among the values, so CMT1's orientation must pass through unchanged, not only for the
    // plain quarter and half turns.
    for (std::uint32_t orientation : {1u, 3u, 6u, 8u, 5u}) {
      fixtures::TiffBuilder cmt1(endian);
      cmt1.AddIfd()
          .Ascii(fixtures::kMake, "Canon")
          .Ascii(fixtures::kModel, "Canon EOS R5")
          .Short(0x0112, orientation);
      Cr3Parts parts = AllThree();
      parts.cmt1 = cmt1.Build();
      const FindResult found = FindIn(fixtures::MakeCr3(parts).bytes);
      EXPECT_EQ(found.description.make, "Canon");
      EXPECT_EQ(found.description.model, "Canon EOS R5");
      EXPECT_EQ(found.description.orientation, static_cast<int>(orientation));
      // CMT1's own IFDs are not previews of the file.
      EXPECT_EQ(found.description.previews.size(), 3u);
      // Turned, the 1620 x 1080 preview still covers a 256 box.
      EXPECT_EQ(ChoosePreview(found.description, {256, 256}), 2);
    }
  }
}

TEST(FindCr3, RealFile) {
  const Bytes bytes = testing::SampleBytes("canon-eos-r6-pruned.cr3");
  const FindResult found = FindIn(bytes);
  EXPECT_EQ(found.error, FindError::kOk);
  EXPECT_EQ(found.description.container, Container::kCr3);
  EXPECT_EQ(found.description.make, "Canon");
  EXPECT_EQ(found.description.model, "Canon EOS R6");
  EXPECT_EQ(found.description.orientation, 1);
  ExpectPreviews(found, {{"CR3 THMB", 18288, 160, 120}, {"CR3 PRVW", 102176, 1620, 1080}},
                 "canon-eos-r6-pruned.cr3");
  EXPECT_EQ(found.description.previews[0].length, 16005u);
  EXPECT_EQ(found.description.previews[1].length, 389450u);
  // The full-size JPEG of the first track lies past the end of this pruned file.
  EXPECT_EQ(found.description.cutPreviews, 1);
  // Index 1, the 1620 x 1080 PRVW: the 160 x 120 thumbnail falls short of 256 and the full-size
  // JPEG is not in the list.
  EXPECT_EQ(ChoosePreview(found.description, {256, 256}), 1);
}

}  // namespace
}  // namespace vantrel::previews
