// The class object of the module's COM classes: one per class, each making that class's objects.
#pragma once

#include <unknwn.h>
#include <windows.h>

namespace vantrel::shell {

class ClassFactory final : public IClassFactory {
 public:
  // Makes an object of the class (aggregated when `outer` is not null) and asks it for `riid`.
  using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

  // Makes a class object whose instances `creator` makes, and asks it for `riid`;
  // E_OUTOFMEMORY when it cannot be allocated.
  static HRESULT Create(InstanceCreator creator, REFIID riid, void** ppv);

  // IUnknown. The count moves under the object's own lock, together with the module lock:
  // going from 1 to 2 (a client beyond the cache) locks the module, going back unlocks it.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IClassFactory
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  explicit ClassFactory(InstanceCreator creator) : creator_(creator) {}
  ~ClassFactory() = default;

  InstanceCreator creator_;

  SRWLOCK lock_ = SRWLOCK_INIT;
  ULONG references_ = 0;
};

}  // namespace vantrel::shell
