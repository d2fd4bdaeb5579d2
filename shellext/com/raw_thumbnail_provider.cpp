/*
 * Answers the shell's thumbnail requests. Initialize keeps a reference to the shell's stream, and
 * GetThumbnail must come after it. GetThumbnail wraps the stream as a byte source and has
 * fitted::MakeThumbnail produce an RGB picture within a cx by cx box. It then checks that picture
 * and copies it into a top-down 32-bit DIB section. The reference count changes with interlocked
 * operations, and each object holds a module lock from construction to destruction. Failures are
 * traced to the debugger output and turned into HRESULTs; no exception leaves GetThumbnail.
 */
#include "shellext/com/raw_thumbnail_provider.h"

#include <cstring>
#include <new>
#include <string>

#include "fitted/road.h"
#include "platform/win32/stream_source.h"
#include "shellext/com/guids.h"
#include "shellext/com/module.h"

namespace vantrel::shell {
namespace {

void Trace(const std::string& message) {
  OutputDebugStringA(("VantrelRX: thumbnail provider: " + message + "\n").c_str());
}

// kOk gives S_OK and kNoMemory gives E_OUTOFMEMORY. Every other road error, including any added
// later, gives E_FAIL.
HRESULT ResultOf(const fitted::RoadResult& road) {
  switch (road.error) {
    case fitted::RoadError::kOk:
      return S_OK;
    case fitted::RoadError::kNoMemory:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

// The picture as a top-down 32-bit DIB section: blue, green, red, and alpha 255.
HRESULT MakeBitmap(const picture::Image& image, HBITMAP* bitmap) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A section without its bits pointer is also a failure; it is deleted so that no handle leaks.
  if (made == nullptr || bits == nullptr) {
    if (made != nullptr) DeleteObject(made);
    return E_OUTOFMEMORY;
  }
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  const std::uint8_t* source = image.rgb.data();
  auto* target = static_cast<std::uint8_t*>(bits);
  // Reorders RGB to BGRA. For example, the source bytes 10,20,30 become 30,20,10,255. The loop
  // reads width*height*3 source bytes, which GetThumbnail checks before calling.
  for (std::size_t i = 0; i < pixels; ++i, source += 3, target += 4) {
    target[0] = source[2];
    target[1] = source[1];
    target[2] = source[0];
    target[3] = 0xFF;
  }
  *bitmap = made;
  return S_OK;
}

}  // namespace

HRESULT RawThumbnailProvider::Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Aggregation is refused before anything is allocated.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  RawThumbnailProvider* object = new (std::nothrow) RawThumbnailProvider;
  if (object == nullptr) return E_OUTOFMEMORY;
  // The count is held at one during the query. A refused query's Release then brings it to zero
  // and deletes the object, while a granted one leaves only the caller's reference.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();  // gone again when the interface was refused
  return hr;
}

RawThumbnailProvider::RawThumbnailProvider() { LockModule(); }

RawThumbnailProvider::~RawThumbnailProvider() {
  if (stream_ != nullptr) stream_->Release();
  UnlockModule();
}

STDMETHODIMP RawThumbnailProvider::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  IUnknown* entry = nullptr;
  // IUnknown is always answered with the same base pointer, so two IUnknown queries compare equal.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInitializeWithStream)) {
    entry = static_cast<IInitializeWithStream*>(this);
  } else if (IsEqualIID(riid, kIidThumbnailProvider)) {
    entry = static_cast<IThumbnailProvider*>(this);
  }
  if (entry == nullptr) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  entry->AddRef();
  *ppv = entry;
  return S_OK;
}

STDMETHODIMP_(ULONG) RawThumbnailProvider::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

STDMETHODIMP_(ULONG) RawThumbnailProvider::Release() {
  const LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP RawThumbnailProvider::Initialize(IStream* stream, DWORD) {
  if (stream == nullptr) return E_POINTER;
  // The first stream stays in place; a second one is neither referenced nor kept.
  if (stream_ != nullptr) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  stream->AddRef();
  stream_ = stream;
  return S_OK;
}

STDMETHODIMP RawThumbnailProvider::GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) {
  if (bitmap == nullptr || alpha == nullptr) return E_POINTER;
  *bitmap = nullptr;
  *alpha = WTSAT_UNKNOWN;
  if (stream_ == nullptr) return E_UNEXPECTED;
  // A zero box could hold no picture, so it is refused before the stream is read.
  if (cx == 0) return E_INVALIDARG;
  try {
    std::string error;
    const auto source = platform::OpenStreamSource(stream_, error);
    if (source == nullptr) {
      Trace(error);
      return E_FAIL;
    }
    picture::Image image;
    // The box is square, so cx bounds both the width and the height.
    const fitted::RoadResult road = fitted::MakeThumbnail(*source, {cx, cx}, image);
    if (road.error != fitted::RoadError::kOk) {
      Trace(road.message);
      return ResultOf(road);
    }
    // The road's promise, checked before the pixels are read: a whole picture within the box.
    if (image.width <= 0 || image.height <= 0 || static_cast<UINT>(image.width) > cx ||
        static_cast<UINT>(image.height) > cx ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
      Trace("the road gave no picture that fits the box");
      return E_FAIL;
    }
    // Reached only once the check above holds, so MakeBitmap's reads stay inside image.rgb.
    const HRESULT hr = MakeBitmap(image, bitmap);
    // On failure, *bitmap stays null and *alpha stays WTSAT_UNKNOWN.
    if (SUCCEEDED(hr)) *alpha = WTSAT_RGB;
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace vantrel::shell
