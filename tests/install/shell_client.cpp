// Asks for a thumbnail the way Explorer does, through either of the shell's interfaces.
//
//   vantrel-shell-client FILE WIDTH HEIGHT
//
// The older interface: the file's extension names a thumbnail handler under its
// shellex\{BB2E617C-...} key, the handler's CLSID is created in process, and the object is given
// the file through IPersistFile::Load, the size through IExtractImage::GetLocation, and asked
// for the bitmap through IExtractImage::Extract. Prints "bitmap WIDTHxHEIGHT" (exit 0), "no
// handler" (exit 3), or where it failed (exit 1).
//
//   vantrel-shell-client --provider FILE SIZE...
//
// The thumbnail provider (Vista and later): the handler under the extension's
// ShellEx\{E357FCCD-...} key is created, given a stream of the file from SHCreateStreamOnFileEx
// through IInitializeWithStream, and asked IThumbnailProvider::GetThumbnail for each SIZE, one
// new object and stream per size as the shell does. Prints one line per size,
// "SIZE bitmap WIDTHxHEIGHT" or "SIZE failed 0xHRESULT", and "bad bitmap" or "stream leaked"
// when the bitmap is not a 32-bit DIB section with opaque alpha or the object did not give the
// stream's references back. Exit 0 when every line was printed, 3 for no handler.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <thumbcache.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kThumbnailHandler[] = L"{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
constexpr wchar_t kThumbnailProvider[] = L"{E357FCCD-A995-4576-B01F-234630154E96}";
// The toolchain's uuid library lacks it.
constexpr IID kIidThumbnailProvider = {
    0xE357FCCD, 0xA995, 0x4576, {0xB0, 0x1F, 0x23, 0x46, 0x30, 0x15, 0x4E, 0x96}};

int Fail(const char* step, HRESULT hr) {
  std::printf("failed at %s: 0x%08lX\n", step, static_cast<unsigned long>(hr));
  return 1;
}

// The handler that the file's extension names under its shellex key for `interfaceId`.
bool FindHandler(const wchar_t* file, const wchar_t* interfaceId, CLSID& clsid) {
  const std::wstring key = std::wstring(PathFindExtensionW(file)) + L"\\shellex\\" + interfaceId;
  wchar_t clsidText[64] = {};
  DWORD size = sizeof(clsidText);
  return RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, clsidText,
                      &size) == ERROR_SUCCESS &&
         SUCCEEDED(CLSIDFromString(clsidText, &clsid));
}

int Run(const wchar_t* file, int width, int height) {
  CLSID clsid;
  if (!FindHandler(file, kThumbnailHandler, clsid)) {
    std::printf("no handler\n");
    return 3;
  }
  HRESULT hr = S_OK;

  IPersistFile* persist = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                        reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return Fail("CoCreateInstance", hr);
  IExtractImage* extract = nullptr;
  hr = persist->Load(file, STGM_READ);
  if (SUCCEEDED(hr)) {
    hr = persist->QueryInterface(IID_IExtractImage, reinterpret_cast<void**>(&extract));
  }
  persist->Release();
  if (FAILED(hr)) return Fail("IPersistFile::Load", hr);

  wchar_t location[MAX_PATH];
  DWORD priority = 0;
  SIZE wanted = {width, height};
  DWORD flags = IEIFLAG_ORIGSIZE;
  hr = extract->GetLocation(location, MAX_PATH, &priority, &wanted, 32, &flags);
  HBITMAP bitmap = nullptr;
  if (SUCCEEDED(hr)) hr = extract->Extract(&bitmap);
  extract->Release();
  if (FAILED(hr)) return Fail("IExtractImage", hr);

  BITMAP info = {};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) {
    return Fail("GetObject", E_FAIL);
  }
  std::printf("bitmap %ldx%ld\n", static_cast<long>(info.bmWidth),
              static_cast<long>(info.bmHeight));
  DeleteObject(bitmap);
  return 0;
}

// A stream's reference count, read by adding and dropping one.
ULONG References(IStream* stream) {
  stream->AddRef();
  return stream->Release();
}

// One thumbnail through a new provider object, as the shell asks for one.
void AskProvider(const CLSID& clsid, const wchar_t* file, UINT size) {
  IStream* stream = nullptr;
  HRESULT hr = SHCreateStreamOnFileEx(file, STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL,
                                      FALSE, nullptr, &stream);
  if (FAILED(hr)) {
    std::printf("%u failed at SHCreateStreamOnFileEx 0x%08lX\n", size,
                static_cast<unsigned long>(hr));
    return;
  }
  const ULONG before = References(stream);
  IInitializeWithStream* initialize = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                        reinterpret_cast<void**>(&initialize));
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  if (SUCCEEDED(hr)) {
    hr = initialize->Initialize(stream, STGM_READ);
    IThumbnailProvider* provider = nullptr;
    if (SUCCEEDED(hr)) {
      hr = initialize->QueryInterface(kIidThumbnailProvider, reinterpret_cast<void**>(&provider));
    }
    if (SUCCEEDED(hr)) {
      hr = provider->GetThumbnail(size, &bitmap, &alpha);
      provider->Release();
    }
    initialize->Release();
  }
  if (FAILED(hr)) {
    std::printf("%u failed 0x%08lX\n", size, static_cast<unsigned long>(hr));
    if (bitmap != nullptr) std::printf("bad bitmap: handed out on failure\n");
  } else {
    DIBSECTION dib = {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib)) {
      std::printf("%u bad bitmap: not a DIB section\n", size);
    } else {
      std::printf("%u bitmap %ldx%ld\n", size, static_cast<long>(dib.dsBm.bmWidth),
                  static_cast<long>(dib.dsBm.bmHeight));
      // 32 bits, opaque: every alpha byte 255. (GetObject reports a DIB section's height as
      // positive whichever way its rows run.)
      bool opaque = dib.dsBm.bmBits != nullptr;
      const auto* bits = static_cast<const BYTE*>(dib.dsBm.bmBits);
      for (long i = 0; opaque && i < dib.dsBm.bmWidth * dib.dsBm.bmHeight; ++i) {
        opaque = bits[i * 4 + 3] == 0xFF;
      }
      if (dib.dsBmih.biBitCount != 32 || alpha != WTSAT_RGB || !opaque) {
        std::printf("bad bitmap: %u bits, alpha type %d, opaque %d\n",
                    static_cast<unsigned>(dib.dsBmih.biBitCount), static_cast<int>(alpha),
                    opaque ? 1 : 0);
      }
    }
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (References(stream) != before) std::printf("stream leaked\n");
  stream->Release();
}

int RunProvider(const wchar_t* file, int count, wchar_t** sizes) {
  CLSID clsid;
  if (!FindHandler(file, kThumbnailProvider, clsid)) {
    std::printf("no handler\n");
    return 3;
  }
  for (int i = 0; i < count; ++i) AskProvider(clsid, file, static_cast<UINT>(_wtoi(sizes[i])));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool provider = argc >= 4 && std::wcscmp(argv[1], L"--provider") == 0;
  if (!provider && argc != 4) {
    std::printf(
        "usage: vantrel-shell-client FILE WIDTH HEIGHT\n"
        "       vantrel-shell-client --provider FILE SIZE...\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const int status = provider ? RunProvider(argv[2], argc - 3, argv + 3)
                              : Run(argv[1], _wtoi(argv[2]), _wtoi(argv[3]));
  CoUninitialize();
  return status;
}
