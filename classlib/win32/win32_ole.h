// The few OLE functions that screen-reader support needs, from oleacc.dll,
// oleaut32.dll and ole32.dll loaded on first use: the program imports none of
// them, so it starts on systems and prefixes that lack them and pays nothing
// until a screen reader asks.
#pragma once

// clang-format off
#include "classlib/win32/win32_state.h"  // windows.h as the backend includes it, first
#include <oleacc.h>
// clang-format on

namespace win32 {

struct OleFunctions {
  decltype(&::LresultFromObject) LresultFromObject = nullptr;
  decltype(&::CreateStdAccessibleObject) CreateStdAccessibleObject = nullptr;
  decltype(&::SysAllocStringLen) SysAllocStringLen = nullptr;
  decltype(&::VariantInit) VariantInit = nullptr;
  decltype(&::CoDisconnectObject) CoDisconnectObject = nullptr;
};

// Loads the libraries and joins this thread to a single-threaded apartment
// the first time; null when any of them is missing. The accessible objects
// call it only once it has succeeded: nobody can reach them before.
const OleFunctions* Ole();
// The functions if Ole() has loaded them, without loading anything.
const OleFunctions* OleIfLoaded();
// Leaves the apartment that Ole() joined; the libraries stay loaded.
void ReleaseOle();

}  // namespace win32
