// A form's window as screen readers see it through Microsoft Active
// Accessibility: the client area, with the form's labels as its children.
#pragma once

#include <string>
#include <vector>

#include "classlib/accessibility/accessibility.h"
#include "classlib/win32/win32_ole.h"

namespace win32 {

// The client object of one window. The labels are simple elements (child ids
// 1, 2, ... in the form's order); the form's status bar, a frame around them
// without words of its own, is left out, so that each label is one step from
// the window. COM reference counted; it outlives its window when a screen
// reader still holds it, and then answers that it is disconnected.
class AccessibleWindow final : public IAccessible {
 public:
  explicit AccessibleWindow(HWND hwnd);

  void SetTree(const std::vector<accessibility::Node>& nodes);
  // A node's name changed: keeps it and tells screen readers once, when the
  // node is one they see.
  void NameChanged(int node, const std::string& name);
  // The answer to WM_GETOBJECT for the client area, or 0 to leave it to the
  // system.
  LRESULT Answer(WPARAM wparam);
  // The window is going: every later call fails, and remote holders are cut off.
  void Disconnect();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch: screen readers call the vtable, not Invoke.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;
  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override;
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override;
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override;
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override;
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override;
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override;

 private:
  struct Child {
    int node = -1;  // in the form's tree
    std::string name;
    TRect bounds;  // in client coordinates
  };

  ~AccessibleWindow() = default;
  // The child a VARIANT names: 0 for the client object itself, or -1 when it
  // names none (or the window is gone).
  int ChildOf(const VARIANT& child) const;
  RECT ScreenRect(int child) const;

  LONG references_ = 1;
  HWND hwnd_;
  std::string name_;  // the window's caption
  std::vector<Child> children_;
};

}  // namespace win32
