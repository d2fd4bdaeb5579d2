/*
 * Tests the preview finder on X3F and Rollei files. Each test builds a file with the fixture
 * builders, or loads a sample, and passes it to FindIn. It then checks the Description that comes
 * back: container, make, model, orientation, the list of whole previews and the count of cut ones,
 * along with the FindError. The table-driven tests stream the version, angle or case name into
 * each failed expectation, so a failure names its row.
 */
#include <gtest/gtest.h>

#include "previews/find.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/rollei_builder.h"
#include "tests/fixtures/x3f_builder.h"
#include "tests/previews/finder_support.h"

namespace vantrel::previews {
namespace {

using fixtures::Bytes;
using fixtures::X3fBuilder;
using testing::FindIn;

// Make and model are mixed in among other properties, so the finder has to pick the two names out
// of the list rather than take the first entries.
const std::vector<fixtures::X3fProperty> kSigma = {
    {"ISO", "100"}, {"CAMMANUF", "SIGMA"}, {"CAMMODEL", "SIGMA SD14"}, {"FLASH", "OFF"}};

TEST(FindX3f, DescribesTheRgbPreviewWithItsRowLength) {
  // 100 pixels of 3 bytes and 4 bytes of padding a row: the row length says where rows start.
  for (std::uint32_t version : {0x20001u, 0x20002u, 0x20003u, 0x30000u}) {
    const Bytes rows = fixtures::X3fRows(100, 60, 4);
    const Bytes file =
        fixtures::MakeX3f(version, 0, kSigma, fixtures::X3fImage(100, 60, 304, rows));
    const FindResult found = FindIn(file);
    EXPECT_EQ(found.error, FindError::kOk) << version;
    const Description& d = found.description;
    EXPECT_EQ(d.container, Container::kX3f);
    EXPECT_EQ(d.make, "SIGMA");
    EXPECT_EQ(d.model, "SIGMA SD14");
    ASSERT_EQ(d.previews.size(), 1u) << version;
    const Preview& p = d.previews[0];
    EXPECT_EQ(p.encoding, Encoding::kRgb8);
    EXPECT_EQ(p.offset, fixtures::kX3fHeaderSize + 28);  // the first section, after its header
    EXPECT_EQ(p.width, 100u);
    EXPECT_EQ(p.height, 60u);
    EXPECT_EQ(p.rowBytes, 304u);
    // The length is the size of the row data as built, including the padding, rather than 100 * 60
    // * 3.
    EXPECT_EQ(p.length, rows.size());
  }
}

TEST(FindX3f, RotationBecomesTheOrientation) {
  const struct {
    std::int32_t degrees;
    int orientation;
  } cases[] = {{0, 1}, {90, 6}, {180, 3}, {270, 8}, {-90, 8}, {30, 1}};
  for (const auto& c : cases) {
    const Bytes file = fixtures::MakeX3f(0x20002, c.degrees, kSigma,
                                         fixtures::X3fImage(8, 8, 24, fixtures::X3fRows(8, 8, 0)));
    EXPECT_EQ(FindIn(file).description.orientation, c.orientation) << c.degrees;
  }
}

// A directory of several image sections, as the cameras write: only the previews of a kind
// that can be shown, and only whole ones, are offered.
TEST(FindX3f, ImageSectionsOfEveryKind) {
  // Writes an image section: the SECi tag, a version, type and format, then width, height, row
  // length and the pixel data.
  const auto image = [](std::uint32_t type, std::uint32_t format, std::uint32_t width,
                        std::uint32_t height, std::uint32_t rowLength, const Bytes& data) {
    fixtures::ByteWriter section;
    section.Text("SECi").U32(0x00020000).U32(type).U32(format);
    section.U32(width).U32(height).U32(rowLength).Append(data);
    return section.Take();
  };
  const Bytes jpeg = fixtures::JpegStub(640, 426);
  X3fBuilder x3f(0x20003);
  // These two sections are neither offered nor counted as cut, because cutPreviews below is 2.
  const Bytes raw = image(3, 30, 2688, 1792, 0, Bytes(64, 7));
  const Bytes huffman = image(2, 11, 567, 378, 0, Bytes(64, 7));
  // A row length of 48 is 16 * 3, and X3fRows(16, 8, 0) fills all 8 rows, so this one is whole.
  const Bytes rgb = image(2, 3, 16, 8, 48, fixtures::X3fRows(16, 8, 0));
  // 189 x 126 rows of 568 bytes would need 71568 bytes but only a short text follows, so this
  // section counts as cut, like the text-filled JPEG after it.
  const Bytes cutRgb = image(2, 3, 189, 126, 568, fixtures::ToBytes("<dummy image data>"));
  const Bytes jpegSection = image(2, 18, 640, 426, 0, jpeg);
  const Bytes cutJpeg = image(2, 18, 221, 147, 0, fixtures::ToBytes("<Dummy image data>"));
  const Bytes props = fixtures::X3fPropertyList(kSigma);
  for (const auto& [section, type] :
       std::vector<std::pair<Bytes, const char*>>{{raw, "IMA2"},
                                                  {huffman, "IMA2"},
                                                  {rgb, "IMAG"},
                                                  {cutRgb, "IMAG"},
                                                  {jpegSection, "IMA2"},
                                                  {cutJpeg, "IMA2"},
                                                  {props, "PROP"}}) {
    // AddSection returns where the section starts; Entry lists that offset and size under the
    // given tag in the directory.
    const std::uint32_t at = x3f.AddSection(section);
    x3f.Entry(at, static_cast<std::uint32_t>(section.size()), type);
  }
  const FindResult found = FindIn(x3f.Build());
  const Description& d = found.description;
  EXPECT_EQ(found.error, FindError::kOk);
  EXPECT_EQ(d.model, "SIGMA SD14");
  // Previews come out in the order of their directory entries, which is why the RGB section is at
  // index 0 and the JPEG at index 1.
  ASSERT_EQ(d.previews.size(), 2u);
  EXPECT_EQ(d.previews[0].where, "X3F IMAG");
  EXPECT_EQ(d.previews[0].encoding, Encoding::kRgb8);
  EXPECT_EQ(d.previews[0].width, 16u);
  EXPECT_EQ(d.previews[1].where, "X3F IMA2");
  EXPECT_EQ(d.previews[1].encoding, Encoding::kJpeg);
  EXPECT_EQ(d.previews[1].width, 640u);
  EXPECT_EQ(d.previews[1].height, 426u);
  EXPECT_EQ(d.previews[1].length, jpeg.size());
  EXPECT_EQ(d.cutPreviews, 2);
  // For a 256 x 256 target, ChoosePreview picks the 640 x 426 JPEG rather than the 16 x 8 RGB
  // image.
  EXPECT_EQ(ChoosePreview(d, {256, 256}), 1);
}

// A broken directory must still leave the file recognised as X3F, but with no previews; the error
// code is not checked here.
TEST(FindX3f, DamagedDirectories) {
  const Bytes preview = fixtures::X3fImage(8, 8, 24, fixtures::X3fRows(8, 8, 0));
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    X3fBuilder x3f(0x20002);
    x3f.AddSection(preview);
    // The directory does not start with SECd.
    x3f.Directory(fixtures::ToBytes("SECX"));
    cases.push_back({"no SECd", x3f.Build()});
  }
  {
    X3fBuilder x3f(0x20002);
    const std::uint32_t at = x3f.AddSection(preview);
    fixtures::ByteWriter directory;
    // A count of 0xFFFFFFFF entries and an entry length of 0x7FFFFFFF both reach past the end of
    // the file, so neither may be trusted.
    directory.Text("SECd").U32(0x00020000).U32(0xFFFFFFFF).U32(at).U32(0x7FFFFFFF).Text("IMAG");
    x3f.Directory(directory.Take());
    cases.push_back({"a count beyond the file, a section beyond it", x3f.Build()});
  }
  {
    Bytes file = fixtures::MakeX3f(0x20002, 0, kSigma, preview);
    fixtures::ByteWriter end;
    // The last four bytes of the file hold the directory offset; 0xFFFFFFF0 points far beyond the
    // file.
    end.U32(0xFFFFFFF0);
    fixtures::Overwrite(file, file.size() - 4, end.Take());
    cases.push_back({"a directory offset past the end", file});
  }
  for (const Case& c : cases) {
    const FindResult found = FindIn(c.file);
    EXPECT_EQ(found.description.container, Container::kX3f) << c.name;
    EXPECT_TRUE(found.description.previews.empty()) << c.name;
  }
}

TEST(FindX3f, PropertyNamesMustMatchWhole) {
  const struct {
    std::vector<fixtures::X3fProperty> properties;
    const char* make;
    const char* model;
  } cases[] = {
      {{{"CAMMANUFX", "A"}, {"CAMMODE", "B"}}, "", ""},
      {{{"CAMMODEL", "first"}, {"CAMMODEL", "second"}}, "", "first"},
      {{{"CAMMANUF", std::string(200, 'S')}}, "", ""},
  };
  for (const auto& c : cases) {
    const Bytes file = fixtures::MakeX3f(0x20002, 0, c.properties,
                                         fixtures::X3fImage(8, 8, 24, fixtures::X3fRows(8, 8, 0)));
    const Description d = FindIn(file).description;
    EXPECT_EQ(d.model, c.model);
    // The third case is recognised by its 200-character value; only there is the expected make
    // cut, not empty.
    if (c.properties[0].value.size() == 200) {
      EXPECT_EQ(d.make, std::string(64, 'S'));  // a long value is cut
    } else {
      EXPECT_EQ(d.make, c.make);
    }
  }
}

TEST(FindX3f, RealFiles) {
  {
    // The preview of 189 x 126 pixels was cut down to a few bytes.
    const FindResult found = FindIn(testing::SampleBytes("sigma-sd10.x3f"));
    const Description& d = found.description;
    EXPECT_EQ(d.container, Container::kX3f);
    EXPECT_EQ(d.make, "SIGMA");
    EXPECT_EQ(d.model, "SIGMA SD10");
    EXPECT_EQ(d.orientation, 6);  // turned 90 degrees
    EXPECT_TRUE(d.previews.empty());
    EXPECT_EQ(d.cutPreviews, 1);
    // With no whole preview and one cut one, the error reports the cut instead of kOk.
    EXPECT_EQ(found.error, FindError::kPreviewCut);
  }
  {
    // The 2640 x 1760 JPEG preview was replaced by a whole JPEG of 8 x 8 pixels; the small
    // preview was cut down to a few bytes.
    const FindResult found = FindIn(testing::SampleBytes("sigma-dp2.x3f"));
    const Description& d = found.description;
    EXPECT_EQ(d.make, "SIGMA");
    EXPECT_EQ(d.model, "SIGMA DP2");
    EXPECT_EQ(d.orientation, 1);
    ASSERT_EQ(d.previews.size(), 1u);
    // Only the whole 8 x 8 JPEG is offered, at byte 292, and the small cut preview is counted but
    // not listed.
    EXPECT_EQ(d.previews[0].offset, 292u);
    EXPECT_EQ(d.previews[0].width, 8u);
    EXPECT_EQ(d.previews[0].height, 8u);
    EXPECT_EQ(d.cutPreviews, 1);
  }
}

TEST(FindRollei, DescribesThe565Preview) {
  // The pixels start at byte 1024, so the offset comes from the header, not from the end of the
  // header text.
  const Bytes file = fixtures::MakeRollei(160, 120, fixtures::Rollei565Pixels(160, 120), 1024);
  const FindResult found = FindIn(file);
  EXPECT_EQ(found.error, FindError::kOk);
  const Description& d = found.description;
  EXPECT_EQ(d.container, Container::kRollei);
  EXPECT_EQ(d.make, "Rollei");
  EXPECT_EQ(d.model, "d530flex");
  ASSERT_EQ(d.previews.size(), 1u);
  const Preview& p = d.previews[0];
  EXPECT_EQ(p.encoding, Encoding::kRgb565);
  EXPECT_EQ(p.offset, 1024u);
  // RGB565 takes 2 bytes a pixel: 160 * 120 * 2 = 38400 bytes, and rows of 160 * 2 = 320.
  EXPECT_EQ(p.length, 160u * 120 * 2);
  EXPECT_EQ(p.width, 160u);
  EXPECT_EQ(p.height, 120u);
  EXPECT_EQ(p.rowBytes, 320u);
  EXPECT_TRUE(p.bigEndian);
}

TEST(FindRollei, HeaderRules) {
  const Bytes pixels = fixtures::Rollei565Pixels(16, 8);
  // The header is padded to 512 bytes before the 16 x 8 pixels (256 bytes), so HDR=512 points
  // exactly at them.
  const auto file = [&](const std::vector<std::string>& lines) {
    fixtures::ByteWriter w;
    w.Append(fixtures::RolleiHeader(lines)).PadTo(512).Append(pixels);
    return w.Take();
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t previews;
    FindError error;
  };
  // Keys include their space, so "TX=" does not match. A value is read as its leading number, with
  // surrounding spaces and words ignored. A repeated key keeps its last value, and only keys
  // before the EOHD line count. A zero height or a negative offset gives no preview rather than a
  // cut one. TY =9 needs 288 pixel bytes where 256 exist, which is reported as kPreviewCut. A key
  // at the end of a 127-character line is still found.
  const Case cases[] = {
      {"plain", file({"HDR=512", "TX =16", "TY =8", "EOHD"}), 1, FindError::kOk},
      {"values with spaces and words", file({"HDR= 512 bytes", "TX =16", "TY =8", "EOHD=1"}), 1,
       FindError::kOk},
      {"the last of a key wins", file({"TX =99", "HDR=512", "TX =16", "TY =8", "EOHD"}), 1,
       FindError::kOk},
      {"TX without its space", file({"HDR=512", "TX=16", "TY =8", "EOHD"}), 0,
       FindError::kNoPreview},
      {"no end line", file({"HDR=512", "TX =16", "TY =8"}), 0, FindError::kNoPreview},
      {"keys after the end line", file({"HDR=512", "EOHD", "TX =16", "TY =8"}), 0,
       FindError::kNoPreview},
      {"a zero height", file({"HDR=512", "TX =16", "TY =0", "EOHD"}), 0, FindError::kNoPreview},
      {"a negative offset", file({"HDR=-512", "TX =16", "TY =8", "EOHD"}), 0,
       FindError::kNoPreview},
      {"pixels past the end", file({"HDR=512", "TX =16", "TY =9", "EOHD"}), 0,
       FindError::kPreviewCut},
      {"a long line comes in pieces",
       file({"HDR=512", std::string(127, 'x') + "TX =16", "TY =8", "EOHD"}), 1, FindError::kOk},
  };
  for (const Case& c : cases) {
    const FindResult found = FindIn(c.bytes);
    // Every case is still recognised as Rollei, even when no preview is found.
    EXPECT_EQ(found.description.container, Container::kRollei) << c.name;
    EXPECT_EQ(found.description.previews.size(), c.previews) << c.name;
    EXPECT_EQ(found.error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace vantrel::previews
