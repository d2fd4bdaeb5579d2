// The check of a JPEG's coded data that stands before decoders which fill what they cannot
// decode instead of failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/jpeg_scan.h"
#include "platform/file_source.h"
#include "previews/find.h"
#include "tests/fixtures/jpeg_maker.h"
#include "tests/fixtures/jpeg_stub.h"

namespace vantrel::picture {
namespace {

// Runs the check and holds it to its contract: a reason is written into `why` exactly when the
// result is kDamaged, and it stays empty for kWhole and kUnchecked.
JpegScan Check(const fixtures::Bytes& jpeg) {
  std::string why;
  const JpegScan result = CheckJpegScan(jpeg.data(), jpeg.size(), why);
  EXPECT_EQ(result == JpegScan::kDamaged, !why.empty()) << why;
  return result;
}

TEST(JpegScan, WholePicturesPass) {
  EXPECT_EQ(Check(fixtures::MakeJpeg(97, 61)), JpegScan::kWhole);
  EXPECT_EQ(Check(fixtures::MakeJpeg(8, 8, 100)), JpegScan::kWhole);
  EXPECT_EQ(Check(fixtures::MakePhotoJpeg(640, 424)), JpegScan::kWhole);  // 4:2:2
}

// Every whole JPEG preview of the shared camera files: restart intervals, subsampling and
// tables as cameras write them.
TEST(JpegScan, CameraPreviewsPass) {
  int checked = 0;
  for (const char* name :
       {"canon-eos-r6-pruned.cr3", "canon-eos-1ds-mk3-head.cr2", "nikon-d500-dngconverter.dng",
        "sony-zv-e10-100k.arw", "pentax-k3ii-160k.pef", "fujifilm-s5pro.raf"}) {
    std::string error;
    const auto source =
        platform::OpenFileSource((std::string(VANTREL_SAMPLES_DIR) + "/" + name).c_str(), error);
    ASSERT_NE(source, nullptr) << name << ": " << error;
    const previews::FindResult found = previews::FindPreviews(*source);
    for (const previews::Preview& preview : found.description.previews) {
      if (preview.encoding != previews::Encoding::kJpeg) continue;
      fixtures::Bytes bytes(preview.length);
      ASSERT_TRUE(source->Read(preview.offset, bytes.data(), bytes.size()));
      EXPECT_EQ(Check(bytes), JpegScan::kWhole) << name << " " << preview.where;
      ++checked;
    }
  }
  // Six files must yield at least ten JPEG previews between them, so a change in FindPreviews that
  // drops most of them fails here instead of passing on too few checks.
  EXPECT_GE(checked, 10);
}

TEST(JpegScan, DamagedPicturesAreFound) {
  const fixtures::Bytes jpeg = fixtures::MakePhotoJpeg(320, 240);
  std::size_t scan = 0;  // the first byte after the scan header
  // Starts past the two start-of-image bytes and stops before the two length bytes would run off
  // the end.
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      // The segment length is big-endian and counts its own two bytes, so the coded data starts at
      // the marker plus 2 plus that length: a marker at 600 with length 12 puts `scan` at 614.
      scan = i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
      break;
    }
  }
  // Zero means no start-of-scan marker was found, and every case below would then be measured from
  // the wrong place.
  ASSERT_GT(scan, 0u);
  const auto cut = [&](std::size_t length) {
    return fixtures::Bytes(jpeg.begin(), jpeg.begin() + length);
  };
  fixtures::Bytes endedEarly = jpeg;  // an end-of-image marker in the middle of the data
  // The midpoint between the start of the coded data and the end of the file, so the inserted
  // end-of-image marker lands inside the entropy-coded bytes.
  endedEarly[(scan + jpeg.size()) / 2] = 0xFF;
  endedEarly[(scan + jpeg.size()) / 2 + 1] = 0xD9;
  fixtures::Bytes noTables = jpeg;  // the Huffman tables' marker made a comment
  for (std::size_t i = 2; i < scan; ++i) {
    // Rewriting the second byte as 0xFE turns each define-Huffman-table segment into a comment
    // segment of the same length, so the headers still parse but no table is defined.
    if (noTables[i] == 0xFF && noTables[i + 1] == 0xC4) noTables[i + 1] = 0xFE;
  }
  struct Case {
    const char* what;
    fixtures::Bytes bytes;
  };
  const Case cases[] = {
      {"cut in the middle of the data", cut((scan + jpeg.size()) / 2)},
      {"cut a few bytes into the data", cut(scan + 8)},
      {"cut before the scan", cut(scan - 3)},
      {"ended early", endedEarly},
      {"no Huffman tables", noTables},
      {"a stub whose markers are whole", fixtures::JpegStub(160, 120)},
      {"no start of image", fixtures::Bytes(jpeg.begin() + 2, jpeg.end())},
      {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.bytes), JpegScan::kDamaged) << c.what;
}

// Altered bytes and lengths never lead the walk outside the data (the sanitizers watch) nor
// into a loop.
TEST(JpegScan, AlteredPicturesStayInsideTheData) {
  const fixtures::Bytes jpeg = fixtures::MakeJpeg(40, 24);
  std::uint32_t state = 12345;
  // A linear congruential generator with a fixed seed, so every run alters the same bytes and any
  // failure repeats.
  const auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    fixtures::Bytes altered = jpeg;
    // Each copy gets one to four overwritten bytes, each taking bits 16 to 23 of the next value.
    for (int changes = 1 + next() % 4; changes > 0; --changes) {
      altered[next() % altered.size()] = static_cast<std::uint8_t>(next() >> 16);
    }
    // The copy is then cut to between 1 byte and its full size, and shrink_to_fit asks for the
    // allocation to end where the data ends.
    altered.resize(1 + next() % altered.size());
    altered.shrink_to_fit();
    std::string why;
    const JpegScan result = CheckJpegScan(altered.data(), altered.size(), why);
    // Only that the call returns a valid value is checked; which value a given alteration earns is
    // not.
    EXPECT_TRUE(result == JpegScan::kWhole || result == JpegScan::kDamaged ||
                result == JpegScan::kUnchecked);
  }
}

TEST(JpegScan, OtherCodingsAreLeftToTheDecoder) {
  fixtures::Bytes progressive = fixtures::MakeJpeg(64, 48);
  for (std::size_t i = 2; i + 1 < progressive.size(); ++i) {
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xC0) {
      // Turning 0xC0 into 0xC2 relabels the baseline frame header as progressive and leaves every
      // other byte as it was, so the check must decline to judge the data rather than call it
      // whole or damaged.
      progressive[i + 1] = 0xC2;
      break;
    }
  }
  EXPECT_EQ(Check(progressive), JpegScan::kUnchecked);
}

}  // namespace
}  // namespace vantrel::picture
