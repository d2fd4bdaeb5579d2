// `vantrel thumbnail` on Windows: the fitted road decoded by the Windows Imaging Component and
// written as a PNG through its encoder, with no ImageMagick component on the machine.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/temp_file.h"
#include "tests/support/run_vantrel.h"
#include "tests/win32/com_support.h"
#include "tests/win32/wic_image.h"
#include "tests/win32/win32_environment.h"

namespace vantrel::testing {
namespace {

TEST(CliThumbnail, TheFittedRoadWritesAnUprightPng) {
  FakeMagickUnregistered noImageMagick;
  struct Case {
    const char* file;
    const char* size;
    int width, height;
  };
  const Case cases[] = {
      {"canon-eos-r6-pruned.cr3", "256", 256, 171},
      {"sony-zv-e10-100k.arw", "256", 120, 160},  // turned upright, never enlarged
      {"pentax-k3ii-160k.pef", "1024", 720, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string raw = WindowsPath(std::string(VANTREL_SAMPLES_DIR) + "/" + c.file);
    fixtures::TempPath out("thumbnail.png");
    const CliOutcome outcome = RunVantrel({"thumbnail", "-s", c.size, raw, out.path()});
    ASSERT_EQ(outcome.exit, 0) << outcome.err;
    const fixtures::Bytes png = fixtures::ReadFileBytes(out.path());
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    ComApartment com;
    RgbImage image;
    ASSERT_TRUE(DecodeImage(png, image));
    EXPECT_NEAR(image.width, c.width, 1);
    EXPECT_NEAR(image.height, c.height, 1);
  }

  // A file without a preview: a failure, and no OUT.
  fixtures::TempPath out("none.png");
  const CliOutcome outcome = RunVantrel(
      {"thumbnail", "-s", "256",
       WindowsPath(std::string(VANTREL_SAMPLES_DIR) + "/gopro-hero8-black.gpr"), out.path()});
  EXPECT_EQ(outcome.exit, 1);
  EXPECT_FALSE(fixtures::FileExists(out.path()));
}

}  // namespace
}  // namespace vantrel::testing
