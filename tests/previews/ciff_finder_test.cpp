#include <gtest/gtest.h>

#include "previews/find.h"
#include "tests/fixtures/ciff_builder.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/previews/finder_support.h"

namespace vantrel::previews {
namespace {

using fixtures::Bytes;
using fixtures::CiffHeap;
using fixtures::Endian;
using fixtures::JpegStub;
using testing::FindIn;

constexpr std::uint16_t kThumbnailTag = 0x2008;

// Canon's layout: the JPEG in the root heap, the camera in 0x300A / 0x2807, the image
// information in 0x300A, the thumbnail in a nested heap of its own.
Bytes CanonLike(Endian endian, std::int32_t rotation, const Bytes& jpeg, const Bytes& thumb) {
  CiffHeap camera;
  camera.Value(fixtures::kCiffMakeModel, fixtures::CiffMakeModel("Canon", "Canon EOS D60"));
  CiffHeap props;
  props.Value(fixtures::kCiffImageInfo, fixtures::CiffImageInfo(endian, 3072, 2048, rotation))
      .Heap(fixtures::kCiffCameraObject, camera);
  CiffHeap thumbHeap;
  thumbHeap.Value(kThumbnailTag, thumb);
  CiffHeap root;
  root.Value(fixtures::kCiffJpegImage, jpeg)
      .Heap(fixtures::kCiffImageProps, props)
      .Heap(fixtures::kCiffExifInfo, thumbHeap);
  return fixtures::MakeCiff(root, endian);
}

TEST(FindCiff, FindsThePreviewTheThumbnailAndTheCamera) {
  for (Endian endian : {Endian::kLittle, Endian::kBig}) {
    const Bytes jpeg = JpegStub(1536, 1024), thumb = JpegStub(160, 120);
    const FindResult found = FindIn(CanonLike(endian, 0, jpeg, thumb));
    EXPECT_EQ(found.error, FindError::kOk);
    const Description& d = found.description;
    EXPECT_EQ(d.container, Container::kCiff);
    EXPECT_EQ(d.make, "Canon");
    EXPECT_EQ(d.model, "Canon EOS D60");
    EXPECT_EQ(d.orientation, 1);
    ASSERT_EQ(d.previews.size(), 2u);
    EXPECT_EQ(d.previews[0].where, "CIFF 0x2007");
    EXPECT_EQ(d.previews[0].offset, fixtures::kCiffHeaderLength);  // the root heap's first value
    EXPECT_EQ(d.previews[0].length, jpeg.size());
    EXPECT_EQ(d.previews[0].width, 1536u);
    EXPECT_EQ(d.previews[1].where, "CIFF 0x2008");
    EXPECT_EQ(d.previews[1].width, 160u);
    EXPECT_EQ(d.previews[1].height, 120u);
    EXPECT_EQ(ChoosePreview(d, {256, 256}), 0);
    EXPECT_EQ(ChoosePreview(d, {128, 128}), 1);
  }
}

// The rotation that turns the picture upright, clockwise, as the EXIF orientation.
TEST(FindCiff, RotationBecomesTheOrientation) {
  const struct {
    std::int32_t degrees;
    int orientation;
  } cases[] = {{0, 1}, {90, 6}, {180, 3}, {270, 8}, {-90, 8}, {450, 6}, {45, 1}, {-1, 1}};
  for (const auto& c : cases) {
    const FindResult found = FindIn(CanonLike(Endian::kLittle, c.degrees, JpegStub(300, 200), {}));
    EXPECT_EQ(found.description.orientation, c.orientation) << c.degrees;
  }
}

TEST(FindCiff, RecordsThatAreNotPreviews) {
  const Bytes jpeg = JpegStub(640, 480);
  struct Case {
    const char* name;
    CiffHeap root;
    FindError error;
    int cut;
  };
  std::vector<Case> cases;
  {
    CiffHeap root;
    root.Value(0x2005, jpeg);  // the raw data record, whatever it holds
    cases.push_back({"other tags", root, FindError::kNoPreview, 0});
  }
  {
    CiffHeap root;
    root.Value(0x6007, jpeg);  // the same kind, kept in the record itself
    cases.push_back({"values kept in the record", root, FindError::kNoPreview, 0});
  }
  {
    CiffHeap root;
    root.Value(fixtures::kCiffJpegImage, fixtures::ToBytes("<Dummy JpgFromRaw image data>"));
    cases.push_back({"a preview cut down to a few bytes", root, FindError::kPreviewCut, 1});
  }
  {
    CiffHeap root;
    root.Raw(fixtures::kCiffJpegImage, 100000, 0);
    cases.push_back({"a preview past the end of the file", root, FindError::kPreviewCut, 1});
  }
  {
    CiffHeap root;
    root.Value(0x0001, jpeg)
        .Raw(fixtures::kCiffJpegImage, static_cast<std::uint32_t>(jpeg.size() + 30), 0);
    cases.push_back(
        {"a preview that runs into its heap's directory", root, FindError::kPreviewCut, 1});
  }
  {
    CiffHeap root;
    root.Value(0x2017, jpeg);  // another record of the same kind
    cases.push_back({"a tag that differs in its low byte", root, FindError::kNoPreview, 0});
  }
  for (const Case& c : cases) {
    const FindResult found = FindIn(fixtures::MakeCiff(c.root));
    EXPECT_EQ(found.description.container, Container::kCiff) << c.name;
    EXPECT_EQ(found.error, c.error) << c.name;
    EXPECT_EQ(found.description.cutPreviews, c.cut) << c.name;
  }
}

// Heaps that contain themselves and chains deeper than Canon ever writes: the walk ends, and
// soon.
TEST(FindCiff, HeapWalksAreBounded) {
  const Bytes jpeg = JpegStub(640, 480);
  struct Case {
    const char* name;
    CiffHeap root;
    std::size_t previews;
  };
  std::vector<Case> cases;
  {
    CiffHeap root;
    root.Itself(fixtures::kCiffImageProps).Value(fixtures::kCiffJpegImage, jpeg);
    cases.push_back({"a heap inside itself", root, 1});
  }
  {
    CiffHeap heap;
    heap.Value(fixtures::kCiffJpegImage, jpeg);
    for (int i = 0; i < 20; ++i) {
      CiffHeap outer;
      outer.Heap(fixtures::kCiffImageProps, heap);
      heap = outer;
    }
    cases.push_back({"twenty levels deep", heap, 0});
  }
  for (const Case& c : cases) {
    const Bytes file = fixtures::MakeCiff(c.root);
    MemorySource memory(file.data(), file.size());
    CountingSource counting(memory);
    const FindResult found = FindPreviews(counting);
    EXPECT_EQ(found.description.previews.size(), c.previews) << c.name;
    EXPECT_LT(counting.reads(), 40000u) << c.name;
  }
}

TEST(FindCiff, ManyRecordsNamingTheSameHeap) {
  // A child heap, then 3000 records of the root that all point at it, each of which points
  // at nothing more: the walk still visits a bounded number of heaps.
  const Bytes jpeg = JpegStub(640, 480);
  CiffHeap child;
  child.Value(fixtures::kCiffJpegImage, jpeg);
  for (int i = 0; i < 50; ++i) child.Raw(fixtures::kCiffImageProps, 0, 0);
  const Bytes childBytes = child.Build(Endian::kLittle);
  CiffHeap root;
  root.Value(0x0001, childBytes);
  for (int i = 0; i < 3000; ++i) {
    root.Raw(fixtures::kCiffImageProps, static_cast<std::uint32_t>(childBytes.size()), 0);
  }
  const Bytes file = fixtures::MakeCiff(root);
  MemorySource memory(file.data(), file.size());
  CountingSource counting(memory);
  const FindResult found = FindPreviews(counting);
  EXPECT_EQ(found.description.previews.size(), 1u);
  EXPECT_LT(counting.reads(), 40000u);
}

TEST(FindCiff, RealFile) {
  const FindResult found = FindIn(testing::SampleBytes("canon-eos300d.crw"));
  const Description& d = found.description;
  EXPECT_EQ(d.container, Container::kCiff);
  EXPECT_EQ(d.make, "Canon");
  EXPECT_EQ(d.model, "Canon EOS DIGITAL REBEL");
  EXPECT_EQ(d.orientation, 1);
  // Its JPEG was cut down to a few bytes of text by the file's publisher.
  EXPECT_TRUE(d.previews.empty());
  EXPECT_EQ(d.cutPreviews, 1);
  EXPECT_EQ(found.error, FindError::kPreviewCut);
}

}  // namespace
}  // namespace vantrel::previews
