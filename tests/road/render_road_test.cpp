// The road from Extract to the bitmap with a scripted component in place of ImageMagick, so
// that every way out of it can be taken: reports, codes and, above all, that no temporary
// file outlives the call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "render/extractor.h"
#include "render/render.h"
#include "tests/fixtures/jpeg_maker.h"
#include "tests/fixtures/samples.h"
#include "tests/fixtures/temp_file.h"
#include "tests/road/scripted_converter.h"
#include "tests/support/captured_reports.h"
#include "tests/support/scoped_tmpdir.h"

namespace vantrel {
namespace {

using testing::CapturedReports;
using testing::Report;
using testing::Script;

// The converter failures are all reported under kEUnexpected, but this code is expected both as
// the return and as the report's code when the converter's output cannot be loaded as a picture.
constexpr HResult kInvalidPicture = static_cast<HResult>(0x800A01E1u);

class RenderRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Script() is reached through a function rather than the fixture, so it is reset first;
    // otherwise an outcome, a call count or arguments left by an earlier test would carry into
    // this one.
    Script() = {};
    // The 96 x 64 JPEG matches the size Extract below requests, so the success tests can expect
    // exactly 96 x 64.
    Script().output = fixtures::MakeJpeg(96, 64);
    // The process id keeps two test processes running at once from writing the same raw file.
    raw_ = fixtures::TempDirectory() + "/vantrel_road_" + std::to_string(getpid()) + ".nef";
    // The first sample is a supported raw file, so Extract gets as far as the converter unless a
    // test passes another path.
    ASSERT_TRUE(fixtures::WriteFileBytes(raw_, fixtures::MakeSamples().front().bytes));
  }
  void TearDown() override { std::remove(raw_.c_str()); }

  // Runs Load, GetLocation and Extract on `path` with TMPDIR at an empty directory, and checks
  // that the directory is empty again afterwards.
  HResult Extract(const std::string& path, platform::Bitmap& out) {
    testing::ScopedTmpDir tmp;
    Extractor extractor;
    extractor.Load(path.c_str());
    std::uint32_t flags = 0;
    // Flags of 0 ask for neither screen nor original size; GetLocation's result is not checked
    // here, only its effect on the request.
    extractor.GetLocation(96, 64, flags);
    const HResult hr = extractor.Extract(out);
    // Checked after Extract returns on every path, success or failure, so a file left behind by
    // any exit shows up.
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{}) << "temporary files left behind";
    // Arguments exist only once the converter has been called; for a file that fails earlier the
    // vector may be empty, and indexing it would be out of range.
    if (Script().calls > 0) {
      const std::string prefix = tmp.path() + "/" + kTempPrefix;
      // rfind(prefix, 0) == 0 is a starts-with test: argument 4 and argument 10, the JPEG output
      // (see the success test), must both lie in the watched directory under kTempPrefix.
      EXPECT_EQ(Script().arguments[4].rfind(prefix, 0), 0u) << Script().arguments[4];
      EXPECT_EQ(Script().arguments[10].rfind(prefix, 0), 0u) << Script().arguments[10];
      // The input copy must still exist when the converter runs, so the cleanup that empties the
      // directory may only happen after the call.
      EXPECT_TRUE(Script().inputExisted);
    }
    return hr;
  }

  std::string raw_;
};

TEST_F(RenderRoad, SuccessHandsOverTheBitmapAndRemovesBothFiles) {
  CapturedReports reports;
  platform::Bitmap bitmap;
  EXPECT_EQ(Extract(raw_, bitmap), kSOk);
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(bitmap.width, 96);
  EXPECT_EQ(bitmap.height, 64);
  const std::string& jpg = Script().arguments[10];
  EXPECT_EQ(jpg.substr(jpg.size() - 4), ".jpg");
}

// kSFalse is a positive code, so Extract treats it as success and returns kSOk instead of passing
// the code on.
TEST_F(RenderRoad, APositiveCodeFromTheComponentCountsAsSuccess) {
  Script().outcome.hr = kSFalse;
  platform::Bitmap bitmap;
  EXPECT_EQ(Extract(raw_, bitmap), kSOk);
  EXPECT_EQ(bitmap.width, 96);
}

TEST_F(RenderRoad, EveryFailureIsReportedOnceAndLeavesNoFile) {
  platform::ConversionOutcome noInterface;
  noInterface.hr = kENoInterface;
  noInterface.noInterface = true;
  platform::ConversionOutcome bare;
  // A code with no description and no error text, so the report falls back to a generic first line
  // and a text built from the code.
  bare.hr = static_cast<HResult>(0x80040201u);
  platform::ConversionOutcome described;
  described.hr = kEFail;
  described.description = "Magick says no";
  described.errorText = "because";
  platform::ConversionOutcome classMissing;
  classMissing.hr = static_cast<HResult>(0x80040154u);
  // The description gives only the first line; the expected report adds the system's text for the
  // code as its second line.
  classMissing.description = "ImageMagickObject";

  // One row per way out: the converter's outcome, whether it writes bytes to the JPEG, the
  // expected return and the single expected report. The return can keep the component's code, as
  // 0x80040201 does, while the report's code stays kEUnexpected.
  const struct {
    const char* name;
    platform::ConversionOutcome outcome;
    bool writeOutput;
    fixtures::Bytes output;
    HResult hr;
    Report report;
    // Defaults to false, so only the one row that needs it spells it out.
    bool removeOutput = false;
  } cases[] = {
      {"component out of reach",
       noInterface,
       false,
       {},
       kEUnexpected,
       {kEUnexpected, "Couldn't access ImageMagickObject"}},
      {"failure without description",
       bare,
       false,
       {},
       static_cast<HResult>(0x80040201u),
       {kEUnexpected, "ImageMagick conversion failed\nIDispatch error #1"}},
      {"failure with description and text",
       described,
       true,
       fixtures::ToBytes("partial"),
       kEFail,
       {kEUnexpected, "Magick says no\nbecause"}},
      {"failure with the system's text",
       classMissing,
       false,
       {},
       static_cast<HResult>(0x80040154u),
       {kEUnexpected, "ImageMagickObject\nClass not registered"}},
      // The JPEG's name is created empty, so a component that writes nothing leaves no picture.
      {"success without output",
       {},
       false,
       {},
       kInvalidPicture,
       {kInvalidPicture, "OLE Load picture failed"}},
      {"success that took its output away",
       {},
       false,
       {},
       kEUnexpected,
       {kEUnexpected, "Couldn't open Image File."},
       true},
      {"success with no picture",
       {},
       true,
       fixtures::ToBytes("not a picture"),
       kInvalidPicture,
       {kInvalidPicture, "OLE Load picture failed"}},
  };
  // Every row reuses the same raw file; the Script() fields are overwritten per row while its call
  // count keeps growing, which only matters to the calls > 0 check in Extract.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script().outcome = c.outcome;
    Script().writeOutput = c.writeOutput;
    Script().output = c.output;
    Script().removeOutput = c.removeOutput;
    // A fresh capture per row, so the one-element comparison below proves each failure is reported
    // exactly once.
    CapturedReports reports;
    platform::Bitmap bitmap;
    EXPECT_EQ(Extract(raw_, bitmap), c.hr);
    EXPECT_EQ(reports.reports, std::vector<Report>{c.report});
    // Whatever the failure, even after partial output was written, no bitmap is handed over.
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_TRUE(bitmap.rgb.empty());
  }
}

TEST_F(RenderRoad, AnUnsupportedFileNeverReachesTheComponent) {
  fixtures::TempFile unsupported(fixtures::ToBytes("neither TIFF nor anything else"), "raw");
  CapturedReports reports;
  platform::Bitmap bitmap;
  EXPECT_EQ(Extract(unsupported.path(), bitmap), kENotImpl);
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{kENotImpl, "Raw file format is not supported."}}));
  // Script() was reset in SetUp, so a count of 0 means this call never reached the converter.
  EXPECT_EQ(Script().calls, 0);
}

TEST_F(RenderRoad, AMissingFileFailsBeforeAnythingIsWritten) {
  CapturedReports reports;
  platform::Bitmap bitmap;
  // No raw file exists, so the call fails at opening; the temporary-directory check inside Extract
  // still runs.
  EXPECT_EQ(Extract("/nonexistent-vantrel/raw.nef", bitmap), kEUnexpected);
  EXPECT_EQ(reports.reports,
            (std::vector<Report>{{kEUnexpected, "Couldn't open raw image file."}}));
}

TEST_F(RenderRoad, RenderThumbnailClearsTheBitmapFirst) {
  testing::ScopedTmpDir tmp;
  Script().outcome.hr = kEFail;
  ParseState state;
  state.requestWidth = state.requestHeight = 32;
  std::strcpy(state.thumbPath, (tmp.path() + "/thumb").c_str());
  // The thumbnail is placed inside the watched directory, so the emptiness check afterwards shows
  // RenderThumbnail removes it even when conversion fails.
  ASSERT_TRUE(fixtures::WriteFileBytes(state.thumbPath, fixtures::MakeJpeg(8, 8)));
  CapturedReports reports;
  platform::Bitmap bitmap;
  bitmap.width = 5;
  // Stale width and pixel data that a failed render must not leave behind.
  bitmap.rgb = {9};
  EXPECT_EQ(RenderThumbnail(state, bitmap), kEFail);
  EXPECT_EQ(bitmap.width, 0);
  EXPECT_TRUE(bitmap.rgb.empty());
  EXPECT_TRUE(tmp.Entries().empty());
}

}  // namespace
}  // namespace vantrel
