// A test-only stand-in for the ImageMagick COM component (ImageMagickObject): the same CLSID
// and image interface, with the conversion method at the same place in the vtable. It turns
// the 11-argument thumbnail list into a JPEG of the canvas size: the input (JPEG or PGM/PPM)
// fitted into the box, rotated by 90, 180 or 270 degrees and centred on white.
//
// The environment variable VANTREL_FAKE_MAGICK chooses how it behaves, read at each creation:
//   (unset) or "ok"      convert
//   "create-fails"        creation answers E_ACCESSDENIED
//   "no-interface"        the object has no image interface (E_NOINTERFACE)
//   "fail:HEX"            the conversion returns HRESULT HEX, without error information
//   "fail-info:HEX"       the same with error information: ISupportErrorInfo answers S_OK for the
//                         image interface and the description is kFailureDescription
//   "no-output"           the conversion succeeds and writes nothing
// When VANTREL_FAKE_MAGICK_LOG names a file, each conversion appends the array's shape and the
// arguments it received (UTF-8, "vt text" per line) to it.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/guid.h"
#include "platform/win32/image_magick_ids.h"
#include "tests/win32/wic_image.h"

namespace {

using vantrel::testing::RgbImage;

// Built at compile time from the shared class text; DllGetClassObject compares against it and
// serves no other class.
constexpr CLSID kClsid = vantrel::platform::GuidFromText(vantrel::platform::kImageMagickClsidText);
// The IID handed out by QueryInterface unless the mode is "no-interface". It is also the IID that
// InterfaceSupportsErrorInfo accepts and that SetDescription records.
constexpr IID kImageIid =
    vantrel::platform::GuidFromText(vantrel::platform::kImageMagickImageIidText);
// The description put into the thread's error information in "fail-info:" mode, so a test can
// compare what the caller reports against it.
constexpr wchar_t kFailureDescription[] = L"Stand-in conversion failed as asked";
// Every method of the image interface except Convert returns this code, so a call that lands in
// the wrong vtable slot fails with its own result instead of converting.
constexpr HRESULT kWrongMethod = static_cast<HRESULT>(0x8004FE01u);

// The image interface: IDispatch, six methods, the conversion method, and one more after it.
struct IImage : public IDispatch {
  // Own1 to Own6 only hold vtable slots, so Convert is the seventh method after IDispatch's. Their
  // order and count matter and their names do not: removing or reordering one moves Convert to
  // another slot.
  virtual HRESULT STDMETHODCALLTYPE Own1(SAFEARRAY**, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Own2(SAFEARRAY**, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Own3(SAFEARRAY**, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Own4(SAFEARRAY**, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Own5(SAFEARRAY**, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Own6(SAFEARRAY**, VARIANT*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Convert(SAFEARRAY** arguments, VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Own8(SAFEARRAY**, VARIANT*) = 0;
};

// A variable that is unset or empty gives an empty string. So does one of 1024 characters or more,
// because GetEnvironmentVariableA then returns the size it needs, which is not below sizeof value;
// such a variable reads as unset.
std::string Environment(const char* name) {
  char value[1024];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// The first call passes length -1 and no buffer to learn the size including the terminator. A
// result of 1 or less means empty text or a failed conversion. The final resize drops the
// terminator, so L"ab" needs 3 bytes and gives a 2-byte string.
std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return {};
  std::string out(std::size_t(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.resize(std::size_t(needed - 1));
  return out;
}

// Same two-call pattern as Utf8, in the other direction; an empty or unconvertible input gives an
// empty wide string.
std::wstring Wide(const std::string& utf8) {
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (needed <= 1) return {};
  std::wstring out(std::size_t(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), needed);
  out.resize(std::size_t(needed - 1));
  return out;
}

// Appends to `bytes` without clearing it first, reading 64 KiB at a time until fread returns 0.
// Only a failure to open returns false.
bool ReadAll(const std::wstring& path, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  std::uint8_t buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return true;
}

// True only when every byte was written and the close succeeded. The close happens even after a
// short write. An empty vector gives an empty file, since fwrite's 0 equals size 0.
bool WriteAll(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Expects "WxH", as in "256x171". sscanf stops after the second number, so trailing text is
// ignored. Each side must be between 1 and 4096, so "0x10" fails on width 0 and "4097x1" fails on
// the limit.
bool ParseSize(const std::string& text, int& width, int& height) {
  return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 &&
         width <= 4096 && height <= 4096;
}

// Nearest-neighbour scaling by the smaller of the two ratios, so both sides fit the box; a small
// source is scaled up. For example, 96x64 into a 48x48 box gives scale min(0.5, 0.75) = 0.5 and a
// 48x32 result.
RgbImage Resize(const RgbImage& source, int boxWidth, int boxHeight) {
  // Fit into the box, keeping the aspect ratio.
  const double scale = std::min(double(boxWidth) / source.width, double(boxHeight) / source.height);
  // Adding 0.5 rounds to nearest. The max keeps a very thin side at one pixel: 1000x1 into 10x10
  // gives 1 * 0.01 + 0.5, which truncates to 0 and becomes 1.
  const int width = std::max(1, int(source.width * scale + 0.5));
  const int height = std::max(1, int(source.height * scale + 0.5));
  RgbImage out = RgbImage::Filled(width, height, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each output pixel takes the source pixel at the same proportional position, rounded down;
      // the min keeps the index inside the source when the division reaches the edge.
      const int sx = std::min(source.width - 1, int(x * double(source.width) / width));
      const int sy = std::min(source.height - 1, int(y * double(source.height) / height));
      std::memcpy(out.At(x, y), source.At(sx, sy), 3);
    }
  }
  return out;
}

// Clockwise, as ImageMagick's -rotate.
RgbImage Rotate(const RgbImage& source, int degrees) {
  // Any other angle, including 0, a negative one or an unparsed one, returns an unrotated copy.
  if (degrees != 90 && degrees != 180 && degrees != 270) return source;
  // Only a quarter turn swaps width and height.
  const bool quarter = degrees != 180;
  const int w = source.width, h = source.height;
  RgbImage out = RgbImage::Filled(quarter ? h : w, quarter ? w : h, 0, 0, 0);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sx, sy;
      // Clockwise: output (0,0) takes source (0, h-1), so the bottom-left corner ends up at the
      // top left.
      if (degrees == 90) {
        sx = y, sy = h - 1 - x;
      } else if (degrees == 180) {
        sx = w - 1 - x, sy = h - 1 - y;
      } else {
        // For 270, output (0,0) takes source (w-1, 0), so the top-right corner moves to the top
        // left.
        sx = w - 1 - y, sy = x;
      }
      std::memcpy(out.At(x, y), source.At(sx, sy), 3);
    }
  }
  return out;
}

// Uses only some positions of the 11-entry list: 1 is the box size, 3 the angle, 4 the input path,
// 8 the canvas size and 10 the output path; the others are ignored. Convert guarantees the list
// has 11 entries.
HRESULT MakeThumbnail(const std::vector<std::string>& args) {
  int boxWidth, boxHeight, canvasWidth, canvasHeight;
  // Both sizes are checked before any file is touched, so bad sizes give E_INVALIDARG and no
  // output.
  if (!ParseSize(args[1], boxWidth, boxHeight) || !ParseSize(args[8], canvasWidth, canvasHeight)) {
    return E_INVALIDARG;
  }
  std::vector<std::uint8_t> input;
  RgbImage picture;
  // A missing file and bytes that DecodeImage refuses both give E_FAIL.
  if (!ReadAll(Wide(args[4]), input) || !vantrel::testing::DecodeImage(input, picture)) {
    return E_FAIL;
  }
  // The picture is fitted before it is turned, so the box bounds the unrotated picture: a 48x32
  // fit turned by 90 becomes 32x48. atoi gives 0 for a non-number, which means no turn.
  picture = Rotate(Resize(picture, boxWidth, boxHeight), std::atoi(args[3].c_str()));
  RgbImage canvas = RgbImage::Filled(canvasWidth, canvasHeight, 255, 255, 255);
  // Centring uses integer halves: a 48x32 picture on a 48x48 canvas gets left 0 and top 8. When
  // the picture is larger than the canvas, the offsets go negative and the check below clips it.
  const int left = (canvasWidth - picture.width) / 2;
  const int top = (canvasHeight - picture.height) / 2;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const int cx = left + x, cy = top + y;
      if (cx >= 0 && cy >= 0 && cx < canvasWidth && cy < canvasHeight) {
        std::memcpy(canvas.At(cx, cy), picture.At(x, y), 3);
      }
    }
  }
  // An empty encoding counts as failure. The file is written only once the whole canvas is
  // encoded.
  const std::vector<std::uint8_t> jpeg = vantrel::testing::EncodeJpeg(canvas);
  if (jpeg.empty() || !WriteAll(Wide(args[10]), jpeg)) return E_FAIL;
  return S_OK;
}

// Opens the log afresh in append mode for each call, so several conversions, even from different
// processes, add to one file. Nothing is logged when the variable is unset or the file cannot be
// opened.
void LogCall(SAFEARRAY* array, const std::vector<std::pair<VARTYPE, std::string>>& entries) {
  const std::string path = Environment("VANTREL_FAKE_MAGICK_LOG");
  if (path.empty()) return;
  std::FILE* log = std::fopen(path.c_str(), "ab");
  if (log == nullptr) return;
  VARTYPE type = VT_EMPTY;
  SafeArrayGetVartype(array, &type);
  // Stays -1 in the log if the bound cannot be read.
  LONG lower = -1;
  SafeArrayGetLBound(array, 1, &lower);
  // rgsabound[0] describes the only dimension, because Convert has already checked that the array
  // has one. `locked` shows whether the caller passed the array while it was locked.
  std::fprintf(log, "dims=%u vartype=%u lbound=%ld count=%lu locked=%d\n", SafeArrayGetDim(array),
               unsigned(type), long(lower), array->rgsabound[0].cElements,
               array->cLocks > 0 ? 1 : 0);
  // One line per entry: the numeric VARTYPE, then the text; entries that are not BSTRs log an
  // empty text.
  for (const auto& [vt, text] : entries) std::fprintf(log, "%u %s\n", unsigned(vt), text.c_str());
  std::fclose(log);
}

// One object serves both interfaces. Its mode is fixed when the object is created, so changing the
// variable affects only objects created later.
class FakeImage final : public IImage, public ISupportErrorInfo {
 public:
  explicit FakeImage(std::string mode) : mode_(std::move(mode)) {}

  // IUnknown and IDispatch go through the same IImage base as the image IID, so they all yield one
  // pointer. In "no-interface" mode the image IID falls through to E_NOINTERFACE, while IDispatch
  // is still answered. *ppv is cleared first, so a failure leaves it null.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IImage*>(this);
    } else if (IsEqualIID(riid, kImageIid) && mode_ != "no-interface") {
      *ppv = static_cast<IImage*>(this);
    } else if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
      *ppv = static_cast<ISupportErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // Each interface handed out carries its own reference.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  // The object deletes itself when the count reaches zero; the destructor is private, so this is
  // the only way it is freed.
  STDMETHODIMP_(ULONG) Release() override {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return ULONG(count);
  }

  // With no type information and E_NOTIMPL from the dispatch methods, only direct vtable calls
  // reach Convert.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return E_NOTIMPL;
  }

  STDMETHODIMP Own1(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }
  STDMETHODIMP Own2(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }
  STDMETHODIMP Own3(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }
  STDMETHODIMP Own4(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }
  STDMETHODIMP Own5(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }
  STDMETHODIMP Own6(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }
  STDMETHODIMP Own8(SAFEARRAY**, VARIANT*) override { return kWrongMethod; }

  // Rejects null pointers with E_POINTER. It rejects, with E_INVALIDARG and no log line, anything
  // other than a one-dimensional VARIANT array of exactly 11 elements. Only then does it log, let
  // the mode choose a failure, or build the thumbnail.
  STDMETHODIMP Convert(SAFEARRAY** arguments, VARIANT* result) override {
    if (arguments == nullptr || *arguments == nullptr || result == nullptr) return E_POINTER;
    SAFEARRAY* array = *arguments;
    VARTYPE type = VT_EMPTY;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &type)) ||
        type != VT_VARIANT || array->rgsabound[0].cElements != 11) {
      return E_INVALIDARG;
    }
    // Elements are read from the start of pvData, whatever lower bound the array declares.
    const auto* entries = static_cast<const VARIANT*>(array->pvData);
    std::vector<std::pair<VARTYPE, std::string>> logged;
    std::vector<std::string> args;
    for (int i = 0; i < 11; ++i) {
      const VARIANT& entry = entries[i];
      // Entries that are not BSTRs become empty strings for both the thumbnail and the log, while
      // their VARTYPE is still logged.
      args.push_back(entry.vt == VT_BSTR ? Utf8(entry.bstrVal) : std::string());
      logged.emplace_back(entry.vt, args.back());
    }
    LogCall(array, logged);

    // rfind with position 0 matches only at the start, so this is a prefix test.
    const bool withInfo = mode_.rfind("fail-info:", 0) == 0;
    if (withInfo || mode_.rfind("fail:", 0) == 0) {
      // Parses hex after the first colon. strtoul stops at the first non-hex character and gives 0
      // when there are no digits, so "fail:" with nothing after it returns S_OK, and
      // "fail:80004005" returns 0x80004005.
      const HRESULT code =
          static_cast<HRESULT>(std::strtoul(mode_.c_str() + mode_.find(':') + 1, nullptr, 16));
      // The error information is set before returning, so the caller's GetErrorInfo on this thread
      // finds it.
      if (withInfo) SetDescription();
      return code;
    }
    // Returns success with `result` untouched and no file written.
    if (mode_ == "no-output") return S_OK;
    const HRESULT hr = MakeThumbnail(args);
    // `result` is filled only on success, with a newly allocated BSTR that the caller must free,
    // for example with VariantClear.
    if (SUCCEEDED(hr)) {
      // Something for the caller to clear.
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(L"done");
    }
    return hr;
  }

  // S_OK only in "fail-info:" mode and only for the image IID; otherwise S_FALSE, which tells
  // callers not to read the thread's error information.
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
    return mode_.rfind("fail-info:", 0) == 0 && IsEqualIID(riid, kImageIid) ? S_OK : S_FALSE;
  }

 private:
  ~FakeImage() = default;

  // Builds error information naming the image IID, a fixed source and kFailureDescription, and
  // hands it to the thread with SetErrorInfo, which keeps its own reference, so both local
  // references are released afterwards. If CreateErrorInfo fails, nothing is set.
  static void SetDescription() {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetGUID(kImageIid);
    create->SetSource(const_cast<LPOLESTR>(L"ImageMagickObject.MagickImage.1"));
    create->SetDescription(const_cast<LPOLESTR>(kFailureDescription));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }

  std::string mode_;
  // Starts at 0, so whoever creates the object must AddRef it; CreateInstance does.
  LONG references_ = 0;
};

// A single static instance. AddRef and Release return constants and never delete, since gFactory
// lives as long as the module.
class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The variable is read here, once per created object. "create-fails" returns before anything is
  // allocated. The AddRef, QueryInterface, Release sequence leaves the caller with the only
  // reference on success; on failure it drops the count back to zero, which deletes the object.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    const std::string mode = Environment("VANTREL_FAKE_MAGICK");
    if (mode == "create-fails") return E_ACCESSDENIED;
    FakeImage* image = new FakeImage(mode);
    image->AddRef();
    const HRESULT hr = image->QueryInterface(riid, ppv);
    image->Release();
    return hr;
  }
  // Lock requests are ignored; DllCanUnloadNow keeps the module loaded regardless.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory gFactory;

// "CLSID\{...}" under HKEY_CLASSES_ROOT, shared by registration and unregistration.
std::string ClassKey() { return std::string("CLSID\\") + vantrel::platform::kImageMagickClsidText; }

}  // namespace

// Serves only kClsid. Which interfaces are available is decided by the factory's QueryInterface:
// IUnknown or IClassFactory.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(riid, ppv);
}

// Always S_FALSE, so COM never unloads the module.
STDAPI DllCanUnloadNow() { return S_FALSE; }

// Registers the stand-in as the in-process server of ImageMagickObject's class.
STDAPI DllRegisterServer() {
  char path[MAX_PATH];
  HMODULE self = nullptr;
  // Looks up the module that contains this function, which is the DLL rather than the host
  // process, without taking a reference on it.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&DllRegisterServer), &self);
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  // A length equal to the buffer size means the path was truncated, so registration stops before
  // writing anything.
  if (length == 0 || length >= sizeof path) return E_FAIL;
  HKEY key = nullptr;
  const std::string name = ClassKey() + "\\InprocServer32";
  LSTATUS status = RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_WRITE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // length + 1 includes the terminator in the REG_SZ data.
  status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), length + 1);
  if (status == ERROR_SUCCESS) {
    // "Both" lets COM load the object directly into single-threaded and multithreaded apartments.
    static const char kModel[] = "Both";
    status = RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kModel),
                            sizeof kModel);
  }
  // The key is closed on every path. The returned status is the first failure, or ERROR_SUCCESS,
  // which maps to S_OK.
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

STDAPI DllUnregisterServer() {
  // Removes the whole class key tree. A missing tree counts as success, so unregistering twice
  // still returns S_OK.
  const LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey().c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    // The result of this second delete is ignored.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, ClassKey().c_str());
    return S_OK;
  }
  return HRESULT_FROM_WIN32(status);
}
