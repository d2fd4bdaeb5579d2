// The thumbnail provider and what it stands on: the WIC JPEG decoder of the fitted road, the
// byte source over a COM stream, and RawThumbnailProvider as the shell drives it.
#include <gtest/gtest.h>

#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/jpeg_decode.h"
#include "platform/win32/stream_source.h"
#include "shellext/com/raw_thumbnail_provider.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/temp_file.h"
#include "tests/fixtures/tiff_builder.h"
#include "tests/win32/com_support.h"
#include "tests/win32/wic_image.h"
#include "tests/win32/win32_environment.h"

namespace vantrel::testing {
namespace {

// A picture whose left half is red and right half blue: the decode must keep the order of the
// channels and of the columns.
RgbImage LeftRedRightBlue(int width, int height) {
  // Starts all blue (0,0,255) and turns the left half red by setting channel 0 and clearing
  // channel 2. An odd width leaves the extra middle column blue.
  RgbImage image = RgbImage::Filled(width, height, 0, 0, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      image.At(x, y)[0] = 255;
      image.At(x, y)[2] = 0;
    }
  }
  return image;
}

// ---- The WIC JPEG decoder ----

TEST(WicJpegDecode, DecodesToRgbAtLeastAsLargeAsAsked) {
  ComApartment com;
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(LeftRedRightBlue(96, 64));
  ASSERT_FALSE(jpeg.empty());
  // A minimum of 0x0 accepts any size. The 1u << 20 pixel limit is far above 96 * 64, so only the
  // scaling is tested.
  for (const auto& [minWidth, minHeight] :
       {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {12, 8}, {40, 30}, {96, 64}}) {
    picture::Image image;
    std::string error;
    ASSERT_EQ(platform::DecodeJpegScaled(jpeg.data(), jpeg.size(), minWidth, minHeight, 1u << 20,
                                         image, error),
              platform::DecodeError::kOk)
        << error;
    // Without a reduced-scale decode (Wine) the picture comes whole; with one, the scale still
    // covers what was asked.
    EXPECT_GE(static_cast<std::uint32_t>(image.width), minWidth);
    EXPECT_GE(static_cast<std::uint32_t>(image.height), minHeight);
    EXPECT_LE(image.width, 96);
    ASSERT_EQ(image.rgb.size(), static_cast<std::size_t>(image.width) * image.height * 3);
    // Samples the middle row two pixels in from each edge, away from the colour boundary that JPEG
    // blurs. The thresholds allow for compression error.
    const std::uint8_t* left = &image.rgb[(image.height / 2 * image.width + 2) * 3];
    const std::uint8_t* right = &image.rgb[(image.height / 2 * image.width + image.width - 3) * 3];
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
  }
}

TEST(WicJpegDecode, RefusesWhatItCannotOrMayNotDecode) {
  ComApartment com;
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(LeftRedRightBlue(96, 64));
  const std::vector<std::uint8_t> text(300, 'x');
  struct Case {
    const char* what;
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t maxPixels;
    platform::DecodeError expected;
  };
  // 96 * 64 - 1 puts the limit one pixel below the picture, so the full-size decode must be
  // refused.
  const Case cases[] = {
      {"more pixels than allowed", jpeg.data(), jpeg.size(), 96 * 64 - 1,
       platform::DecodeError::kTooLarge},
      {"not a JPEG", text.data(), text.size(), 1u << 20, platform::DecodeError::kBadData},
      {"the first bytes of a JPEG only", jpeg.data(), 20, 1u << 20,
       platform::DecodeError::kBadData},
      {"nothing", jpeg.data(), 0, 1u << 20, platform::DecodeError::kBadData},
  };
  for (const Case& c : cases) {
    picture::Image image;
    // Preset so the test can show that a failure resets the width to 0.
    image.width = 5;
    std::string error;
    EXPECT_EQ(platform::DecodeJpegScaled(c.data, c.size, 0, 0, c.maxPixels, image, error),
              c.expected)
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(image.width, 0) << c.what;
    EXPECT_TRUE(image.rgb.empty()) << c.what;
  }
}

TEST(WicJpegDecode, WorksOnAThreadWithoutComAndLeavesItSo) {
  // Encoding needs COM, so the JPEG is made in an apartment of its own before the bare thread
  // starts.
  const std::vector<std::uint8_t> jpeg = [] {
    ComApartment com;
    return EncodeJpeg(LeftRedRightBlue(40, 30));
  }();
  RunOnNewThread([&] {
    picture::Image image;
    std::string error;
    EXPECT_EQ(platform::DecodeJpegScaled(jpeg.data(), jpeg.size(), 0, 0, 1u << 20, image, error),
              platform::DecodeError::kOk)
        << error;
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    // The decode must not leave the thread initialized for COM.
    EXPECT_FALSE(ThreadIsInApartment());
    // And inside the multithreaded apartment as well.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(platform::DecodeJpegScaled(jpeg.data(), jpeg.size(), 0, 0, 1u << 20, image, error),
              platform::DecodeError::kOk)
        << error;
    CoUninitialize();
  });
}

// ---- The byte source over a stream ----

// A stream over memory that can hide its size from Stat, give its bytes a few at a time, or
// shrink after its size was taken.
class TestStream final : public IStream {
 public:
  explicit TestStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool statFails = false;
  ULONG chunk = 0xFFFFFFFF;  // the most that one Read gives
  // Read sees at most shrinkTo bytes, while Stat and seeking from the end still report the full
  // size, like a file truncated after its size was taken.
  std::size_t shrinkTo = SIZE_MAX;
  // Starts at 1 for the owner on the stack. Tests compare it to check that the code under test
  // gives back every reference it took.
  ULONG references = 1;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
        IsEqualIID(riid, IID_ISequentialStream)) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  STDMETHODIMP_(ULONG) Release() override { return --references; }  // lives on the stack

  // Returns S_FALSE whenever fewer bytes than asked are given. For example, with chunk 3 and count
  // 10 it gives 3 bytes and S_FALSE.
  STDMETHODIMP Read(void* out, ULONG count, ULONG* read) override {
    const std::size_t size = std::min(bytes_.size(), shrinkTo);
    ULONG n = 0;
    if (position_ < size) {
      n = static_cast<ULONG>(std::min<std::uint64_t>({count, chunk, size - position_}));
      std::memcpy(out, bytes_.data() + position_, n);
      position_ += n;
    }
    if (read != nullptr) *read = n;
    return n == count ? S_OK : S_FALSE;
  }
  // STREAM_SEEK_END uses the full size and ignores shrinkTo. Seeking past the end is allowed; a
  // negative result gives STG_E_INVALIDFUNCTION.
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    const std::int64_t base = origin == STREAM_SEEK_SET ? 0
                              : origin == STREAM_SEEK_CUR
                                  ? static_cast<std::int64_t>(position_)
                                  : static_cast<std::int64_t>(bytes_.size());
    if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<std::uint64_t>(base + move.QuadPart);
    if (position != nullptr) position->QuadPart = position_;
    return S_OK;
  }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    // Forces the caller to find the size another way, such as by seeking to the end.
    if (statFails) return E_NOTIMPL;
    *stat = {};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

std::vector<std::uint8_t> Counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Byte i is (i * 7 + 3) mod 256, so neighbouring offsets hold different values and a copy from
  // the wrong offset fails the comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(StreamSource, ReadsWholeRangesInsideTheStreamOnly) {
  const std::vector<std::uint8_t> bytes = Counting(1000);
  struct Case {
    const char* what;
    bool statFails;
    ULONG chunk;
  };
  for (const Case& c : {Case{"Stat gives the size", false, 0xFFFFFFFF},
                        Case{"the size from seeking to the end", true, 0xFFFFFFFF},
                        Case{"three bytes per Read", false, 3}}) {
    SCOPED_TRACE(c.what);
    TestStream stream(bytes);
    stream.statFails = c.statFails;
    stream.chunk = c.chunk;
    {
      std::string error;
      const auto source = platform::OpenStreamSource(&stream, error);
      ASSERT_NE(source, nullptr) << error;
      EXPECT_EQ(stream.references, 2u) << "the source holds the stream";
      EXPECT_EQ(source->Size(), 1000u);
      std::uint8_t out[64];
      // Ends exactly at the last byte, which must succeed.
      ASSERT_TRUE(source->Read(990, out, 10));
      EXPECT_EQ(std::memcmp(out, bytes.data() + 990, 10), 0);
      ASSERT_TRUE(source->Read(5, out, 64));
      EXPECT_EQ(std::memcmp(out, bytes.data() + 5, 64), 0);
      // A zero-length read at the end is allowed, but one byte past it is not.
      EXPECT_TRUE(source->Read(1000, out, 0));
      EXPECT_FALSE(source->Read(990, out, 11)) << "one byte past the end";
      EXPECT_FALSE(source->Read(1001, out, 0));
      // offset + size would wrap past 2^64, and must be refused rather than wrap into range.
      EXPECT_FALSE(source->Read(~std::uint64_t{0} - 2, out, 8)) << "an offset that wraps";
    }
    EXPECT_EQ(stream.references, 1u) << "the source gave the stream back";
  }
}

TEST(StreamSource, FailsCleanlyOnAStreamThatShrinksOrHasNoSize) {
  TestStream stream(Counting(1000));
  std::string error;
  auto source = platform::OpenStreamSource(&stream, error);
  ASSERT_NE(source, nullptr);
  stream.shrinkTo = 500;
  std::uint8_t out[16];
  // After shrinking to 500: 495 + 10 crosses the new end and 600 lies beyond it, while 480 + 10 =
  // 490 still fits.
  EXPECT_FALSE(source->Read(495, out, 10));
  EXPECT_FALSE(source->Read(600, out, 10));
  EXPECT_TRUE(source->Read(480, out, 10));
  source.reset();

  // A null stream fails with an error and leaves the earlier stream's count alone.
  EXPECT_EQ(platform::OpenStreamSource(nullptr, error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(stream.references, 1u);
}

// ---- RawThumbnailProvider ----

HRESULT CreateProvider(REFIID riid, void** ppv) {
  Ref<IClassFactory> factory;
  // Goes through the exported DllGetClassObject, as the shell does; the factory is released when
  // the Ref goes out of scope.
  const HRESULT hr =
      DllGetClassObject(shell::kClsidRawThumbnailProvider, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, riid, ppv);
}

// Releases the reference at once and returns the raw pointer only for identity comparisons; it
// stays valid only while another reference holds the object.
IUnknown* Ask(IUnknown* object, REFIID riid) {
  IUnknown* answer = nullptr;
  EXPECT_EQ(object->QueryInterface(riid, reinterpret_cast<void**>(&answer)), S_OK);
  if (answer != nullptr) answer->Release();
  return answer;
}

TEST(RawThumbnailProvider, ClassObjectInterfaceMapAndCounts) {
  ComApartment com;
  // No object may be alive at the start.
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  Ref<IClassFactory> factory;
  ASSERT_EQ(
      DllGetClassObject(shell::kClsidRawThumbnailProvider, IID_IClassFactory, factory.OutVoid()),
      S_OK);
  Ref<IClassFactory> extractorFactory;
  ASSERT_EQ(GetFactory(extractorFactory.Out()), S_OK);
  // GetFactory's class object must be a different object from this class's.
  EXPECT_NE(factory.get(), extractorFactory.get()) << "a class object for each class";
  extractorFactory.Reset();

  Ref<IUnknown> outerless;
  // Any non-null outer must be refused; the factory pointer serves only as a non-null value.
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory.get());
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, outerless.OutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(outerless.get(), nullptr);
  Ref<IExtractImage> notServed;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IExtractImage, notServed.OutVoid()),
            E_NOINTERFACE);

  Ref<IUnknown> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
  factory.Reset();
  IUnknown* initialize = Ask(object.get(), IID_IInitializeWithStream);
  IUnknown* provider = Ask(object.get(), shell::kIidThumbnailProvider);
  // IInitializeWithStream shares the object's IUnknown pointer, while the provider interface is a
  // separate pointer. Asking any of them for IUnknown must give the same identity.
  EXPECT_EQ(initialize, object.get());
  EXPECT_NE(provider, initialize);
  for (IUnknown* from : {initialize, provider}) {
    EXPECT_EQ(Ask(from, IID_IUnknown), object.get());
    EXPECT_EQ(Ask(from, IID_IInitializeWithStream), initialize);
    EXPECT_EQ(Ask(from, shell::kIidThumbnailProvider), provider);
    for (const IID& other : {IID_IPersistFile, IID_IExtractImage, IID_IExtractImage2, IID_IDispatch,
                             IID_IPersistStream, IID_IMarshal, IID_IStream}) {
      // Preset to non-null so the test can show that a refusal clears the output.
      void* answer = reinterpret_cast<void*>(1);
      EXPECT_EQ(from->QueryInterface(other, &answer), E_NOINTERFACE);
      EXPECT_EQ(answer, nullptr);
    }
  }
  EXPECT_EQ(provider->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a living object";
  // Going from 1 to 2 and back to 1 across two different interfaces shows that they share one
  // count.
  EXPECT_EQ(provider->AddRef(), 2u);
  EXPECT_EQ(initialize->Release(), 1u);
  object.Reset();
  // After the last release the module may be unloaded again.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

class Provider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateProvider(IID_IInitializeWithStream, initialize_.OutVoid()), S_OK);
    ASSERT_EQ(initialize_->QueryInterface(shell::kIidThumbnailProvider, provider_.OutVoid()), S_OK);
  }

  // Initialize with `stream`, GetThumbnail(cx); the bitmap's size or the failure.
  HRESULT Thumbnail(IStream* stream, UINT cx, SIZE& size) {
    HRESULT hr = initialize_->Initialize(stream, STGM_READ);
    if (FAILED(hr)) return hr;
    // Both outputs are preset to other values, so the test shows that failure nulls the bitmap and
    // success sets WTSAT_RGB.
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    WTS_ALPHATYPE alpha = WTSAT_ARGB;
    hr = provider_->GetThumbnail(cx, &bitmap, &alpha);
    if (FAILED(hr)) {
      EXPECT_EQ(bitmap, nullptr);
      return hr;
    }
    EXPECT_EQ(alpha, WTSAT_RGB);
    DIBSECTION dib = {};
    // GetObjectW fills a full DIBSECTION only for a DIB section, whose bits can then be read
    // directly.
    EXPECT_EQ(GetObjectW(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBmih.biBitCount, 32);
    size = {dib.dsBm.bmWidth, dib.dsBm.bmHeight};
    const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
    // Rows at 32 bits per pixel have no padding, so width * height * 4 bytes cover the whole
    // image; they are copied before DeleteObject frees them.
    pixels_.assign(bits, bits + std::size_t(size.cx) * size.cy * 4);
    DeleteObject(bitmap);
    return hr;
  }

  // The pixel at (x, y) counted from the top left, as blue, green, red, alpha.
  const std::uint8_t* Pixel(const SIZE& size, int x, int y) const {
    // Indexes row y from the top, which is correct only for a top-down bitmap; the colour checks
    // in the tests depend on this.
    return pixels_.data() + (std::size_t(y) * size.cx + x) * 4;
  }

  void TearDown() override {
    provider_.Reset();
    initialize_.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }

  // Declared first, so it is destroyed last, after both interface Refs have been released.
  ComApartment com_;
  Ref<IInitializeWithStream> initialize_;
  Ref<IThumbnailProvider> provider_;
  std::vector<std::uint8_t> pixels_;  // of the last bitmap
};

// A preview whose top half is red and bottom half blue, under each orientation that the file
// names: the bitmap comes upright, its rows top to bottom, opaque.
TEST_F(Provider, TheBitmapIsUprightTopDownAndOpaque) {
  ComApartment com;
  // Blue throughout, then the top 32 rows are turned red.
  RgbImage preview = RgbImage::Filled(96, 64, 0, 0, 255);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 96; ++x) {
      preview.At(x, y)[0] = 255;
      preview.At(x, y)[2] = 0;
    }
  }
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(preview);
  struct Case {
    std::uint16_t orientation;
    LONG width, height;
    int redX, redY;    // a point that must be red
    int blueX, blueY;  // and one that must be blue
  };
  // At cx 48 the 96x64 preview becomes 48x32; orientations 6 and 8 swap it to 32x48. Each probe
  // point lies a few pixels from an edge, away from the colour boundary.
  const Case cases[] = {
      {1, 48, 32, 24, 2, 24, 29},  // red on top
      {3, 48, 32, 24, 29, 24, 2},  // turned half round: red at the bottom
      {6, 32, 48, 29, 24, 2, 24},  // turned a quarter clockwise: red on the right
      {8, 32, 48, 2, 24, 29, 24},  // a quarter anticlockwise: red on the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    TestStream stream(fixtures::NefWithSubIfdJpeg(fixtures::Endian::kLittle, jpeg, c.orientation));
    // A new object for each case, since an object takes only one stream.
    ASSERT_EQ(CreateProvider(IID_IInitializeWithStream, initialize_.OutVoid()), S_OK);
    ASSERT_EQ(initialize_->QueryInterface(shell::kIidThumbnailProvider, provider_.OutVoid()), S_OK);
    SIZE size = {};
    ASSERT_EQ(Thumbnail(&stream, 48, size), S_OK);
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, c.height);
    const std::uint8_t* red = Pixel(size, c.redX, c.redY);
    const std::uint8_t* blue = Pixel(size, c.blueX, c.blueY);
    EXPECT_GT(red[2], 200);
    EXPECT_LT(red[0], 60);
    EXPECT_LT(blue[2], 60);
    EXPECT_GT(blue[0], 200);
    // Every fourth byte is alpha and must be 0xFF.
    for (std::size_t i = 3; i < pixels_.size(); i += 4) ASSERT_EQ(pixels_[i], 0xFF) << i;
    provider_.Reset();
    initialize_.Reset();
    EXPECT_EQ(stream.references, 1u);
  }
}

TEST_F(Provider, KeepsItsFirstStreamOnlyAndGivesItBack) {
  TestStream first(Counting(100));
  TestStream second(Counting(100));
  // A null stream is refused without using up the object's one stream.
  EXPECT_EQ(initialize_->Initialize(nullptr, STGM_READ), E_POINTER);
  ASSERT_EQ(initialize_->Initialize(&first, STGM_READ), S_OK);
  EXPECT_EQ(first.references, 2u);
  // The second stream is refused and not kept, so its count stays at 1.
  EXPECT_EQ(initialize_->Initialize(&second, STGM_READ),
            HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
  EXPECT_EQ(second.references, 1u);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  // Counting bytes are no raw file, so the provider must fail while still holding the first
  // stream.
  EXPECT_HRESULT_FAILED(provider_->GetThumbnail(256, &bitmap, &alpha)) << "not a raw file";
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(first.references, 2u) << "a failed thumbnail keeps no more of the stream";
  initialize_.Reset();
  EXPECT_EQ(first.references, 2u) << "the object lives on through its other interface";
  provider_.Reset();
  EXPECT_EQ(first.references, 1u) << "the last release gives the stream back";
}

TEST_F(Provider, CallsOutOfOrderOrWithoutRoomFail) {
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  // E_UNEXPECTED before Initialize; null output pointers are refused first.
  EXPECT_EQ(provider_->GetThumbnail(256, &bitmap, &alpha), E_UNEXPECTED) << "no stream yet";
  EXPECT_EQ(provider_->GetThumbnail(256, nullptr, &alpha), E_POINTER);
  EXPECT_EQ(provider_->GetThumbnail(256, &bitmap, nullptr), E_POINTER);
  TestStream stream(Counting(100));
  ASSERT_EQ(initialize_->Initialize(&stream, STGM_READ), S_OK);
  // A size of 0 is refused even once a stream is present.
  EXPECT_EQ(provider_->GetThumbnail(0, &bitmap, &alpha), E_INVALIDARG);
  EXPECT_EQ(bitmap, nullptr);
  provider_.Reset();
  initialize_.Reset();
  EXPECT_EQ(stream.references, 1u);
}

// Cut and hostile files: a failing HRESULT, no bitmap, no GDI object left behind.
TEST_F(Provider, FilesWithoutAUsablePreviewFail) {
  ComApartment com;
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(LeftRedRightBlue(64, 48));
  fixtures::TiffBuilder loop(fixtures::Endian::kLittle);
  // Its next-IFD offset is 8, which chains back into the IFD list and makes the chain loop.
  loop.AddIfd().Ascii(fixtures::kMake, "NIKON CORPORATION").NextOffset(8);
  fixtures::TiffBuilder huge(fixtures::Endian::kBig);
  huge.AddIfd()
      .Ascii(fixtures::kMake, "Canon")
      .Long(fixtures::kJpegOffset, 0xFFFFFF00u)
      .Long(fixtures::kJpegLength, 0x7FFFFFFFu);
  fixtures::TiffBuilder cut(fixtures::Endian::kLittle);
  const std::uint32_t at = cut.AddBlob(jpeg);
  cut.AddIfd()
      .Ascii(fixtures::kMake, "NIKON CORPORATION")
      .Long(fixtures::kJpegOffset, at)
      .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(jpeg.size()));
  std::vector<std::uint8_t> cutBytes = cut.Build();
  // Drops as many bytes as half the JPEG's length from the end, so the recorded preview runs past
  // the end of the file.
  cutBytes.resize(cutBytes.size() - jpeg.size() / 2);
  fixtures::TiffBuilder notJpeg(fixtures::Endian::kLittle);
  const std::uint32_t noise = notJpeg.AddBlob(Counting(4000));
  notJpeg.AddIfd()
      .Ascii(fixtures::kMake, "NIKON CORPORATION")
      .Long(fixtures::kJpegOffset, noise)
      .Long(fixtures::kJpegLength, 4000);

  // A JPEG whose markers are whole but whose scan is no picture: the finder takes it, the
  // decoder refuses it.
  fixtures::TiffBuilder stub(fixtures::Endian::kLittle);
  const fixtures::Bytes stubJpeg = fixtures::JpegStub(160, 120);
  const std::uint32_t stubAt = stub.AddBlob(stubJpeg);
  stub.AddIfd()
      .Ascii(fixtures::kMake, "NIKON CORPORATION")
      .Long(fixtures::kJpegOffset, stubAt)
      .Long(fixtures::kJpegLength, static_cast<std::uint32_t>(stubJpeg.size()));

  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"empty", {}},
      {"text", std::vector<std::uint8_t>(300, 'x')},
      {"an IFD chain that loops", loop.Build()},
      {"a preview far past the end", huge.Build()},
      {"a preview cut off by the end of the file", cutBytes},
      {"a preview that is not a JPEG", notJpeg.Build()},
      {"a JPEG preview that does not decode", stub.Build()},
  };
  // The GDI object count before and after shows whether a failed request leaves a bitmap behind.
  const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (const auto& [what, bytes] : files) {
    TestStream stream(bytes);
    Ref<IInitializeWithStream> initialize;
    Ref<IThumbnailProvider> provider;
    ASSERT_EQ(CreateProvider(IID_IInitializeWithStream, initialize.OutVoid()), S_OK);
    ASSERT_EQ(initialize->QueryInterface(shell::kIidThumbnailProvider, provider.OutVoid()), S_OK);
    ASSERT_EQ(initialize->Initialize(&stream, STGM_READ), S_OK);
    for (UINT cx : {32u, 256u}) {
      // Preset to a non-null value so each failure must clear it.
      HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
      WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
      EXPECT_HRESULT_FAILED(provider->GetThumbnail(cx, &bitmap, &alpha)) << what;
      EXPECT_EQ(bitmap, nullptr) << what;
    }
    initialize.Reset();
    provider.Reset();
    EXPECT_EQ(stream.references, 1u) << what;
  }
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiBefore);
}

// The shared camera files with whole previews: upright, fitted inside the box, never larger
// than the preview chosen for it, whose aspect ratio it keeps.
struct SampleCase {
  const char* file;
  struct {
    UINT cx;
    LONG width;
    LONG height;
  } sizes[3];
};

// Expected sizes for each requested cx. When the preview is smaller than the box, the thumbnail
// keeps the preview's size, as in 120x160 at cx 1024.
const SampleCase kSamples[] = {
    {"canon-eos-r6-pruned.cr3", {{32, 32, 24}, {256, 256, 171}, {1024, 1024, 683}}},
    {"canon-eos-1ds-mk3-head.cr2", {{32, 32, 24}, {256, 256, 171}, {1024, 1024, 683}}},
    {"nikon-d500-dngconverter.dng", {{32, 32, 21}, {256, 256, 171}, {1024, 600, 400}}},
    {"sony-zv-e10-100k.arw", {{32, 24, 32}, {256, 120, 160}, {1024, 120, 160}}},
    {"pentax-k3ii-160k.pef", {{32, 32, 24}, {256, 256, 171}, {1024, 720, 480}}},
};

std::wstring SamplePath(const char* file) {
  // The directory comes from VANTREL_SAMPLES_DIR, defined at build time.
  return Wide(WindowsPath(std::string(VANTREL_SAMPLES_DIR) + "/" + file));
}

TEST_F(Provider, SharedSamplesWithWholePreviews) {
  for (const SampleCase& sample : kSamples) {
    for (const auto& [cx, width, height] : sample.sizes) {
      SCOPED_TRACE(std::string(sample.file) + " at " + std::to_string(cx));
      // A new object and stream for each request, as the shell makes them.
      Ref<IStream> stream;
      // Opens the existing file read-only; FALSE means it is never created.
      ASSERT_EQ(SHCreateStreamOnFileEx(SamplePath(sample.file).c_str(), STGM_READ,
                                       FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Out()),
                S_OK);
      ASSERT_EQ(CreateProvider(IID_IInitializeWithStream, initialize_.OutVoid()), S_OK);
      ASSERT_EQ(initialize_->QueryInterface(shell::kIidThumbnailProvider, provider_.OutVoid()),
                S_OK);
      SIZE size = {};
      ASSERT_EQ(Thumbnail(stream.get(), cx, size), S_OK);
      // Rounding of the short side may go either way.
      EXPECT_NEAR(size.cx, width, 1) << size.cx << "x" << size.cy;
      EXPECT_NEAR(size.cy, height, 1) << size.cx << "x" << size.cy;
      // The longer side must never exceed the requested cx.
      EXPECT_LE(std::max(size.cx, size.cy), static_cast<LONG>(cx));
    }
  }
}

TEST_F(Provider, AFileWithoutAPreviewFails) {
  Ref<IStream> stream;
  ASSERT_EQ(SHCreateStreamOnFileEx(SamplePath("gopro-hero8-black.gpr").c_str(), STGM_READ,
                                   FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Out()),
            S_OK);
  SIZE size = {};
  // This sample has no usable preview, so any failing HRESULT is accepted.
  EXPECT_HRESULT_FAILED(Thumbnail(stream.get(), 256, size));
}

}  // namespace
}  // namespace vantrel::testing
