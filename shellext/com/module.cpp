/*
 * The module lock count is moved by LockModule and UnlockModule and is read by DllCanUnloadNow.
 * DllGetClassObject finds the class by CLSID and creates one ClassFactory per class on first
 * request, with a check repeated under gCacheLock. It caches that factory's IUnknown.
 * ReleaseClassObjectCache drops these cached references.
 */
#include "shellext/com/module.h"

#include <atomic>

#include "shellext/com/class_factory.h"
#include "shellext/com/guids.h"
#include "shellext/com/raw_image_extractor.h"
#include "shellext/com/raw_thumbnail_provider.h"

namespace vantrel::shell {
namespace {

std::atomic<long> gLockCount{0};

// The module's classes, each with its class object cache, filled once under the module's lock
// object.
struct ModuleClass {
  const CLSID* clsid;
  ClassFactory::InstanceCreator creator;
  std::atomic<IUnknown*> cache{nullptr};
};
ModuleClass gClasses[] = {
    {&kClsidRawImageExtractor, &RawImageExtractor::Create},
    {&kClsidRawThumbnailProvider, &RawThumbnailProvider::Create},
};
SRWLOCK gCacheLock = SRWLOCK_INIT;

}  // namespace

void LockModule() { gLockCount.fetch_add(1); }
void UnlockModule() { gLockCount.fetch_sub(1); }
long ModuleLockCount() { return gLockCount.load(); }

HMODULE ModuleHandle() {
  HMODULE module = nullptr;
  // The address of this function names the module containing this code; the unchanged reference
  // count means no FreeLibrary is owed.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ModuleHandle), &module);
  return module;
}

void ReleaseClassObjectCache() {
  for (ModuleClass& moduleClass : gClasses) {
    // exchange empties the slot as it reads it, so each cached object is released once even if
    // this runs twice.
    IUnknown* object = moduleClass.cache.exchange(nullptr);
    if (object != nullptr) object->Release();
  }
}

}  // namespace vantrel::shell

using vantrel::shell::gCacheLock;
using vantrel::shell::gClasses;

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  vantrel::shell::ModuleClass* found = nullptr;
  for (vantrel::shell::ModuleClass& moduleClass : gClasses) {
    if (IsEqualCLSID(rclsid, *moduleClass.clsid)) found = &moduleClass;
  }
  if (found == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // This acquire pairs with the release store below, so a cached pointer seen here points at a
  // fully made object.
  IUnknown* object = found->cache.load(std::memory_order_acquire);
  if (object == nullptr) {
    AcquireSRWLockExclusive(&gCacheLock);
    // Checked again under the lock, so concurrent first callers create only one factory.
    object = found->cache.load(std::memory_order_relaxed);
    HRESULT made = S_OK;
    if (object == nullptr) {
      made = vantrel::shell::ClassFactory::Create(found->creator, IID_IUnknown,
                                                  reinterpret_cast<void**>(&object));
      if (SUCCEEDED(made)) found->cache.store(object, std::memory_order_release);
    }
    ReleaseSRWLockExclusive(&gCacheLock);
    if (FAILED(made)) return made;
  }
  // The caller gets its own reference; the cache keeps the one taken at creation.
  return object->QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return vantrel::shell::ModuleLockCount() == 0 ? S_OK : S_FALSE; }
