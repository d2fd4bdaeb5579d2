// The module's registry scripts (REGISTRY 101 to 103), run the way registration runs them,
// against a registry kept in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shellext/identifiers.h"
#include "shellext/registry/memory_registry.h"
#include "shellext/registry/registry_script.h"
#include "shellext/resources/registry_scripts.h"

namespace vantrel::registry {
namespace {

using Lines = std::vector<std::wstring>;

// Widen turns each byte into one wide character without any UTF-8 decoding, so it is suited to
// ASCII text such as the identifier strings widened below.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The identifiers are widened once here so that expected dump lines can be built by joining them
// with wide literals.
const std::wstring kClsid = Widen(shell::kClsidText);
const std::wstring kLibid = Widen(shell::kLibidText);
const std::wstring kAppid = Widen(shell::kAppidText);
// A module path with a space and backslashes; the InprocServer32 default value in the dumps must
// show it unchanged after script substitution.
const std::wstring kModule = L"C:\\Program Files\\Vantrel\\VantrelRX.dll";

// Each TEST_F builds a new fixture, so every test starts from an empty MemoryRegistry in registry_
// unless it adds keys itself.
class ModuleScripts : public ::testing::Test {
 protected:
  // DllRegisterServer's two script steps: the AppID script, then the class script.
  HResult Register(const std::wstring& module = kModule) {
    HResult hr = RunScript(shell::kAppIdScript, ScriptMode::kRegister, module);
    // The class script runs only if the AppID script succeeded, so the first failing step's result
    // is the one returned.
    if (Succeeded(hr)) hr = RunScript(shell::kClassScript, ScriptMode::kRegister, module);
    return hr;
  }

  // DllUnregisterServer's script steps: the class script, then the AppID script.
  HResult Unregister() {
    // This is the reverse of registration's order. If the class step fails, the AppID step is
    // skipped, which UnregistrationStopsAtAnUnlistedSubkey checks.
    HResult hr = RunScript(shell::kClassScript, ScriptMode::kUnregister, kModule);
    if (Succeeded(hr)) hr = RunScript(shell::kAppIdScript, ScriptMode::kUnregister, kModule);
    return hr;
  }

  HResult RunScript(const wchar_t* script, ScriptMode mode, const std::wstring& module) {
    ScriptError error;
    // MODULE is passed through QuoteForScript so that apostrophes and percent signs in a path
    // survive the script syntax, as ModulePathKeepsItsQuotesAndPercentSigns checks. APPID is
    // passed as the plain identifier text.
    const HResult hr = RunRegistryScript(
        script, {{L"MODULE", QuoteForScript(module)}, {L"APPID", kAppid}}, mode, registry_, &error);
    // A script error fails the test with its script line even when the caller only compares the
    // HResult, so a parse problem can't hide behind an expected return code.
    EXPECT_TRUE(error.message.empty()) << "line " << error.line << ": " << error.message;
    return hr;
  }

  MemoryRegistry registry_;
};

TEST_F(ModuleScripts, RegistrationWritesTheClassAndAppIdEntries) {
  ASSERT_EQ(Register(), kSOk);
  const std::wstring key = L"CLSID\\" + kClsid;
  // In a dump, each key line is followed by its value lines, written as "key name = 'data'" with @
  // for the default value, and then by its subkeys. A key without values, like Programmable,
  // appears as a bare line.
  EXPECT_EQ(registry_.Dump(),
            (Lines{
                L"AppID",
                L"AppID\\Vantrel.DLL",
                L"AppID\\Vantrel.DLL AppID = '" + kAppid + L"'",
                L"AppID\\" + kAppid,
                L"AppID\\" + kAppid + L" @ = 'Vantrel'",
                L"CLSID",
                key,
                key + L" @ = 'RawImageExtractor Class'",
                key + L" AppID = '" + kAppid + L"'",
                key + L"\\InprocServer32",
                key + L"\\InprocServer32 @ = '" + kModule + L"'",
                key + L"\\InprocServer32 ThreadingModel = 'Apartment'",
                key + L"\\ProgID",
                key + L"\\ProgID @ = 'Vantrel.RawImageExtractor.1'",
                key + L"\\Programmable",
                key + L"\\TypeLib",
                key + L"\\TypeLib @ = '" + kLibid + L"'",
                key + L"\\VersionIndependentProgID",
                key + L"\\VersionIndependentProgID @ = 'Vantrel.RawImageExtractor'",
                L"Vantrel.RawImageExtractor",
                L"Vantrel.RawImageExtractor @ = 'RawImageExtractor Class'",
                L"Vantrel.RawImageExtractor\\CLSID",
                L"Vantrel.RawImageExtractor\\CLSID @ = '" + kClsid + L"'",
                L"Vantrel.RawImageExtractor\\CurVer",
                L"Vantrel.RawImageExtractor\\CurVer @ = 'Vantrel.RawImageExtractor.1'",
                L"Vantrel.RawImageExtractor.1",
                L"Vantrel.RawImageExtractor.1 @ = 'RawImageExtractor Class'",
                L"Vantrel.RawImageExtractor.1\\CLSID",
                L"Vantrel.RawImageExtractor.1\\CLSID @ = '" + kClsid + L"'",
            }));
}

TEST_F(ModuleScripts, RegisteringAgainGivesTheSameTreeWithoutStrays) {
  ASSERT_EQ(Register(), kSOk);
  // A second registration over an unchanged tree must give exactly the same dump.
  const Lines once = registry_.Dump();
  ASSERT_EQ(Register(), kSOk);
  EXPECT_EQ(registry_.Dump(), once);

  const std::wstring key = L"CLSID\\" + kClsid;
  // The strays are a subkey two levels below the class key, a value on the class key and a value
  // on InprocServer32. Registering again must remove all three, not merely write over its own
  // values.
  ASSERT_EQ(registry_.CreateKey(key + L"\\Stray\\Deeper"), kSOk);
  ASSERT_EQ(registry_.SetString(key, L"Stray", L"x"), kSOk);
  ASSERT_EQ(registry_.SetString(key + L"\\InprocServer32", L"Stray", L"x"), kSOk);
  ASSERT_EQ(Register(), kSOk);
  EXPECT_EQ(registry_.Dump(), once);
}

TEST_F(ModuleScripts, UnregistrationRemovesEverythingButTheSharedRoots) {
  // Other programs' entries under the shared keys, and one that the scripts never touch.
  ASSERT_EQ(registry_.CreateKey(L"CLSID\\{00000000-1111-2222-3333-444444444444}"), kSOk);
  ASSERT_EQ(registry_.CreateKey(L"AppID\\Other.DLL"), kSOk);
  ASSERT_EQ(registry_.CreateKey(L".nef"), kSOk);
  // The snapshot already contains the AppID and CLSID roots, because the keys above created them.
  // The comparison therefore checks that unregistration keeps both the roots and their other
  // children.
  const Lines before = registry_.Dump();

  ASSERT_EQ(Register(), kSOk);
  EXPECT_EQ(Unregister(), kSOk);
  EXPECT_EQ(registry_.Dump(), before);

  // Into an empty registry the shared roots come with registration and stay afterwards.
  MemoryRegistry empty;
  // The swap gives the fixture a fresh, empty registry. The previous contents move into `empty`
  // and go when the test ends.
  std::swap(registry_, empty);
  ASSERT_EQ(Register(), kSOk);
  EXPECT_EQ(Unregister(), kSOk);
  // Only the roots remain: registration created them, and unregistration leaves them even when
  // nothing is under them.
  EXPECT_EQ(registry_.Dump(), (Lines{L"AppID", L"CLSID"}));
  // Unregistering again, with nothing registered, still returns kSOk, so an absent key is not an
  // error.
  EXPECT_EQ(Unregister(), kSOk) << "unregistering what is not registered";
}

TEST_F(ModuleScripts, UnregistrationStopsAtAnUnlistedSubkey) {
  ASSERT_EQ(Register(), kSOk);
  const std::wstring key = L"CLSID\\" + kClsid;
  ASSERT_EQ(registry_.CreateKey(key + L"\\Implemented Categories"), kSOk);
  // The class script doesn't list "Implemented Categories", so removing the class key stops with
  // kErrorAccessDenied. The listed subkeys, such as InprocServer32, are already gone by then, so a
  // failed unregistration can leave a partial tree.
  EXPECT_EQ(Unregister(), kErrorAccessDenied);
  EXPECT_TRUE(registry_.HasKey(key + L"\\Implemented Categories"));
  EXPECT_FALSE(registry_.HasKey(key + L"\\InprocServer32"));
  EXPECT_TRUE(registry_.HasKey(L"AppID\\Vantrel.DLL")) << "the AppID step is not run";
}

TEST_F(ModuleScripts, ModulePathKeepsItsQuotesAndPercentSigns) {
  // The first path has single and doubled apostrophes. The second has percent signs, including a
  // literal %MODULE% that must not be substituted a second time. Both paths register into the same
  // registry, and the second overwrites the first.
  for (const std::wstring path : {L"C:\\Users\\O'Brien\\Vantrel's ''tools''\\VantrelRX.dll",
                                  L"D:\\100% raw\\%MODULE%\\VantrelRX.dll"}) {
    ASSERT_EQ(Register(path), kSOk) << path;
    EXPECT_EQ(registry_.Value(L"CLSID\\" + kClsid + L"\\InprocServer32", L""), path);
  }
}

// REGISTRY 103: the thumbnail provider's class, in process and apartment threaded, with nothing
// that keeps the shell from isolating it; unregistering leaves the extractor's entries alone.
TEST_F(ModuleScripts, ThumbnailProviderScript) {
  const std::wstring provider = Widen(shell::kProviderClsidText);
  const std::wstring key = L"CLSID\\" + provider;
  ASSERT_EQ(RunScript(shell::kProviderScript, ScriptMode::kRegister, kModule), kSOk);
  // Unlike the class script's dump, this one has no AppID value, no TypeLib or Programmable key,
  // and no AppID tree.
  EXPECT_EQ(registry_.Dump(),
            (Lines{
                L"CLSID",
                key,
                key + L" @ = 'RawThumbnailProvider Class'",
                key + L"\\InprocServer32",
                key + L"\\InprocServer32 @ = '" + kModule + L"'",
                key + L"\\InprocServer32 ThreadingModel = 'Apartment'",
                key + L"\\ProgID",
                key + L"\\ProgID @ = 'Vantrel.RawThumbnailProvider.1'",
                key + L"\\VersionIndependentProgID",
                key + L"\\VersionIndependentProgID @ = 'Vantrel.RawThumbnailProvider'",
                L"Vantrel.RawThumbnailProvider",
                L"Vantrel.RawThumbnailProvider @ = 'RawThumbnailProvider Class'",
                L"Vantrel.RawThumbnailProvider\\CLSID",
                L"Vantrel.RawThumbnailProvider\\CLSID @ = '" + provider + L"'",
                L"Vantrel.RawThumbnailProvider\\CurVer",
                L"Vantrel.RawThumbnailProvider\\CurVer @ = 'Vantrel.RawThumbnailProvider.1'",
                L"Vantrel.RawThumbnailProvider.1",
                L"Vantrel.RawThumbnailProvider.1 @ = 'RawThumbnailProvider Class'",
                L"Vantrel.RawThumbnailProvider.1\\CLSID",
                L"Vantrel.RawThumbnailProvider.1\\CLSID @ = '" + provider + L"'",
            }));

  // All three scripts in registration's order, and back in unregistration's order.
  ASSERT_EQ(Register(), kSOk);
  const Lines both = registry_.Dump();
  // The provider's entries are already present, so registering them again must leave the dump as
  // it was.
  ASSERT_EQ(RunScript(shell::kProviderScript, ScriptMode::kRegister, kModule), kSOk);
  EXPECT_EQ(registry_.Dump(), both) << "registering again changes nothing";
  ASSERT_EQ(RunScript(shell::kProviderScript, ScriptMode::kUnregister, kModule), kSOk);
  EXPECT_FALSE(registry_.HasKey(key));
  // Removing the provider's key leaves the extractor's class key in place, although both live
  // under CLSID.
  EXPECT_TRUE(registry_.HasKey(L"CLSID\\" + kClsid));
  ASSERT_EQ(RunScript(shell::kClassScript, ScriptMode::kUnregister, kModule), kSOk);
  // The provider script runs again after its key is gone, which must still succeed.
  ASSERT_EQ(RunScript(shell::kProviderScript, ScriptMode::kUnregister, kModule), kSOk);
  ASSERT_EQ(RunScript(shell::kAppIdScript, ScriptMode::kUnregister, kModule), kSOk);
  // After all three scripts are unregistered, only the shared roots remain.
  EXPECT_EQ(registry_.Dump(), (Lines{L"AppID", L"CLSID"}));
}

}  // namespace
}  // namespace vantrel::registry
