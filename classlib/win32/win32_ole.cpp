/*
 * Loads three OLE libraries at run time, looks up the functions wanted from them and joins the
 * calling thread to a COM apartment. Ole() does this on its first call and remembers the outcome
 * in loaded, failure included, so a missing library is not looked for again. OleIfLoaded() just
 * reads that outcome, and ReleaseOle() undoes the apartment join.
 */
#include "classlib/win32/win32_ole.h"

namespace win32 {
namespace {

enum class Loaded { kNotYet, kYes, kFailed };

Loaded loaded = Loaded::kNotYet;
bool joined_apartment = false;
decltype(&::CoUninitialize) co_uninitialize = nullptr;
OleFunctions functions;

// A library that failed to load comes in as null and yields a null function, so Load needs no
// separate check for it.
template <typename Function>
bool Find(HMODULE library, const char* name, Function* function) {
  *function =
      library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
  return *function != nullptr;
}

bool Load() {
  const HMODULE ole32 = LoadLibraryW(L"ole32.dll");
  const HMODULE oleaut32 = LoadLibraryW(L"oleaut32.dll");
  const HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
  decltype(&::CoInitializeEx) co_initialize = nullptr;
  if (!Find(ole32, "CoInitializeEx", &co_initialize) || !Find(ole32, "CoUninitialize", &co_uninitialize) ||
      !Find(ole32, "CoDisconnectObject", &functions.CoDisconnectObject) ||
      !Find(oleaut32, "SysAllocStringLen", &functions.SysAllocStringLen) ||
      !Find(oleaut32, "VariantInit", &functions.VariantInit) ||
      !Find(oleacc, "LresultFromObject", &functions.LresultFromObject) ||
      !Find(oleacc, "CreateStdAccessibleObject", &functions.CreateStdAccessibleObject)) {
    return false;
  }
  // Marshalling the object to another process needs an apartment; the
  // window's thread is a single-threaded one, whose calls arrive through the
  // message loop. A thread already in the other kind keeps it.
  const HRESULT joined = co_initialize(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread already in such an apartment, counts as success and needs its own
  // CoUninitialize. RPC_E_CHANGED_MODE joined nothing and must not be balanced by one.
  joined_apartment = SUCCEEDED(joined);
  return joined_apartment || joined == RPC_E_CHANGED_MODE;
}

}  // namespace

const OleFunctions* Ole() {
  if (loaded == Loaded::kNotYet) loaded = Load() ? Loaded::kYes : Loaded::kFailed;
  return OleIfLoaded();
}

const OleFunctions* OleIfLoaded() { return loaded == Loaded::kYes ? &functions : nullptr; }

void ReleaseOle() {
  if (joined_apartment) co_uninitialize();
  joined_apartment = false;
}

}  // namespace win32
