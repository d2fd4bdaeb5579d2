// The real camera files of the TIFF-based, MRW and RAF kinds: the previews that the finder
// offers (only whole ones; those that their publisher cut down are not), the one chosen for
// a 256 x 256 box, and the orientation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_source.h"
#include "previews/find.h"
#include "tests/previews/finder_support.h"

namespace vantrel::previews {
namespace {

using testing::Summary;

TEST(TiffSamples, PreviewsChoiceAndOrientation) {
  const std::filesystem::path folder = VANTREL_SAMPLES_DIR;
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no samples at " << folder;
  const struct {
    const char* file;
    Container container;
    const char* model;
    FindError error;
    int orientation;
    const char* previews;
    int chosen;  // for a box of 256
  } cases[] = {
      {"canon-eos-1ds-mk3-head.cr2", Container::kTiff, "Canon EOS-1Ds Mark III", FindError::kOk, 1,
       "2784x1856 jpeg IFD0, 160x120 jpeg IFD1", 0},
      // Never the raw image of SubIFD0 or the reduced raw data of SubIFD2.
      {"nikon-d500-dngconverter.dng", Container::kTiff, "NIKON D500", FindError::kOk, 1,
       "256x171 jpeg IFD0, 600x400 jpeg SubIFD1", 0},
      // IFD0's large preview runs past the end of the file.
      {"sony-zv-e10-100k.arw", Container::kTiff, "ZV-E10", FindError::kOk, 6, "160x120 jpeg IFD1",
       0},
      // IFD2's full-size JPEG lies past the end of the file.
      {"pentax-k3ii-160k.pef", Container::kTiff, "PENTAX K-3 II", FindError::kOk, 1,
       "720x480 jpeg maker note, 160x120 jpeg IFD1", 0},
      {"gopro-hero8-black.gpr", Container::kTiff, "HERO8 Black", FindError::kNoPreview, 2, "", -1},
      {"panasonic-lx3.rw2", Container::kTiff, "DMC-LX3", FindError::kOk, 1, "8x8 jpeg RW2 JPEG", 0},
      {"canon-eos350d-converted.dng", Container::kTiff, "Canon EOS 350D DIGITAL", FindError::kOk, 1,
       "8x8 rgb8 IFD0", 0},
      {"fujifilm-s5pro.raf", Container::kRaf, "FinePix S5Pro", FindError::kOk, 1,
       "8x8 jpeg RAF JPEG", 0},
      // Previews cut down to a few bytes by the publisher.
      {"nikon-d70.nef", Container::kTiff, "NIKON D70", FindError::kPreviewCut, 1, "", -1},
      {"canon-eos350d.cr2", Container::kTiff, "Canon EOS 350D DIGITAL", FindError::kPreviewCut, 1,
       "", -1},
      {"minolta-dimage-a2.mrw", Container::kMrm, "DiMAGE A2", FindError::kPreviewCut, 1, "", -1},
      // Only 1 x 1 placeholders.
      {"leaf-credo40.iiq", Container::kTiff, "Credo 40", FindError::kNoPreview, 1, "", -1},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto source = platform::OpenFileSource((folder / c.file).string().c_str(), error);
    ASSERT_NE(source, nullptr) << c.file << ": " << error;
    const FindResult r = FindPreviews(*source);
    EXPECT_EQ(r.error, c.error) << c.file;
    EXPECT_EQ(r.description.container, c.container) << c.file;
    EXPECT_EQ(r.description.model, c.model) << c.file;
    EXPECT_EQ(r.description.orientation, c.orientation) << c.file;
    EXPECT_EQ(Summary(r.description), c.previews) << c.file;
    EXPECT_EQ(ChoosePreview(r.description, {256, 256}), c.chosen) << c.file;
  }
}

}  // namespace
}  // namespace vantrel::previews
