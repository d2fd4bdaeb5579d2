// RawThumbnailProvider: the COM class through which the shell (Vista and later) asks for a raw
// file's thumbnail, in the isolated process it runs thumbnail providers in. A thin adapter: the
// shell's stream becomes a byte source, the fitted road makes the picture, and the picture
// becomes the 32-bit bitmap the shell wants.
#pragma once

#include <objidl.h>
#include <propsys.h>
#include <thumbcache.h>
#include <windows.h>

namespace vantrel::shell {

// IUnknown, IInitializeWithStream and IThumbnailProvider; nothing else. Not aggregatable.
class RawThumbnailProvider final : public IInitializeWithStream, public IThumbnailProvider {
 public:
  // Makes an object and asks it for `riid`; the object is destroyed again when that fails.
  // CLASS_E_NOAGGREGATION with an outer object, E_OUTOFMEMORY when it cannot be allocated.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // IUnknown (both entry points share it).
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IInitializeWithStream: keeps a reference to the stream until the object goes. Only once:
  // a second call gives HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED).
  STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;

  // IThumbnailProvider: the file's preview, upright and fitted inside cx x cx (never larger
  // than the preview), as a top-down 32-bit DIB section with opaque alpha (WTSAT_RGB). A file
  // with no usable preview fails (E_FAIL, or E_OUTOFMEMORY), and nothing is handed out.
  STDMETHODIMP GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  RawThumbnailProvider();
  ~RawThumbnailProvider();

  LONG references_ = 0;
  IStream* stream_ = nullptr;
};

}  // namespace vantrel::shell
