// The module's registration, type library and resources, and the installer, under Wine: what
// regsvr32, a script client and Explorer see. The tests write to HKEY_CLASSES_ROOT and
// Program Files of the test prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/image_magick_ids.h"
#include "shellext/identifiers.h"
#include "tests/fixtures/jpeg_stub.h"
#include "tests/fixtures/tiff_builder.h"
#include "tests/win32/win32_environment.h"

namespace {

// Subkey names under an extension's shellex key: the first binds a thumbnail handler, the second a
// thumbnail provider. Registration must write neither, and the installer must write both for each
// raw extension.
const wchar_t kThumbnailHandler[] = L"{BB2E617C-0920-11D1-9A0B-00C04FC2D6C1}";
const wchar_t kThumbnailProvider[] = L"{E357FCCD-A995-4576-B01F-234630154E96}";

// Each byte becomes one wide character of the same value, which keeps ASCII text such as the
// identifier strings and build paths unchanged.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

const std::wstring kClsid = Widen(vantrel::shell::kClsidText);
const std::wstring kIid = Widen(vantrel::shell::kIidText);
const std::wstring kLibid = Widen(vantrel::shell::kLibidText);
const std::wstring kAppid = Widen(vantrel::shell::kAppidText);
// Path of the extractor class's key below HKEY_CLASSES_ROOT, the root that KeyExists and
// ReadString use by default.
const std::wstring kClassKey = L"CLSID\\" + kClsid;
const std::wstring kProviderClsid = Widen(vantrel::shell::kProviderClsidText);
const std::wstring kProviderKey = L"CLSID\\" + kProviderClsid;

// A path of the build machine as Wine's Z: drive shows it.
std::wstring WindowsPath(const char* path) {
  std::wstring out = Widen(path);
  if (!out.empty() && out[0] == L'/') out = L"Z:" + out;
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

// The build and sample locations come from the build as POSIX paths and are turned once here. The
// work directory sits on C:, inside the test prefix.
const std::wstring kBuiltDll = WindowsPath(VANTREL_RX_DLL);
const std::wstring kSetup = WindowsPath(VANTREL_SETUP_EXE);
const std::wstring kShellClient = WindowsPath(VANTREL_SHELL_CLIENT);
const std::wstring kSamples = WindowsPath(VANTREL_SAMPLES_DIR);
const std::wstring kWork = L"C:\\vantrel-tests";

// A text that does not parse is recorded as a test failure, and the GUID is still returned, so a
// caller's comparison fails as well.
GUID Guid(const std::wstring& text) {
  GUID guid = {};
  EXPECT_EQ(CLSIDFromString(text.c_str(), &guid), S_OK) << text.c_str();
  return guid;
}

// Opens the key read-only and closes it at once. Only the key's presence matters, not its values.
bool KeyExists(const std::wstring& path, HKEY root = HKEY_CLASSES_ROOT) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Reads a REG_SZ value, or the key's default value when `name` is null. A missing key or value,
// another value type, or text longer than the 1024-character buffer all give nullopt, which
// compares unequal to any expected string.
std::optional<std::wstring> ReadString(const std::wstring& path, const wchar_t* name = nullptr,
                                       HKEY root = HKEY_CLASSES_ROOT) {
  wchar_t buffer[1024];
  DWORD size = sizeof(buffer);
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer);
}

struct ProcessResult {
  // Stays 0xFFFFFFFF when the process cannot be started, so it is never mistaken for a success
  // exit of 0.
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Runs a command line to its end (at most two minutes) and collects what it prints.
ProcessResult RunProcess(const std::wstring& commandLine) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // The pipe's handles are created inheritable so the child can write its stdout and stderr into
  // one end.
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // Only the write end may reach the child. The read end stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command-line buffer, so it gets a mutable copy rather than
  // the caller's string.
  std::wstring mutableLine = commandLine;
  const BOOL started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // The parent's copy of the write end must be closed before reading. Otherwise the pipe never
  // reports its end and the read loop below would block even after the child exits.
  CloseHandle(writeEnd);
  if (started) {
    char chunk[512];
    DWORD got = 0;
    // Reads until every writer has closed the pipe. Draining it before waiting also keeps a child
    // with much output from blocking on a full pipe.
    while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
      result.output.append(chunk, got);
    }
    // Waits at most 120000 ms. If the child is still running then, GetExitCodeProcess reports
    // STILL_ACTIVE, which callers see as a nonzero exit code.
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(readEnd);
  std::erase(result.output, '\r');  // text-mode output ends its lines with CR LF
  // A failed start is recorded here, and the default result is still returned, so the caller's
  // exit-code check fails too.
  EXPECT_TRUE(started) << "cannot start: " << std::string(commandLine.begin(), commandLine.end());
  return result;
}

// Wraps a path in double quotes so spaces and other characters in it stay one argument.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// /s keeps regsvr32 from showing a dialog and /u selects unregistering. The exit code is 0 only
// when the entry point succeeded, as the tests below rely on.
DWORD Regsvr32(const std::wstring& dll, bool unregister = false) {
  return RunProcess(std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + Quoted(dll))
      .exitCode;
}

// A fresh copy of the built module at `directory`\VantrelRX.dll.
std::wstring CopyModuleTo(const std::wstring& directory) {
  // CreateDirectoryW makes only one level and fails harmlessly when the directory exists, so the
  // work root is made first. `directory` must therefore lie directly below it.
  CreateDirectoryW(kWork.c_str(), nullptr);
  CreateDirectoryW(directory.c_str(), nullptr);
  const std::wstring dll = directory + L"\\VantrelRX.dll";
  // FALSE lets the copy overwrite a module left by an earlier run.
  EXPECT_TRUE(CopyFileW(kBuiltDll.c_str(), dll.c_str(), FALSE)) << GetLastError();
  return dll;
}

// Every entry that registration writes is gone, and the shared roots are still there.
void ExpectUnregistered() {
  // Covers both classes' keys, both pairs of ProgIDs, the AppID under its GUID and under the
  // module name, and the type library.
  for (const std::wstring& key : {kClassKey, std::wstring(L"Vantrel.RawImageExtractor"),
                                  std::wstring(L"Vantrel.RawImageExtractor.1"), L"AppID\\" + kAppid,
                                  std::wstring(L"AppID\\Vantrel.DLL"), L"TypeLib\\" + kLibid,
                                  kProviderKey, std::wstring(L"Vantrel.RawThumbnailProvider"),
                                  std::wstring(L"Vantrel.RawThumbnailProvider.1")}) {
    EXPECT_FALSE(KeyExists(key)) << std::string(key.begin(), key.end());
  }
  // The shared parents must survive unregistering: only the module's own subkeys may go. Script
  // 101 is checked for "NoRemove AppID" in the resource test.
  EXPECT_TRUE(KeyExists(L"CLSID"));
  EXPECT_TRUE(KeyExists(L"AppID"));
}

// Initialises COM on the current thread as a single-threaded apartment for the object's lifetime.
// This matches the Apartment threading model the registration writes.
class ComSession {
 public:
  ComSession() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComSession() { CoUninitialize(); }
};

// ---- Type library ----

TYPEATTR Attributes(ITypeInfo* info) {
  // Returns a copy so callers need not release anything. If GetTypeAttr fails, the zeroed copy is
  // returned and the caller's field checks fail instead of reading through null.
  TYPEATTR* attributes = nullptr;
  TYPEATTR copy = {};
  EXPECT_EQ(info->GetTypeAttr(&attributes), S_OK);
  if (attributes != nullptr) {
    copy = *attributes;
    info->ReleaseTypeAttr(attributes);
  }
  return copy;
}

// The type's name and help string.
std::pair<std::wstring, std::wstring> Documentation(ITypeInfo* info) {
  // MEMBERID_NIL asks for the type's own name and help string rather than a member's. Null BSTRs
  // become empty strings, and SysFreeString accepts null.
  BSTR name = nullptr;
  BSTR help = nullptr;
  EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
  std::pair<std::wstring, std::wstring> out(name != nullptr ? name : L"",
                                            help != nullptr ? help : L"");
  SysFreeString(name);
  SysFreeString(help);
  return out;
}

// The type that `info` implements or derives from at `index` (-1: a dual interface's
// interface half).
ITypeInfo* Implemented(ITypeInfo* info, UINT index) {
  HREFTYPE reference = 0;
  ITypeInfo* out = nullptr;
  EXPECT_EQ(info->GetRefTypeOfImplType(index, &reference), S_OK);
  EXPECT_EQ(info->GetRefTypeInfo(reference, &out), S_OK);
  return out;
}

TEST(TypeLibrary, DescribesTheDualInterfaceAndTheClass) {
  ComSession com;
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library from the module's resources without registering it, so this
  // test leaves the registry untouched.
  ASSERT_EQ(LoadTypeLibEx(kBuiltDll.c_str(), REGKIND_NONE, &library), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, Guid(kLibid)));
  EXPECT_EQ(attributes->wMajorVerNum, 1);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  // An lcid of 0 marks the library as language neutral. Registration and LoadRegTypeLib below also
  // ask for lcid 0.
  EXPECT_EQ(attributes->lcid, 0u);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  library->ReleaseTLibAttr(attributes);
  BSTR name = nullptr;
  BSTR help = nullptr;
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"VantrelLib");
  EXPECT_STREQ(help, L"Vantrel 1.0 Type Library");
  SysFreeString(name);
  SysFreeString(help);
  EXPECT_EQ(library->GetTypeInfoCount(), 2u) << "the interface and the class, nothing else";

  // The dual interface: its dispatch half holds only IUnknown's and IDispatch's entries, its
  // interface half carries the flags dual, nonextensible, oleautomation and dispatchable.
  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(Guid(kIid), &dispatch), S_OK);
  TYPEATTR type = Attributes(dispatch);
  EXPECT_EQ(type.typekind, TKIND_DISPATCH);
  // The dispatch half must carry at least the bits of 0x10C0. The interface half below must carry
  // exactly 0x11C0, one bit more.
  EXPECT_EQ(type.wTypeFlags & 0x10C0, 0x10C0);
  // Seven functions are IUnknown's three plus IDispatch's four, so the dispatch half exposes no
  // method of its own.
  EXPECT_EQ(type.cFuncs, 7);
  EXPECT_EQ(type.cVars, 0);
  EXPECT_EQ(Documentation(dispatch), std::make_pair(std::wstring(L"IRawImageExtractor"),
                                                    std::wstring(L"IRawImageExtractor Interface")));
  ITypeInfo* interfaceHalf = Implemented(dispatch, static_cast<UINT>(-1));
  ASSERT_NE(interfaceHalf, nullptr);
  type = Attributes(interfaceHalf);
  EXPECT_EQ(type.typekind, TKIND_INTERFACE);
  EXPECT_EQ(type.wTypeFlags, 0x11C0);
  // The interface half declares no functions beyond what it inherits from IDispatch.
  EXPECT_EQ(type.cFuncs, 0);
  EXPECT_EQ(type.wMajorVerNum, 0);
  EXPECT_EQ(type.wMinorVerNum, 0);
  EXPECT_TRUE(IsEqualGUID(type.guid, Guid(kIid)));
  ITypeInfo* base = Implemented(interfaceHalf, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Documentation(base).first, L"IDispatch");
  // Each ITypeInfo obtained above is released, the most recently obtained first.
  base->Release();
  interfaceHalf->Release();
  dispatch->Release();

  // The class: creatable, with the interface as its default.
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(Guid(kClsid), &coclass), S_OK);
  type = Attributes(coclass);
  EXPECT_EQ(type.typekind, TKIND_COCLASS);
  // Exactly 0x2, the single creatable flag named in the comment above.
  EXPECT_EQ(type.wTypeFlags, 0x2);
  EXPECT_EQ(type.cImplTypes, 1);
  EXPECT_EQ(type.wMajorVerNum, 0);
  EXPECT_EQ(type.wMinorVerNum, 0);
  EXPECT_EQ(Documentation(coclass), std::make_pair(std::wstring(L"RawImageExtractor"),
                                                   std::wstring(L"RawImageExtractor Class")));
  INT implFlags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &implFlags), S_OK);
  // The class's one implemented interface must be marked as its default.
  EXPECT_EQ(implFlags, IMPLTYPEFLAG_FDEFAULT);
  ITypeInfo* defaultInterface = Implemented(coclass, 0);
  ASSERT_NE(defaultInterface, nullptr);
  EXPECT_TRUE(IsEqualGUID(Attributes(defaultInterface).guid, Guid(kIid)));
  defaultInterface->Release();
  coclass->Release();
  library->Release();
}

// ---- Resources ----

class ModuleResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOAD_LIBRARY_AS_DATAFILE maps the file only for its resources: DllMain does not run and
    // imports are not resolved.
    module_ = LoadLibraryExW(kBuiltDll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of a resource in English (United States).
  std::string Resource(const wchar_t* type, const wchar_t* name) {
    HRSRC found =
        FindResourceExW(module_, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ModuleResources, HoldsScriptsTypeLibraryStringAndIcons) {
  // Script 101 must leave the shared AppID root in place, which ExpectUnregistered checks after
  // each unregistering.
  EXPECT_NE(Resource(L"REGISTRY", MAKEINTRESOURCEW(101)).find("NoRemove AppID"), std::string::npos);
  // Script 102 force-removes the class's key before writing it. The stray-subkey step of the
  // registration test depends on this.
  EXPECT_NE(Resource(L"REGISTRY", MAKEINTRESOURCEW(102))
                .find("ForceRemove " + std::string(vantrel::shell::kClsidText)),
            std::string::npos);
  // "MSFT" is the signature at the start of a compiled type library.
  EXPECT_EQ(Resource(L"TYPELIB", MAKEINTRESOURCEW(1)).substr(0, 4), "MSFT");
  // String resources are stored sixteen to a block, and blocks are numbered from 1, so string 100
  // lives in block 100 / 16 + 1 = 7.
  EXPECT_FALSE(
      Resource(MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(100 / 16 + 1)).empty());
  wchar_t text[32] = {};
  // LoadStringW returns the number of characters copied without the terminator: seven for
  // "Vantrel".
  EXPECT_EQ(LoadStringW(module_, 100, text, 32), 7);
  EXPECT_STREQ(text, L"Vantrel");

  for (WORD group : {202, 207}) {
    const std::string directory =
        Resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(group));
    // A 6-byte group header plus four entries of 14 bytes each gives at least 62 bytes.
    ASSERT_GE(directory.size(), 6u + 4 * 14) << group;
    const auto u16 = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(directory[at]) |
                                   static_cast<unsigned char>(directory[at + 1]) << 8);
    };
    // The header's second word is the resource type, 1 for icons, and its third word is the entry
    // count.
    EXPECT_EQ(u16(2), 1u);
    ASSERT_EQ(u16(4), 4u) << group;
    // Per entry: width, which equals height, and bit count. That is 32 pixels at 24 bits, then 16,
    // 48 and 64 pixels at 32 bits.
    const unsigned expected[4][2] = {{32, 24}, {16, 32}, {48, 32}, {64, 32}};
    for (std::size_t i = 0; i < 4; ++i) {
      // In each entry, byte 0 is the width and byte 1 the height. The word at 6 is the bit count
      // and the word at 12 is the id of the RT_ICON resource it names.
      const std::size_t entry = 6 + 14 * i;  // GRPICONDIRENTRY
      EXPECT_EQ(static_cast<unsigned char>(directory[entry]), expected[i][0]) << group;
      EXPECT_EQ(static_cast<unsigned char>(directory[entry + 1]), expected[i][0]) << group;
      EXPECT_EQ(u16(entry + 6), expected[i][1]) << group;
      // Each entry must point to an icon resource that exists in the module.
      EXPECT_FALSE(
          Resource(MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(u16(entry + 12))).empty())
          << group;
    }
  }
}

TEST_F(ModuleResources, VersionBlock) {
  ASSERT_FALSE(Resource(MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1)).empty());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(kBuiltDll.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kBuiltDll.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\" returns the fixed-size VS_FIXEDFILEINFO part of the version block.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x001D0000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x001D0000u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Four bytes hold exactly one language and code-page pair of two WORDs.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  // This pair must match the string-table name queried below, "040904e2": language 0409 followed
  // by code page 0x04e2, which is 1250.
  EXPECT_EQ(translation[1], 1250);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileDescription", L"Raw image shell extension"},
      {L"FileVersion", L"1.0.029"},
      {L"ProductVersion", L"1.0.029"},
      {L"InternalName", L"VantrelRX.dll"},
      {L"OriginalFilename", L"VantrelRX.dll"},
      {L"CompanyName", nullptr},
      {L"ProductName", nullptr},
      {L"LegalCopyright", nullptr},
  };
  for (const auto& [field, value] : strings) {
    wchar_t* text = nullptr;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e2\\") + field;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << std::string(query.begin(), query.end());
    // A null expected value only requires some non-empty text.
    if (value != nullptr) {
      EXPECT_STREQ(text, value);
    } else {
      EXPECT_GT(std::wcslen(text), 0u);
    }
  }
}

// ---- Registration ----

TEST(Registration, Regsvr32WritesAndRemovesTheEntries) {
  const std::wstring dll = CopyModuleTo(kWork + L"\\registered");
  ASSERT_EQ(Regsvr32(dll), 0u);

  EXPECT_EQ(ReadString(kClassKey), L"RawImageExtractor Class");
  EXPECT_EQ(ReadString(kClassKey, L"AppID"), kAppid);
  // The server path must be the copy's own location, so registration records wherever the module
  // is, not where it was built.
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32"), dll);
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(ReadString(kClassKey + L"\\ProgID"), L"Vantrel.RawImageExtractor.1");
  EXPECT_EQ(ReadString(kClassKey + L"\\VersionIndependentProgID"), L"Vantrel.RawImageExtractor");
  EXPECT_TRUE(KeyExists(kClassKey + L"\\Programmable"));
  EXPECT_EQ(ReadString(kClassKey + L"\\TypeLib"), kLibid);
  EXPECT_EQ(ReadString(L"Vantrel.RawImageExtractor\\CLSID"), kClsid);
  EXPECT_EQ(ReadString(L"Vantrel.RawImageExtractor\\CurVer"), L"Vantrel.RawImageExtractor.1");
  EXPECT_EQ(ReadString(L"Vantrel.RawImageExtractor.1\\CLSID"), kClsid);
  EXPECT_EQ(ReadString(L"AppID\\" + kAppid), L"Vantrel");
  EXPECT_EQ(ReadString(L"AppID\\Vantrel.DLL", L"AppID"), kAppid);

  // The thumbnail provider: in process, apartment threaded, and nothing that would keep the
  // shell from running it in its isolated process.
  EXPECT_EQ(ReadString(kProviderKey), L"RawThumbnailProvider Class");
  EXPECT_EQ(ReadString(kProviderKey + L"\\InprocServer32"), dll);
  EXPECT_EQ(ReadString(kProviderKey + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(ReadString(kProviderKey + L"\\ProgID"), L"Vantrel.RawThumbnailProvider.1");
  EXPECT_EQ(ReadString(kProviderKey + L"\\VersionIndependentProgID"),
            L"Vantrel.RawThumbnailProvider");
  EXPECT_EQ(ReadString(L"Vantrel.RawThumbnailProvider\\CLSID"), kProviderClsid);
  EXPECT_EQ(ReadString(L"Vantrel.RawThumbnailProvider\\CurVer"), L"Vantrel.RawThumbnailProvider.1");
  EXPECT_EQ(ReadString(L"Vantrel.RawThumbnailProvider.1\\CLSID"), kProviderClsid);
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kProviderKey.c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // With null buffers the query only tests whether the value exists, so this requires the value
    // to be absent.
    EXPECT_NE(RegQueryValueExW(key, L"DisableProcessIsolation", nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Registration alone binds no file extension. Only the installer writes these keys, as the
  // installer test checks.
  for (const wchar_t* extension : {L".nef", L".cr2", L".x3f"}) {
    for (const wchar_t* handler : {kThumbnailHandler, kThumbnailProvider}) {
      EXPECT_FALSE(KeyExists(std::wstring(extension) + L"\\shellex\\" + handler))
          << "registration binds no file type";
    }
  }

  {
    ComSession com;
    ITypeLib* library = nullptr;
    // Loads the library through its registry entries for version 1.0 and lcid 0, rather than from
    // the file directly.
    ASSERT_EQ(LoadRegTypeLib(Guid(kLibid), 1, 0, 0, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->syskind, SYS_WIN32);
    library->ReleaseTLibAttr(attributes);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(Guid(kIid), &info), S_OK);
    ITypeInfo* interfaceHalf = Implemented(info, static_cast<UINT>(-1));
    ASSERT_NE(interfaceHalf, nullptr);
    EXPECT_EQ(Attributes(interfaceHalf).wTypeFlags, 0x11C0);
    interfaceHalf->Release();
    info->Release();
    library->Release();
    BSTR path = nullptr;
    // The registered type library path must point at the module copy itself.
    ASSERT_EQ(QueryPathOfRegTypeLib(Guid(kLibid), 1, 0, 0, &path), S_OK);
    EXPECT_STREQ(path, dll.c_str());
    SysFreeString(path);
  }

  // A stray subkey under the class's key does not survive registering again.
  HKEY stray = nullptr;
  // The subkey two levels deep must vanish on re-registration. That follows from script 102
  // force-removing the class key before writing it again.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (kClassKey + L"\\Stray\\Deeper").c_str(), 0, nullptr,
                            0, KEY_WRITE, nullptr, &stray, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(stray);
  ASSERT_EQ(Regsvr32(dll), 0u);
  EXPECT_FALSE(KeyExists(kClassKey + L"\\Stray"));
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32"), dll);

  // Once unregistered, the type library can no longer be found through the registry.
  ASSERT_EQ(Regsvr32(dll, /*unregister=*/true), 0u);
  ExpectUnregistered();
  ComSession com;
  ITypeLib* library = nullptr;
  EXPECT_NE(LoadRegTypeLib(Guid(kLibid), 1, 0, 0, &library), S_OK);
}

TEST(Registration, PathWithQuotesIsRegisteredIntact) {
  // Apostrophes, doubled apostrophes and a percent sign are characters a registry script's quoting
  // and substitution act on. The path read back must still match character for character.
  const std::wstring dll = CopyModuleTo(kWork + L"\\O'Brien's ''raw'' 100%");
  ASSERT_EQ(Regsvr32(dll), 0u);
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32"), dll);
  EXPECT_EQ(Regsvr32(dll, /*unregister=*/true), 0u);
  ExpectUnregistered();
}

TEST(Registration, TypeLibraryComesFromTheTlbFileWhenTheModuleHasNone) {
  const std::wstring directory = kWork + L"\\without-typelib";
  const std::wstring dll = CopyModuleTo(directory);
  const std::wstring tlb = directory + L"\\VantrelRX.tlb";
  // Removes a .tlb left by an earlier run, so the file found later is the one written here.
  DeleteFileW(tlb.c_str());
  // The type library moves out of the module into VantrelRX.tlb beside it; the module keeps
  // only a resource that is no type library.
  {
    // The type library bytes come from the built module, loaded as data, and not from the copy
    // that is rewritten below.
    HMODULE module = LoadLibraryExW(kBuiltDll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB");
    ASSERT_NE(found, nullptr);
    HANDLE file = CreateFileW(tlb.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, LockResource(LoadResource(module, found)), SizeofResource(module, found),
              &written, nullptr);
    CloseHandle(file);
    FreeLibrary(module);
    // FALSE keeps the copy's other resources; only the TYPELIB resource is replaced.
    HANDLE update = BeginUpdateResourceW(dll.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    char notATypeLibrary[] = "none";
    // sizeof includes the terminator, so the replacement resource is the five bytes "none" plus a
    // null.
    ASSERT_TRUE(UpdateResourceW(update, L"TYPELIB", MAKEINTRESOURCEW(1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), notATypeLibrary,
                                sizeof(notATypeLibrary)));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
  }
  ASSERT_EQ(Regsvr32(dll), 0u);
  {
    ComSession com;
    BSTR path = nullptr;
    ASSERT_EQ(QueryPathOfRegTypeLib(Guid(kLibid), 1, 0, 0, &path), S_OK);
    EXPECT_STREQ(path, tlb.c_str());
    SysFreeString(path);
    // HELPDIR must be the directory of the .tlb, ending with a backslash.
    EXPECT_EQ(ReadString(L"TypeLib\\" + kLibid + L"\\1.0\\HELPDIR"), directory + L"\\");
  }
  EXPECT_EQ(Regsvr32(dll, /*unregister=*/true), 0u);
  ExpectUnregistered();

  // Without either, registration stops at the type library, after the scripts' entries.
  ASSERT_TRUE(DeleteFileW(tlb.c_str()));
  // With neither a type library resource nor the .tlb, registration fails. The class entries
  // written by the scripts beforehand stay, which shows the scripts run before the type library
  // step.
  EXPECT_NE(Regsvr32(dll), 0u);
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32"), dll);
  EXPECT_FALSE(KeyExists(L"TypeLib\\" + kLibid));
  EXPECT_NE(Regsvr32(dll, /*unregister=*/true), 0u) << "nothing to take from the type library";
  // Unregistering failed, so the entries the scripts wrote are removed by hand. This lets
  // ExpectUnregistered hold and keeps later tests starting clean.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey.c_str());
  for (const wchar_t* key :
       {L"Vantrel.RawImageExtractor", L"Vantrel.RawImageExtractor.1", L"AppID\\Vantrel.DLL"}) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"AppID\\" + kAppid).c_str());
  ExpectUnregistered();
}

TEST(Registration, ModulePathOf260CharactersWritesNothing) {
  // C:\vantrel-tests\long\aaaa...\VantrelRX.dll, 260 characters in all.
  CreateDirectoryW(kWork.c_str(), nullptr);
  std::wstring directory = kWork + L"\\long";
  CreateDirectoryW(directory.c_str(), nullptr);
  // The work path is 16 characters and "\long" adds 5, giving 21. The name gets 260 - 21 - 1 - 14
  // = 224 letters. With its backslash the directory reaches 246 characters, and "\VantrelRX.dll"
  // adds 14 more, giving 260.
  directory += L"\\" + std::wstring(260 - directory.size() - 1 - 14, L'a');
  // The "\\?\" prefix lets CreateDirectoryW and CopyFileW take a path this long.
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + directory).c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring dll = directory + L"\\VantrelRX.dll";
  ASSERT_EQ(dll.size(), 260u);
  ASSERT_TRUE(CopyFileW(kBuiltDll.c_str(), (L"\\\\?\\" + dll).c_str(), FALSE)) << GetLastError();

  // Loaded by its plain path. A loader that refuses paths this long skips the test instead of
  // failing it.
  HMODULE module = LoadLibraryW(dll.c_str());
  if (module == nullptr) GTEST_SKIP() << "the loader takes no path this long: " << GetLastError();
  using Entry = HRESULT(STDAPICALLTYPE*)();
  // The entry points are called directly rather than through regsvr32, so their exact HRESULTs can
  // be compared.
  const auto registerServer =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  const auto unregisterServer = reinterpret_cast<Entry>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);
  // Both calls must fail with ERROR_INSUFFICIENT_BUFFER wrapped as an HRESULT, and registering
  // must leave no entry behind.
  EXPECT_EQ(registerServer(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ExpectUnregistered();
  EXPECT_EQ(unregisterServer(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  FreeLibrary(module);
}

TEST(Registration, ScriptClientCreatesTheObjectByItsProgId) {
  const std::wstring dll = CopyModuleTo(kWork + L"\\scripted");
  ASSERT_EQ(Regsvr32(dll), 0u);
  const std::wstring script = kWork + L"\\create.js";
  const char source[] =
      "var extractor = new ActiveXObject(\"Vantrel.RawImageExtractor\");\r\n"
      "WScript.Echo(typeof extractor);\r\n"
      "try { extractor.Extract(); WScript.Echo(\"invoked\"); }\r\n"
      "catch (e) { WScript.Echo(\"no member\"); }\r\n";
  HANDLE file = CreateFileW(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // sizeof minus one leaves the terminator out of the script file.
  WriteFile(file, source, sizeof(source) - 1, &written, nullptr);
  CloseHandle(file);

  // //nologo suppresses cscript's banner, so the output holds only the script's two lines.
  const ProcessResult result = RunProcess(L"cscript.exe //nologo " + Quoted(script));
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  // "object" comes from typeof. The call to Extract throws because the interface has no members of
  // its own, so "no member" is printed. RunProcess has already removed the CRs.
  EXPECT_EQ(result.output, "object\nno member\n");
  EXPECT_EQ(Regsvr32(dll, /*unregister=*/true), 0u);
}

// The object's IDispatch is answered from the registered type library's description of
// IRawImageExtractor, loaded once and shared by every object on every thread.
TEST(Registration, ObjectDispatchComesFromTheRegisteredTypeLibrary) {
  const std::wstring dll = CopyModuleTo(kWork + L"\\dispatch");
  ASSERT_EQ(Regsvr32(dll), 0u);
  const GUID clsid = Guid(kClsid);
  // The type information of a new object, made on the calling thread.
  auto typeInfoOfNewObject = [&] {
    IDispatch* dispatch = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&dispatch)),
              S_OK);
    if (dispatch == nullptr) return static_cast<ITypeInfo*>(nullptr);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), S_OK);

    wchar_t member[] = L"Extract";
    LPOLESTR names[] = {member};
    DISPID id = 0;
    // The type information has no member named Extract, so name lookup fails and the id comes back
    // as DISPID_UNKNOWN.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    DISPPARAMS none = {};
    // Invoking any id, here 1, must report that the member is not found.
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    dispatch->Release();
    return info;
  };

  {
    ComSession com;
    // An object that keeps the module loaded while the others come and go.
    IUnknown* keeper = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&keeper)),
              S_OK);
    ITypeInfo* here = typeInfoOfNewObject();
    ASSERT_NE(here, nullptr);
    const TYPEATTR type = Attributes(here);
    EXPECT_TRUE(IsEqualGUID(type.guid, Guid(kIid)));
    EXPECT_EQ(type.typekind, TKIND_DISPATCH);
    ITypeInfo* there = nullptr;
    // The second object is made on a new thread with its own apartment.
    vantrel::testing::RunOnNewThread([&] {
      ComSession threadCom;
      there = typeInfoOfNewObject();
      // Released at once, before the pointer is compared. This is fine because `here` and `keeper`
      // keep the shared instance alive.
      if (there != nullptr) there->Release();  // only its address is compared
    });
    // The same pointer from both threads shows that one loaded description serves every object.
    EXPECT_EQ(there, here);
    here->Release();
    keeper->Release();
  }
  EXPECT_EQ(Regsvr32(dll, /*unregister=*/true), 0u);
}

// ---- Installer ----

// The text of a registry tree as "reg export" writes it.
std::string RegistrySnapshot(const std::wstring& root) {
  // reg.exe exports to a file. /y overwrites without asking, and the file is deleted first so that
  // a failed export cannot leave an old snapshot to read.
  const std::wstring file = kWork + L"\\snapshot.reg";
  CreateDirectoryW(kWork.c_str(), nullptr);
  DeleteFileW(file.c_str());
  EXPECT_EQ(RunProcess(L"reg.exe export " + Quoted(root) + L" " + Quoted(file) + L" /y").exitCode,
            0u);
  std::string text;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    char chunk[65536];
    DWORD got = 0;
    // The exported text is kept as raw bytes. Two snapshots are compared byte for byte, so any
    // change of encoding or order would also count as a difference.
    while (ReadFile(handle, chunk, sizeof(chunk), &got, nullptr) && got > 0)
      text.append(chunk, got);
    CloseHandle(handle);
  }
  DeleteFileW(file.c_str());
  EXPECT_FALSE(text.empty());
  return text;
}

std::wstring ProgramFiles() {
  wchar_t buffer[MAX_PATH];
  // ProgramW6432 names the 64-bit Program Files directory, even for a 32-bit process. When the
  // variable is missing or does not fit in MAX_PATH, the usual path is used instead.
  const DWORD length = GetEnvironmentVariableW(L"ProgramW6432", buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? buffer : L"C:\\Program Files";
}

// Runs the silent uninstaller and waits for its end: it runs from a copy of itself in the
// temporary directory.
void Uninstall(const std::wstring& installDir) {
  ASSERT_EQ(RunProcess(Quoted(installDir + L"\\Uninstall Vantrel.exe") + L" /S").exitCode, 0u);
  const std::wstring uninstallKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel";
  // Polls every 100 ms, for at most 300 times (30 seconds), until both the uninstall key and the
  // install directory are gone, because the copy keeps working after the launched process exits.
  for (int i = 0; i < 300 && (KeyExists(uninstallKey, HKEY_LOCAL_MACHINE) ||
                              GetFileAttributesW(installDir.c_str()) != INVALID_FILE_ATTRIBUTES);
       ++i) {
    Sleep(100);
  }
  EXPECT_FALSE(KeyExists(uninstallKey, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(GetFileAttributesW(installDir.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Installer, BindsRawFilesToTheHandlerAndTakesItAllAway) {
  const std::wstring raf = kSamples + L"\\fujifilm-s5pro.raf";
  const std::wstring handler = std::wstring(L"\\shellex\\") + kThumbnailHandler;
  const std::wstring provider = std::wstring(L"\\shellex\\") + kThumbnailProvider;
  const std::wstring foreign = L"{0D1B2C3A-0000-4000-8000-00000000FACE}";
  // Another program's thumbnail handler for one of the extensions comes back afterwards.
  HKEY key = nullptr;
  // A foreign handler is placed on .rwl, one of the extensions the installer binds, before
  // installing. It must be restored afterwards.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L".rwl" + handler).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign.c_str()),
                 static_cast<DWORD>((foreign.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  // And another program's thumbnail provider for another extension, with a value of its own.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L".orf" + provider).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign.c_str()),
                 static_cast<DWORD>((foreign.size() + 1) * sizeof(wchar_t)));
  // The Other value is written with 2 wide characters, "x" and its terminator.
  RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"),
                 2 * sizeof(wchar_t));
  RegCloseKey(key);
  ASSERT_FALSE(KeyExists(L".raf")) << "the test prefix starts without .raf";
  // The snapshots are taken after the foreign entries were added, so they belong to the state that
  // uninstalling must restore.
  const std::string classesBefore = RegistrySnapshot(L"HKEY_CLASSES_ROOT");
  const std::string softwareBefore = RegistrySnapshot(L"HKEY_LOCAL_MACHINE\\Software");

  // /S runs the installer silently. Only its exit code and what it leaves behind are checked.
  ASSERT_EQ(RunProcess(Quoted(kSetup) + L" /S").exitCode, 0u);
  const std::wstring installDir = ProgramFiles() + L"\\Vantrel";
  const std::wstring dll = installDir + L"\\VantrelRX.dll";
  EXPECT_NE(GetFileAttributesW(dll.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32"), dll);
  // Each of these fourteen extensions must be bound to both the extractor class and the thumbnail
  // provider.
  for (const wchar_t* extension : {L".crw", L".cr2", L".nef", L".mrw", L".raf", L".x3f", L".dcr",
                                   L".kdc", L".dng", L".orf", L".pef", L".rw2", L".rdc", L".rwl"}) {
    EXPECT_EQ(ReadString(extension + handler), kClsid)
        << std::string(extension, extension + std::wcslen(extension));
    EXPECT_EQ(ReadString(extension + provider), kProviderClsid)
        << std::string(extension, extension + std::wcslen(extension));
  }

  // The shell client asks for a 120 x 80 thumbnail of the RAF sample through the binding that was
  // just installed.
  const ProcessResult extracted =
      RunProcess(Quoted(kShellClient) + L" " + Quoted(raf) + L" 120 80");
  EXPECT_EQ(extracted.exitCode, 0u) << extracted.output;
  EXPECT_EQ(extracted.output, "bitmap 120x80\n");

  Uninstall(installDir);
  EXPECT_FALSE(KeyExists(L"Software\\Vantrel", HKEY_LOCAL_MACHINE));
  ExpectUnregistered();
  EXPECT_FALSE(KeyExists(L".raf")) << "the extension key it created is gone";
  // Both foreign entries must be back, including the second value on the provider key.
  EXPECT_EQ(ReadString(L".rwl" + handler), foreign);
  EXPECT_EQ(ReadString(L".orf" + provider), foreign);
  EXPECT_EQ(ReadString(L".orf" + provider, L"Other"), L"x");
  // Beyond the individual checks, both trees must match their snapshots exactly, so any leftover
  // or lost key fails here.
  EXPECT_TRUE(RegistrySnapshot(L"HKEY_CLASSES_ROOT") == classesBefore)
      << "HKEY_CLASSES_ROOT is as it was before the installation";
  EXPECT_TRUE(RegistrySnapshot(L"HKEY_LOCAL_MACHINE\\Software") == softwareBefore)
      << "HKEY_LOCAL_MACHINE\\Software is as it was before the installation";
  // Removes the test's own foreign entries so that later tests start from the prefix's original
  // state.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".rwl");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".orf");

  const ProcessResult after = RunProcess(Quoted(kShellClient) + L" " + Quoted(raf) + L" 120 80");
  // After uninstalling, the client finds no handler for .raf and exits with code 3.
  EXPECT_EQ(after.exitCode, 3u) << after.output;
  EXPECT_EQ(after.output, "no handler\n");
}

// ---- The thumbnail provider after a plain installation ----

std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
  // A file that cannot be opened gives an empty vector, which callers check for.
  std::vector<std::uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CloseHandle(file);
  return bytes;
}

// Returns the path it wrote so that a call can be passed straight to AskClient.
std::wstring WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

// What the client printed for each size: the bitmap's width and height, or a failure (-1).
struct Answer {
  // -1 in both fields marks a box the client answered with a failure.
  long width = -1;
  long height = -1;
};

std::map<unsigned, Answer> AskClient(const std::wstring& file, std::string& output) {
  const ProcessResult result =
      RunProcess(Quoted(kShellClient) + L" --provider " + Quoted(file) + L" 32 256 1024");
  output = result.output;
  EXPECT_EQ(result.exitCode, 0u) << output;
  // These two messages from the client must never appear, whatever the file.
  EXPECT_EQ(output.find("bad bitmap"), std::string::npos) << output;
  EXPECT_EQ(output.find("stream leaked"), std::string::npos) << output;
  std::map<unsigned, Answer> answers;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    unsigned size = 0;
    long width = 0;
    long height = 0;
    unsigned long code = 0;
    // Lines are read as "SIZE bitmap WxH" or "SIZE failed 0xCODE". A code must have its top bit
    // set, as every failing HRESULT does, and then stores the default -1 answer. Other lines are
    // ignored.
    if (std::sscanf(line.c_str(), "%u bitmap %ldx%ld", &size, &width, &height) == 3) {
      answers[size] = {width, height};
    } else if (std::sscanf(line.c_str(), "%u failed 0x%lx", &size, &code) == 2) {
      EXPECT_GE(code, 0x80000000ul) << line;
      answers[size] = {};
    }
  }
  return answers;
}

TEST(Installer, TheThumbnailProviderNeedsNothingElse) {
  const std::wstring imageMagickKey = L"CLSID\\" + Widen(vantrel::platform::kImageMagickClsidText);
  vantrel::testing::FakeMagickUnregistered noImageMagick;
  // The check that follows requires the ImageMagick class key to be absent from this prefix, so
  // the provider must work without that component.
  ASSERT_FALSE(KeyExists(imageMagickKey)) << "no ImageMagick component in this prefix";
  const std::wstring work = kWork + L"\\provider";
  CreateDirectoryW(kWork.c_str(), nullptr);
  CreateDirectoryW(work.c_str(), nullptr);

  ASSERT_EQ(RunProcess(Quoted(kSetup) + L" /S").exitCode, 0u);
  const std::wstring installDir = ProgramFiles() + L"\\Vantrel";

  // A copy of `bytes` named NAME, with an extension that the installation bound.
  const auto placed = [&](std::wstring name, const std::vector<std::uint8_t>& bytes) {
    // Keeps the file's extension when the installation bound a provider to it. Otherwise ".dng" is
    // appended, so "gopro-hero8-black.gpr" becomes "gopro-hero8-black.gpr.dng" when .gpr is
    // unbound.
    const std::size_t dot = name.find_last_of(L'.');
    if (!KeyExists(name.substr(dot) + L"\\shellex\\" + kThumbnailProvider)) name += L".dng";
    return WriteBytes(work + L"\\" + name, bytes);
  };

  // The shared samples with whole previews: WIDTH x HEIGHT for the boxes 32, 256 and 1024.
  struct Expected {
    const wchar_t* file;
    long sizes[3][2];
  };
  const Expected samples[] = {
      {L"canon-eos-r6-pruned.cr3", {{32, 24}, {256, 171}, {1024, 683}}},
      {L"canon-eos-1ds-mk3-head.cr2", {{32, 24}, {256, 171}, {1024, 683}}},
      {L"nikon-d500-dngconverter.dng", {{32, 21}, {256, 171}, {600, 400}}},
      {L"sony-zv-e10-100k.arw", {{24, 32}, {120, 160}, {120, 160}}},  // turned upright
      {L"pentax-k3ii-160k.pef", {{32, 24}, {256, 171}, {720, 480}}},
  };
  const unsigned boxes[3] = {32, 256, 1024};
  for (const Expected& sample : samples) {
    const std::string name(sample.file, sample.file + std::wcslen(sample.file));
    const std::vector<std::uint8_t> bytes = ReadBytes(kSamples + L"\\" + sample.file);
    ASSERT_FALSE(bytes.empty()) << name;
    std::string output;
    std::map<unsigned, Answer> answers = AskClient(placed(sample.file, bytes), output);
    for (int i = 0; i < 3; ++i) {
      // A box missing from the output is added here with -1, so the comparison below fails for it.
      const Answer answer = answers[boxes[i]];
      // The short side may round either way.
      EXPECT_NEAR(answer.width, sample.sizes[i][0], 1) << name << " at " << boxes[i] << "\n"
                                                       << output;
      EXPECT_NEAR(answer.height, sample.sizes[i][1], 1) << name << " at " << boxes[i];
    }

    // Cut to its first bytes, no preview is whole.
    for (std::size_t length : {std::size_t{16}, std::size_t{300}}) {
      const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + length);
      answers =
          AskClient(placed(L"cut-" + std::to_wstring(length) + L"-" + sample.file, cut), output);
      for (unsigned box : boxes) EXPECT_EQ(answers.count(box), 1u) << output;
      for (const auto& [box, answer] : answers) EXPECT_EQ(answer.width, -1) << name << output;
    }
  }

  // No preview at all, and hostile structures.
  vantrel::fixtures::TiffBuilder loop(vantrel::fixtures::Endian::kLittle);
  // The only directory's next-directory offset is set to 8.
  loop.AddIfd().Ascii(vantrel::fixtures::kMake, "NIKON CORPORATION").NextOffset(8);
  vantrel::fixtures::TiffBuilder huge(vantrel::fixtures::Endian::kBig);
  // The preview's offset and length lie far beyond the end of the tiny file.
  huge.AddIfd()
      .Ascii(vantrel::fixtures::kMake, "Canon")
      .Long(vantrel::fixtures::kJpegOffset, 0xFFFFFF00u)
      .Long(vantrel::fixtures::kJpegLength, 0x7FFFFFFFu);
  // A JPEG whose markers parse, stored inside a valid TIFF, which still cannot be decoded.
  vantrel::fixtures::TiffBuilder stub(vantrel::fixtures::Endian::kLittle);
  const vantrel::fixtures::Bytes stubJpeg = vantrel::fixtures::JpegStub(160, 120);
  const std::uint32_t stubAt = stub.AddBlob(stubJpeg);
  stub.AddIfd()
      .Ascii(vantrel::fixtures::kMake, "NIKON CORPORATION")
      .Long(vantrel::fixtures::kJpegOffset, stubAt)
      .Long(vantrel::fixtures::kJpegLength, static_cast<std::uint32_t>(stubJpeg.size()));
  const std::pair<const wchar_t*, std::vector<std::uint8_t>> failing[] = {
      {L"gopro-hero8-black.gpr", ReadBytes(kSamples + L"\\gopro-hero8-black.gpr")},
      {L"loop.nef", loop.Build()},
      {L"huge.cr2", huge.Build()},
      {L"empty.nef", {}},
      {L"undecodable.nef", stub.Build()},
  };
  // Each failing file must answer every box exactly once, and with a failure.
  for (const auto& [file, bytes] : failing) {
    std::string output;
    const std::map<unsigned, Answer> answers = AskClient(placed(file, bytes), output);
    for (unsigned box : boxes) {
      ASSERT_EQ(answers.count(box), 1u) << output;
      EXPECT_EQ(answers.at(box).width, -1) << output;
    }
  }

  // Uninstalling must again leave no registration behind.
  Uninstall(installDir);
  ExpectUnregistered();
}

}  // namespace
