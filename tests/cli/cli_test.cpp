/*
 * Runs the vantrel command line through RunVantrel on raw files built in temporary files by the
 * fixtures. It checks the exit status, standard output, standard error and the bytes written for
 * the extract, info and preview commands, and for help and usage errors. By these tests, success
 * exits with 0, failure with 1 and a usage error with 2. Failure cases also check that a missing
 * output stays missing and that an existing one keeps its bytes. The builders place blobs before
 * the IFD that points at them, so their offsets are known when the tags are written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/version.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/jpeg_maker.h"
#include "tests/fixtures/kodak_builder.h"
#if VANTREL_HAVE_SAMPLES
#include "tests/fixtures/samples.h"
#endif
#include "tests/fixtures/temp_file.h"
#include "tests/fixtures/tiff_builder.h"
#include "tests/support/run_vantrel.h"

namespace vantrel {
namespace {

using fixtures::Bytes;
using fixtures::TempFile;
using fixtures::TempPath;
using fixtures::TiffBuilder;

using testing::RunVantrel;

// Builds a one-directory TIFF with make and model texts, plus JPEG offset and length tags that
// point at the preview blob.
Bytes NikonWithPreview(const Bytes& preview) {
  TiffBuilder tiff;
  const std::uint32_t at = tiff.AddBlob(preview);
  tiff.AddIfd()
      .Ascii(fixtures::kMake, "NIKON CORPORATION")
      .Ascii(fixtures::kModel, "NIKON D70")
      .Long(fixtures::kJpegOffset, at)
      .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(preview.size()));
  return tiff.Build();
}

TEST(CliExtract, WritesTheThumbnailFile) {
  // Just the start and end markers around three bytes; extract must copy them as they are.
  const Bytes preview = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  TempFile raw(NikonWithPreview(preview));
  TempPath out("out.jpg");
  const testing::CliOutcome r = RunVantrel({"extract", raw.path(), out.path()});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fixtures::ReadFileBytes(out.path()), preview);
}

TEST(CliExtract, FailurePrintsEveryReportAndKeepsAnExistingOut) {
  // The text is longer than the head that is read, so the run fails on the format and not on a
  // short file.
  TempFile raw(fixtures::ToBytes("definitely not a raw file, but longer than its head"));
  TempPath out("out.jpg");
  fixtures::WriteFileBytes(out.path(), {1, 2, 3});  // the user's own file
  const testing::CliOutcome r = RunVantrel({"extract", raw.path(), out.path()});
  EXPECT_EQ(r.exit, 1);
  // 0x80004001 is E_NOTIMPL; the existing output must still hold the same three bytes afterwards.
  EXPECT_EQ(r.err, "vantrel: error 0x80004001: Raw file format is not supported.\n");
  EXPECT_EQ(fixtures::ReadFileBytes(out.path()), (Bytes{1, 2, 3}));

  TempPath missing("missing");
  const testing::CliOutcome m = RunVantrel({"extract", missing.path(), out.path()});
  EXPECT_EQ(m.exit, 1);
  EXPECT_EQ(m.err, "vantrel: error 0x8000FFFF: Couldn't open raw image file.\n");
  EXPECT_EQ(fixtures::ReadFileBytes(out.path()), (Bytes{1, 2, 3}));

  // An OUT that cannot be made gives the driver's own report, after the parse.
  TempFile good(NikonWithPreview({0xFF, 0xD8, 0xFF, 0xD9}));
  // The directory does not exist, so the output cannot be created even though the raw parsed.
  const testing::CliOutcome u =
      RunVantrel({"extract", good.path(), "/nonexistent-vantrel/out.jpg"});
  EXPECT_EQ(u.exit, 1);
  EXPECT_EQ(u.err, "vantrel: error 0x8000FFFF: Couldn't create output file.\n");
}

TEST(CliInfo, PrintsOneJsonObject) {
  TempFile raw(NikonWithPreview(Bytes(40, 7)));
  const testing::CliOutcome r = RunVantrel({"info", raw.path()});
  EXPECT_EQ(r.exit, 0);
  // The whole object is compared, so any added, renamed or reordered key breaks this test. The
  // 40-byte blob is listed at offset 8, right after the header.
  EXPECT_EQ(r.out,
            "{\"status\":\"0x00000000\",\"make\":\"NIKON CORPORATION\",\"model\":\"NIKON D70\","
            "\"thumbHead\":\"\",\"thumbOffset\":8,\"thumbLength\":40,\"rotation\":0,"
            "\"thumbWidth\":0,\"thumbHeight\":0,\"planarRgb\":0,\"byteOrder\":18761,"
            "\"foveonVersion\":0,\"rowPadding\":0,\"writer\":\"copy\",\"orientation\":1,"
            "\"previews\":[],\"chosen\":null}\n");
}

TEST(CliInfo, EscapesTextAndReportsFailures) {
  // Strip pixels: the header text ends in a line feed; quotes and bytes above 0x7E escape.
  TiffBuilder tiff;
  tiff.AddIfd()
      .Ascii(fixtures::kMake, "Ma\"k\\e\xE9")
      .Ascii(fixtures::kModel, "M")
      .Long(fixtures::kImageWidth, 4)
      .Long(fixtures::kImageLength, 2)
      .Short(fixtures::kBitsPerSample, 8)
      .Long(fixtures::kStripOffsets, 8);
  TempFile raw(tiff.Build());
  const testing::CliOutcome r = RunVantrel({"info", raw.path()});
  EXPECT_EQ(r.exit, 0);
  EXPECT_NE(r.out.find("\"make\":\"Ma\\\"k\\\\e\\u00E9\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"thumbHead\":\"P6 4 2 255\\u000A\""), std::string::npos) << r.out;

  TempPath missing("missing");
  const testing::CliOutcome m = RunVantrel({"info", missing.path()});
  EXPECT_EQ(m.exit, 1);
  // An rfind at position 0 is a starts-with test: even a failed run prints the object, with status
  // first.
  EXPECT_EQ(m.out.rfind("{\"status\":\"0x8000FFFF\"", 0), 0u) << m.out;
  EXPECT_EQ(m.err, "vantrel: error 0x8000FFFF: Couldn't open raw image file.\n");
}

// A file with a 160 x 120 JPEG thumbnail in IFD1, a 640 x 480 one in IFD2 and a 64 x 48 RGB
// strip in IFD3; Orientation 6.
struct PreviewFile {
  // bytes is the whole file; the three previews are kept apart so outputs can be compared with
  // them.
  Bytes bytes, thumb, large, pixels;
};

PreviewFile ThreePreviews() {
  PreviewFile f;
  f.thumb = fixtures::JpegStub(160, 120);
  f.large = fixtures::JpegStub(640, 480);
  // Byte i holds i mod 256, over 64*48*3 = 9216 bytes, so any change to the strip shows.
  for (std::size_t i = 0; i < 64 * 48 * 3; ++i) f.pixels.push_back(static_cast<std::uint8_t>(i));
  TiffBuilder tiff;
  const std::uint32_t thumbAt = tiff.AddBlob(f.thumb), largeAt = tiff.AddBlob(f.large),
                      pixelsAt = tiff.AddBlob(f.pixels);
  tiff.AddIfd().Ascii(fixtures::kMake, "SONY").Ascii(fixtures::kModel, "ZV-E10").Short(274, 6);
  tiff.AddIfd().Long(fixtures::kJpegOffset, thumbAt).Long(fixtures::kJpegLength, f.thumb.size());
  tiff.AddIfd().Long(fixtures::kJpegOffset, largeAt).Long(fixtures::kJpegLength, f.large.size());
  tiff.AddIfd()
      .Long(fixtures::kImageWidth, 64)
      .Long(fixtures::kImageLength, 48)
      .Shorts(fixtures::kBitsPerSample, {8, 8, 8})
      .Short(259, 1)
      .Short(262, 2)
      .Short(277, 3)
      .Long(fixtures::kStripOffsets, pixelsAt)
      .Long(fixtures::kStripByteCounts, f.pixels.size());
  f.bytes = tiff.Build();
  return f;
}

TEST(CliInfo, ListsThePreviewsAndTheChoice) {
  const PreviewFile f = ThreePreviews();
  TempFile raw(f.bytes);
  const testing::CliOutcome r = RunVantrel({"info", raw.path()});
  EXPECT_EQ(r.exit, 0);
  // The smallest preview comes first, at offset 8 and from IFD1, with its JPEG size read as 160 x
  // 120.
  EXPECT_NE(r.out.find("\"writer\":\"copy\",\"orientation\":6,\"previews\":[{\"offset\":8,"
                       "\"length\":" +
                       std::to_string(f.thumb.size()) +
                       ",\"width\":160,\"height\":120,\"encoding\":\"jpeg\","
                       "\"where\":\"IFD1\"},{"),
            std::string::npos)
      << r.out;
  // The strip is listed last as rgb8 from IFD3, and chosen is index 1, the second entry.
  EXPECT_NE(r.out.find("\"width\":64,\"height\":48,\"encoding\":\"rgb8\",\"where\":\"IFD3\"}],"
                       "\"chosen\":1}\n"),
            std::string::npos)
      << r.out;

  // The extraction road fails on a file without a model; the finder's keys still follow.
  TiffBuilder noModel;
  const Bytes thumb = fixtures::JpegStub(160, 120);
  const std::uint32_t at = noModel.AddBlob(thumb);
  // The only directory is IFD0; it has a preview but no make or model.
  noModel.AddIfd().Long(fixtures::kJpegOffset, at).Long(fixtures::kJpegLength, thumb.size());
  TempFile other(noModel.Build());
  const testing::CliOutcome n = RunVantrel({"info", other.path()});
  EXPECT_EQ(n.exit, 1);
  // The status is E_NOTIMPL and the exit is 1, yet the preview list and the choice are still
  // printed.
  EXPECT_EQ(n.out.rfind("{\"status\":\"0x80004001\"", 0), 0u) << n.out;
  EXPECT_NE(n.out.find("\"encoding\":\"jpeg\",\"where\":\"IFD0\"}],\"chosen\":0}"),
            std::string::npos)
      << n.out;
}

TEST(CliPreview, WritesTheChosenPreviewUnchanged) {
  const PreviewFile f = ThreePreviews();
  TempFile raw(f.bytes);
  // The strip is expected as a PPM header plus its pixels in stored order, with no turn applied
  // despite the orientation.
  Bytes ppm = fixtures::ToBytes("P6 64 48 255\n");
  ppm.insert(ppm.end(), f.pixels.begin(), f.pixels.end());
  // These cases match choosing the smallest preview whose longer side reaches SIZE. 60 is reached
  // by the strip's 64, both 100 and 160 by the thumbnail's 160, and 300 by 640. 4000 is reached by
  // none; then, as with 0 or no option, the largest is chosen.
  const struct {
    std::vector<std::string> size;
    const Bytes* expected;
  } cases[] = {
      {{}, &f.large},  // the largest
      {{"-s", "0"}, &f.large},
      {{"-s", "100"}, &f.thumb},
      {{"--size", "160"}, &f.thumb},
      {{"-s", "300"}, &f.large},
      {{"-s", "4000"}, &f.large},
      // Turned upright the RGB strip stands 48 x 64: it covers a box of 60.
      {{"-s", "60"}, &ppm},
  };
  for (const auto& c : cases) {
    TempPath out("preview");
    std::vector<std::string> args = {"preview"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    args.push_back(raw.path());
    args.push_back(out.path());
    const testing::CliOutcome r = RunVantrel(args);
    // The label is the size value, or "default" when no option is given.
    const std::string what = c.size.empty() ? "default" : c.size[1];
    EXPECT_EQ(r.exit, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(fixtures::ReadFileBytes(out.path()), *c.expected) << what;
  }
}

// The generated samples need the JPEG encoder, which only POSIX builds have.
#if VANTREL_HAVE_SAMPLES
TEST(CliPreview, MinoltaThumbnailGetsItsFirstByteBack) {
  // The generated MRW stores its thumbnail with a wrong first byte and no length; the file
  // ends where the JPEG does. The preview written is the JPEG with 0xFF in front of its SOI.
  const std::vector<fixtures::Sample> samples = fixtures::MakeSamples();
  const auto mrw = std::find_if(samples.begin(), samples.end(), [](const fixtures::Sample& s) {
    return s.name == "vantrel-minolta.mrm";
  });
  ASSERT_NE(mrw, samples.end());
  TempFile raw(mrw->bytes);
  TempPath out("preview.jpg");
  const testing::CliOutcome r = RunVantrel({"preview", raw.path(), out.path()});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // MakeJpeg is deterministic, so the same call rebuilds the bytes the sample holds, first byte
  // included.
  const Bytes expected = fixtures::MakeJpeg(320, 240);  // as the sample makes it
  const Bytes written = fixtures::ReadFileBytes(out.path());
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
  EXPECT_EQ(written, expected);
}
#endif  // VANTREL_HAVE_SAMPLES

TEST(CliPreview, CodedKodakThumbnailBecomesAPpm) {
  // Only the header and total length of the 10 x 6 PPM are checked, not the decoded pixel values.
  const Bytes coded = fixtures::EncodeKodakRgb(fixtures::MakeLandscape(10, 6));
  TempFile raw(fixtures::MakeKodakDcs(10, 6, coded).bytes);
  TempPath out("preview");
  const testing::CliOutcome r = RunVantrel({"preview", raw.path(), out.path()});
  EXPECT_EQ(r.exit, 0) << r.err;
  const Bytes ppm = fixtures::ReadFileBytes(out.path());
  const Bytes header = fixtures::ToBytes("P6 10 6 255\n");
  ASSERT_EQ(ppm.size(), header.size() + 10 * 6 * 3);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), ppm.begin()));
}

TEST(CliPreview, FailuresWriteNothingAndKeepAnExistingOut) {
  TiffBuilder noPreview;
  noPreview.AddIfd().Ascii(fixtures::kModel, "HERO8 Black").Short(262, 32803);
  TiffBuilder cut;
  // The offset lies far beyond the end of the small file, which gives the cut-off report.
  cut.AddIfd()
      .Ascii(fixtures::kModel, "M")
      .Long(fixtures::kJpegOffset, 5000)
      .Long(fixtures::kJpegLength, 300);
  const struct {
    const char* name;
    Bytes raw;
    const char* err;
  } cases[] = {
      {"no preview", noPreview.Build(), "vantrel: The raw file holds no preview picture\n"},
      {"cut off", cut.Build(),
       "vantrel: The preview picture is cut off: the file is shorter than its directory says\n"},
      {"not raw", fixtures::ToBytes("definitely not a raw file, but longer than its head"),
       "vantrel: Not a raw file this program reads\n"},
  };
  for (const auto& c : cases) {
    TempFile raw(c.raw);
    // Each failure runs twice. Without an output, none may appear; with one, its three bytes must
    // survive.
    for (const bool existing : {false, true}) {
      TempPath out("preview");
      if (existing) fixtures::WriteFileBytes(out.path(), {1, 2, 3});
      const testing::CliOutcome r = RunVantrel({"preview", raw.path(), out.path()});
      EXPECT_EQ(r.exit, 1) << c.name;
      EXPECT_EQ(r.err, c.err) << c.name;
      EXPECT_EQ(fixtures::FileExists(out.path()), existing) << c.name;
      if (existing) {
        EXPECT_EQ(fixtures::ReadFileBytes(out.path()), Bytes({1, 2, 3})) << c.name;
      }
    }
  }
  TempPath missing("missing"), out("preview");
  const testing::CliOutcome m = RunVantrel({"preview", missing.path(), out.path()});
  EXPECT_EQ(m.exit, 1);
  // Only the prefix is checked; the rest of the report comes from the system.
  EXPECT_EQ(m.err.rfind("vantrel: Couldn't read the raw file: ", 0), 0u) << m.err;
  EXPECT_FALSE(fixtures::FileExists(out.path()));
}

TEST(CliUsage, HelpVersionAndUsageErrors) {
  const std::string version = std::string("vantrel ") + kVersionText + "\n";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* outHas;
    const char* errHas;
  } cases[] = {
      {{}, 2, "", "no command"},
      {{"--help"}, 0, "Usage: vantrel COMMAND", ""},
      {{"--version"}, 0, version.c_str(), ""},
      {{"extract", "--help"}, 0, "Usage: vantrel extract RAW OUT", ""},
      {{"info", "-h"}, 0, "Usage: vantrel info RAW", ""},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"extract", "only-one"}, 2, "", "wrong number of arguments"},
      {{"info", "a", "b"}, 2, "", "wrong number of arguments"},
      {{"extract", "--fast", "a", "b"}, 2, "", "unknown option '--fast'"},
      {{"--help"}, 0, "  preview ", ""},
      {{"preview", "--help"}, 0, "Usage: vantrel preview [-s SIZE] RAW OUT", ""},
      {{"preview", "a"}, 2, "", "wrong number of arguments"},
      {{"preview", "-s", "big", "a", "b"}, 2, "", "-s takes a whole number from 0 to 65535"},
      {{"preview", "-s", "70000", "a", "b"}, 2, "", "not '70000'"},
      {{"preview", "a", "b", "-s"}, 2, "", "-s needs a value"},
      {{"preview", "-v", "a", "b"}, 2, "", "unknown option '-v'"},
  };
  for (const auto& c : cases) {
    const testing::CliOutcome r = RunVantrel(c.args);
    // Each failure is labelled with the first argument, or "(none)".
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exit, c.status) << what;
    EXPECT_NE(r.out.find(c.outHas), std::string::npos) << what << ": " << r.out;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << what << ": " << r.err;
  }
}

}  // namespace
}  // namespace vantrel
