/*
 * Create makes a class object and hands out its first reference through QueryInterface, deleting
 * the object if that fails. References change under the object's SRW lock. Crossing between one
 * and two references locks or unlocks the module, so the single cached reference does not keep the
 * module loaded. CreateInstance forwards to the creator after the aggregation check.
 */
#include "shellext/com/class_factory.h"

#include <new>

#include "shellext/com/module.h"

namespace vantrel::shell {

HRESULT ClassFactory::Create(InstanceCreator creator, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A new object has 0 references; the QueryInterface below raises that to 1.
  ClassFactory* factory = new (std::nothrow) ClassFactory(creator);
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  // On failure no reference was taken, so the object is deleted directly rather than released.
  if (FAILED(hr)) delete factory;
  return hr;
}

STDMETHODIMP ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
  AcquireSRWLockExclusive(&lock_);
  const ULONG count = ++references_;
  if (count == 2) LockModule();
  ReleaseSRWLockExclusive(&lock_);
  return count;
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  AcquireSRWLockExclusive(&lock_);
  const ULONG count = --references_;
  if (count == 1) UnlockModule();
  ReleaseSRWLockExclusive(&lock_);
  // The lock is a member, so it is released before the object is deleted.
  if (count == 0) delete this;
  return count;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // An aggregate hands out the inner IUnknown only; anything else would lose the identity.
  if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  return creator_(outer, riid, ppv);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace vantrel::shell
