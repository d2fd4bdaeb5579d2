/*
 * Encodes 8-bit RGB pixels as PNG or JPEG bytes with the Windows Imaging Component. The pixels are
 * repacked as padded BGR rows, written through an encoder into a stream backed by an HGLOBAL, and
 * copied out into `bytes`. EncodeWithWic brackets the work with COM initialisation, and
 * WriteWholeFile puts the result on disk.
 */
#include "platform/win32/wic_encode.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>

namespace vantrel::platform {
namespace {

// Owns one COM reference and releases it at scope end, after everything declared below it, in
// reverse order.
template <typename T>
class Held {
 public:
  ~Held() {
    if (object_ != nullptr) object_->Release();
  }
  // Overloading & lets `&held` be passed directly to calls that return an interface pointer; it
  // should be used only while the slot is still empty.
  T** operator&() { return &object_; }
  T* operator->() const { return object_; }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

bool Fail(std::string& error, const char* what, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (0x%08lX)", what, static_cast<unsigned long>(hr));
  error = text;
  return false;
}

bool Encode(const std::uint8_t* rgb, int width, int height, WicContainer type,
            std::vector<std::uint8_t>& bytes, std::string& error) {
  Held<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return Fail(error, "the imaging component is not available", hr);
  Held<IStream> stream;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) return Fail(error, "out of memory", hr);

  const UINT columns = static_cast<UINT>(width);
  const UINT rows = static_cast<UINT>(height);
  // Each BGR row is padded to a multiple of 4 bytes: for a width of 5, 15 bytes become 16.
  const UINT stride = (columns * 3 + 3) & ~3u;
  std::vector<BYTE> bgr(static_cast<std::size_t>(stride) * rows);
  for (UINT y = 0; y < rows; ++y) {
    for (UINT x = 0; x < columns; ++x) {
      const std::uint8_t* source = rgb + (static_cast<std::size_t>(y) * columns + x) * 3;
      BYTE* target = bgr.data() + static_cast<std::size_t>(y) * stride + x * 3;
      target[0] = source[2];
      target[1] = source[1];
      target[2] = source[0];
    }
  }

  Held<IWICBitmapEncoder> encoder;
  Held<IWICBitmapFrameEncode> frame;
  // SetPixelFormat may replace the requested format with the nearest one the encoder supports, so
  // the check below reads it back.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  const GUID& container =
      type == WicContainer::kJpeg ? GUID_ContainerFormatJpeg : GUID_ContainerFormatPng;
  if (FAILED(hr = factory->CreateEncoder(container, nullptr, &encoder)) ||
      FAILED(hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
      FAILED(hr = encoder->CreateNewFrame(&frame, nullptr)) ||
      FAILED(hr = frame->Initialize(nullptr)) || FAILED(hr = frame->SetSize(columns, rows)) ||
      FAILED(hr = frame->SetPixelFormat(&format))) {
    return Fail(error, "cannot start the encoder", hr);
  }
  // The buffer holds only 24-bit BGR, so any other format the encoder picks is refused instead of
  // being fed the wrong layout.
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    return Fail(error, "the encoder does not take 24-bit pixels", E_FAIL);
  }
  if (FAILED(hr = frame->WritePixels(rows, stride, static_cast<UINT>(bgr.size()), bgr.data())) ||
      FAILED(hr = frame->Commit()) || FAILED(hr = encoder->Commit())) {
    return Fail(error, "cannot encode the picture", hr);
  }

  HGLOBAL memory = nullptr;
  STATSTG stat = {};
  if (FAILED(hr = GetHGlobalFromStream(stream.get(), &memory)) ||
      FAILED(hr = stream->Stat(&stat, STATFLAG_NONAME))) {
    return Fail(error, "cannot read the encoded picture", hr);
  }
  // The HGLOBAL can be larger than what was written; only the stream's reported size, stat.cbSize,
  // is copied.
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
  if (data == nullptr) return Fail(error, "cannot read the encoded picture", E_FAIL);
  bytes.assign(data, data + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return true;
}

}  // namespace

bool EncodeWithWic(const std::uint8_t* rgb, int width, int height, WicContainer container,
                   std::vector<std::uint8_t>& bytes, std::string& error) {
  // S_FALSE (already initialised in the same apartment) also counts as success and is balanced; a
  // failure such as a thread already in another apartment kind is not uninitialised, and the
  // encode runs in that apartment.
  const HRESULT init = CoInitialize(nullptr);
  const bool encoded = Encode(rgb, width, height, container, bytes, error);
  if (SUCCEEDED(init)) CoUninitialize();
  return encoded;
}

bool WriteWholeFile(const char* path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    error = "cannot create the file";
    return false;
  }
  // fclose is checked as well, since buffered bytes may only reach the file when it is closed.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write the file";
    return false;
  }
  return true;
}

}  // namespace vantrel::platform
