// JPEG decoding with the Windows Imaging Component. Where the JPEG frame offers a reduced-scale
// decode (IWICBitmapSourceTransform, on Windows) the picture is decoded at the smallest scale
// that still covers the wanted size; elsewhere (Wine has none) it is decoded whole.
#include "platform/jpeg_decode.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "picture/jpeg_scan.h"
#include "platform/win32/com_scope.h"
#include "platform/win32/guid.h"

namespace vantrel::platform {
namespace {

// The reduced-scale interface of a decoder's frame. The toolchain's headers do not declare it.
struct IWICBitmapSourceTransformDecl : public IUnknown {
  // Calls go through vtable slots, so these methods must stay in the interface's order after
  // IUnknown's three; reordering them would call the wrong method.
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                               WICPixelFormatGUID* format,
                                               WICBitmapTransformOptions transform, UINT stride,
                                               UINT bufferSize, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL* supported) = 0;
};
constexpr IID kIidBitmapSourceTransform = GuidFromText("{3B16811B-6A43-4EC9-B713-3D5A0C13B940}");

// Owns one COM reference and releases it when destroyed; copying is deleted so one reference is
// never released twice. Out and OutVoid expose the pointer's slot to creating calls and should
// only be used while it is empty.
template <typename T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (object_ != nullptr) object_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T** Out() { return &object_; }
  void** OutVoid() { return reinterpret_cast<void**>(&object_); }
  T* operator->() const { return object_; }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

// Formats `what` with the HRESULT in hex into `error` and returns `kind`, so a caller can fail in
// one statement.
DecodeError Fail(std::string& error, DecodeError kind, const char* what, HRESULT hr) {
  char text[128];
  std::snprintf(text, sizeof text, "%s (0x%08lX)", what, static_cast<unsigned long>(hr));
  error = text;
  return kind;
}

// Room for `width` x `height` RGB pixels in `out`, refused above `maxPixels` or what one WIC
// copy can take.
DecodeError Allocate(UINT width, UINT height, std::uint64_t maxPixels, picture::Image& out,
                     std::string& error) {
  // The 64-bit product cannot overflow for any two UINTs. The second limit exists because WIC's
  // CopyPixels takes its buffer size as a UINT: 40000 x 40000 pixels need 4.8e9 bytes, more than
  // UINT_MAX, so that picture is kTooLarge even when maxPixels allows it.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0) return Fail(error, DecodeError::kBadData, "the JPEG has no pixels", E_FAIL);
  if (pixels > maxPixels || pixels * 3 > UINT_MAX) {
    error = "the JPEG is " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels, more than is decoded";
    return DecodeError::kTooLarge;
  }
  try {
    // The buffer is zero-filled; allocation failure becomes kNoMemory instead of escaping.
    out.rgb.assign(static_cast<std::size_t>(pixels) * 3, 0);
  } catch (const std::bad_alloc&) {
    return Fail(error, DecodeError::kNoMemory, "out of memory", E_OUTOFMEMORY);
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  return DecodeError::kOk;
}

// The smallest of the JPEG scales 1/8, 1/4, 1/2 and 1 whose picture covers the wanted size.
void WantedSize(UINT width, UINT height, std::uint32_t minWidth, std::uint32_t minHeight,
                UINT& scaledWidth, UINT& scaledHeight) {
  // Ceiling division keeps every source pixel covered. For a 1000 x 750 picture with a 200 x 150
  // minimum, 1/8 gives 125 x 94, which is too small, and 1/4 gives 250 x 188, which is returned.
  // When no reduced scale covers the minimum, the loop ends at 1, the full size.
  for (UINT denominator : {8u, 4u, 2u, 1u}) {
    scaledWidth = (width + denominator - 1) / denominator;
    scaledHeight = (height + denominator - 1) / denominator;
    if (scaledWidth >= minWidth && scaledHeight >= minHeight) return;
  }
}

// The reduced-scale decode. kOk with `done` false when the frame cannot do it (the caller then
// decodes the whole picture).
DecodeError DecodeReduced(IWICBitmapFrameDecode* frame, UINT width, UINT height,
                          std::uint32_t minWidth, std::uint32_t minHeight, std::uint64_t maxPixels,
                          picture::Image& out, std::string& error, bool& done) {
  done = false;
  Held<IWICBitmapSourceTransformDecl> transform;
  if (FAILED(frame->QueryInterface(kIidBitmapSourceTransform, transform.OutVoid())) ||
      transform.get() == nullptr) {
    return DecodeError::kOk;
  }
  UINT scaledWidth = width;
  UINT scaledHeight = height;
  WantedSize(width, height, minWidth, minHeight, scaledWidth, scaledHeight);
  // Full size is wanted, so the whole-picture decode does the work.
  if (scaledWidth == width && scaledHeight == height) return DecodeError::kOk;
  UINT closestWidth = scaledWidth;
  UINT closestHeight = scaledHeight;
  // The decoder may round to a size it supports; that size is used only when it still covers the
  // minimum and does not exceed the frame, otherwise the caller falls back.
  if (FAILED(transform->GetClosestSize(&closestWidth, &closestHeight)) || closestWidth == 0 ||
      closestHeight == 0 || closestWidth < minWidth || closestHeight < minHeight ||
      closestWidth > width || closestHeight > height) {
    return DecodeError::kOk;
  }
  // Only 8-bit gray and 24-bit BGR can be turned into RGB here; any other closest format falls
  // back to the whole-picture path.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(transform->GetClosestPixelFormat(&format))) return DecodeError::kOk;
  const bool gray = IsEqualGUID(format, GUID_WICPixelFormat8bppGray);
  if (!gray && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) return DecodeError::kOk;

  // Too large or out of memory is a real failure and is returned, not turned into a fallback.
  const DecodeError allocated = Allocate(closestWidth, closestHeight, maxPixels, out, error);
  if (allocated != DecodeError::kOk) return allocated;
  const UINT stride = closestWidth * (gray ? 1 : 3);
  const UINT bytes = stride * closestHeight;
  // Gray samples land in the last third of the buffer and are spread out in place.
  BYTE* target = out.rgb.data() + (gray ? out.rgb.size() - bytes : 0);
  const HRESULT hr = transform->CopyPixels(nullptr, closestWidth, closestHeight, &format,
                                           WICBitmapTransformRotate0, stride, bytes, target);
  if (FAILED(hr)) return Fail(error, DecodeError::kBadData, "cannot decode the JPEG", hr);
  const std::size_t pixels = std::size_t{closestWidth} * closestHeight;
  // Expanding forward is safe. With n pixels, sample i sits at 2n + i and is read before its
  // writes to 3i..3i+2, which stay at or below 2n + i. For n = 4, sample 3 at 11 fills 9..11.
  if (gray) {
    for (std::size_t i = 0; i < pixels; ++i) {
      const BYTE value = target[i];
      out.rgb[i * 3] = out.rgb[i * 3 + 1] = out.rgb[i * 3 + 2] = value;
    }
  } else {
    // WIC delivered BGR; swapping the first and third byte of each pixel gives RGB.
    for (std::size_t i = 0; i < pixels; ++i) std::swap(out.rgb[i * 3], out.rgb[i * 3 + 2]);
  }
  done = true;
  return DecodeError::kOk;
}

DecodeError Decode(const std::uint8_t* data, std::size_t size, std::uint32_t minWidth,
                   std::uint32_t minHeight, std::uint64_t maxPixels, picture::Image& out,
                   std::string& error) {
  if (data == nullptr || size == 0) {
    return Fail(error, DecodeError::kBadData, "no JPEG data", E_INVALIDARG);
  }
  // The memory stream takes its length as a DWORD.
  if (size > UINT_MAX) return Fail(error, DecodeError::kTooLarge, "the JPEG is too long", E_FAIL);
  // The imaging component fills what it cannot decode (with gray) instead of failing: damaged
  // or cut data is refused before it becomes a picture.
  std::string why;
  if (picture::CheckJpegScan(data, size, why) == picture::JpegScan::kDamaged) {
    error = "damaged JPEG data: " + why;
    return DecodeError::kBadData;
  }
  Held<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, factory.OutVoid());
  if (FAILED(hr)) {
    return Fail(error, DecodeError::kBadData, "the imaging component is not available", hr);
  }
  Held<IWICStream> stream;
  // The stream reads the caller's buffer in place; the buffer must outlive every Held object here,
  // which are all released before Decode returns.
  if (FAILED(hr = factory->CreateStream(stream.Out())) ||
      FAILED(hr =
                 stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)))) {
    return Fail(error, DecodeError::kNoMemory, "cannot read the JPEG from memory", hr);
  }
  Held<IWICBitmapDecoder> decoder;
  Held<IWICBitmapFrameDecode> frame;
  if (FAILED(hr = factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.Out())) ||
      FAILED(hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(hr = decoder->GetFrame(0, frame.Out()))) {
    return Fail(error, DecodeError::kBadData, "not a JPEG the decoder reads", hr);
  }
  UINT width = 0;
  UINT height = 0;
  if (FAILED(hr = frame->GetSize(&width, &height))) {
    return Fail(error, DecodeError::kBadData, "not a JPEG the decoder reads", hr);
  }

  bool done = false;
  const DecodeError reduced =
      DecodeReduced(frame.get(), width, height, minWidth, minHeight, maxPixels, out, error, done);
  // A failure of the reduced path is final; kOk with `done` false continues to the whole-picture
  // decode.
  if (reduced != DecodeError::kOk || done) return reduced;

  const DecodeError allocated = Allocate(width, height, maxPixels, out, error);
  if (allocated != DecodeError::kOk) return allocated;
  Held<IWICFormatConverter> converter;
  // Converting to 24-bit RGB means the whole-picture path needs no byte swap; rows are width x 3
  // bytes with no padding, matching out.rgb.
  if (FAILED(hr = factory->CreateFormatConverter(converter.Out())) ||
      FAILED(hr = converter->Initialize(frame.get(), GUID_WICPixelFormat24bppRGB,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
    return Fail(error, DecodeError::kBadData, "cannot convert the JPEG's pixels", hr);
  }
  if (FAILED(hr = converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(out.rgb.size()),
                                        out.rgb.data()))) {
    return Fail(error, DecodeError::kBadData, "cannot decode the JPEG", hr);
  }
  return DecodeError::kOk;
}

}  // namespace

DecodeError DecodeJpegScaled(const std::uint8_t* data, std::size_t size, std::uint32_t minWidth,
                             std::uint32_t minHeight, std::uint64_t maxPixels, picture::Image& out,
                             std::string& error) {
  // Clearing the output before the call and again on failure means a caller never sees a partly
  // filled picture.
  out = picture::Image{};
  error.clear();
  // Balanced here when the caller's thread had no COM yet; a thread already in an apartment of
  // either kind keeps it.
  ComScope com;
  const DecodeError result = Decode(data, size, minWidth, minHeight, maxPixels, out, error);
  if (result != DecodeError::kOk) out = picture::Image{};
  return result;
}

}  // namespace vantrel::platform
