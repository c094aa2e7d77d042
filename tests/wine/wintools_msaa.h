// How the helper reads windows as a screen reader does: through the objects
// that AccessibleObjectFromWindow hands out, and nothing else.
#pragma once

#include <windows.h>
// After windows.h.
#include <oleacc.h>

#include <string>

namespace wintools {

// Debian's static import library's IID_IAccessible reads as garbage; the
// compiler's own copy of the interface id does not.
extern const IID& kIAccessible;

std::string Utf8(const wchar_t* text, int length);
VARIANT ChildId(LONG id);
std::string NameOf(IAccessible* object, LONG id);
// One line: how the object (or its simple element `id`) describes itself.
void Describe(const char* what, IAccessible* object, LONG id);
// The window's object of that id (OBJID_CLIENT, OBJID_WINDOW), or null.
IAccessible* ObjectOf(HWND window, LONG object_id);
// The names of the client object's simple elements, each followed by '|'.
std::string ChildNames(IAccessible* client);

}  // namespace wintools
