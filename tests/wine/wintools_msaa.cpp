// How the helper reads windows as a screen reader does.
#include "tests/wine/wintools_msaa.h"

#include <cstdio>

namespace wintools {

const IID& kIAccessible = __uuidof(IAccessible);

// The explicit length keeps terminators out of both size and result: one U+00E9 gives size 2 and a
// two-byte string. Null or empty text returns early, since the conversion rejects a zero length.
std::string Utf8(const wchar_t* text, int length) {
  if (!text || length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// A VT_I4 variant owns no memory, so callers can pass the result as a temporary without clearing
// it.
VARIANT ChildId(LONG id) {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = id;
  return child;
}

std::string NameOf(IAccessible* object, LONG id) {
  BSTR name = nullptr;
  // S_FALSE counts as success but may come with a null name, so both are checked.
  if (FAILED(object->get_accName(ChildId(id), &name)) || !name) return {};
  std::string utf8 = Utf8(name, static_cast<int>(SysStringLen(name)));
  SysFreeString(name);
  return utf8;
}

void Describe(const char* what, IAccessible* object, LONG id) {
  VARIANT role, state;
  // Starting as VT_EMPTY, a variant whose getter fails prints as -1 (state 0xffffffff) and can
  // still be cleared.
  VariantInit(&role);
  VariantInit(&state);
  object->get_accRole(ChildId(id), &role);
  object->get_accState(ChildId(id), &state);
  LONG left = 0, top = 0, width = 0, height = 0, children = 0;
  object->accLocation(&left, &top, &width, &height, ChildId(id));
  // Simple elements have no children of their own, so their count stays 0.
  if (id == CHILDID_SELF) object->get_accChildCount(&children);
  std::printf("%s role=%ld state=0x%lx at %ld %ld %ld %ld children=%ld name=%s\n", what,
              role.vt == VT_I4 ? role.lVal : -1L, state.vt == VT_I4 ? state.lVal : -1L, left, top, width,
              height, children, NameOf(object, id).c_str());
  // A role may arrive as a string, which this frees.
  VariantClear(&role);
  VariantClear(&state);
}

// The caller owns the returned reference and must Release it.
IAccessible* ObjectOf(HWND window, LONG object_id) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(object_id), kIAccessible,
                                        reinterpret_cast<void**>(&object))))
    return nullptr;
  return object;
}

std::string ChildNames(IAccessible* client) {
  LONG count = 0;
  client->get_accChildCount(&count);
  std::string names;
  for (LONG id = 1; id <= count; ++id) names += NameOf(client, id) + "|";
  return names;
}

}  // namespace wintools
