/*
 * Answers a screen reader's questions about one form window from a flat copy of the form's tree:
 * node 0 gives the name, label nodes become numbered children and other nodes are dropped. The
 * accessibility functions at the end create the object with the first tree and feed it later trees
 * and name changes. A WM_GETOBJECT request goes through Answer, which loads OLE and hands the
 * object out; the reader's calls then come in through the IAccessible methods. Those that look up
 * a child check their out pointers first, then hwnd_, then the child id. Once Disconnect has
 * cleared hwnd_, they answer RPC_E_DISCONNECTED.
 */
#include "classlib/win32/win32_accessible.h"

#include <new>

#include "classlib/win32/win32_state.h"

namespace win32 {
namespace {

// Roles and state bits travel the same way as child ids, as a VT_I4, so get_accRole and
// get_accState use this too.
void SetChildId(VARIANT* variant, LONG id) {
  variant->vt = VT_I4;
  variant->lVal = id;
}

// VariantInit overwrites without freeing what was there, which suits an out parameter that may
// arrive uninitialised.
void SetEmpty(VARIANT* variant) { Ole()->VariantInit(variant); }

// A BSTR of the words, or null for none.
BSTR AllocateString(const std::string& utf8) {
  if (utf8.empty()) return nullptr;
  const std::wstring wide = Widen(utf8);
  return Ole()->SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Right and bottom are outside, so of two labels that touch at x = 50 just the right-hand one
// contains that point.
bool Contains(const RECT& rect, LONG x, LONG y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace

AccessibleWindow::AccessibleWindow(HWND hwnd) : hwnd_(hwnd) {}

// Child ids follow position among the labels, while Child::node keeps the index in the full tree.
// With nodes form, frame, label, label, the children hold nodes 2 and 3 and get the ids 1 and 2.
// No event is raised here.
void AccessibleWindow::SetTree(const std::vector<accessibility::Node>& nodes) {
  children_.clear();
  name_ = nodes.empty() ? std::string() : nodes[0].name;
  for (std::size_t node = 1; node < nodes.size(); ++node) {
    if (nodes[node].role == accessibility::Role::kLabel)
      children_.push_back({static_cast<int>(node), nodes[node].name, nodes[node].bounds});
  }
}

void AccessibleWindow::NameChanged(int node, const std::string& name) {
  if (!hwnd_) return;
  // -1 means nothing to tell, because CHILDID_SELF is 0 and a valid id. An unchanged name or a
  // node that is not kept leaves it at -1.
  LONG id = -1;
  if (node == 0 && name != name_) {
    name_ = name;
    id = CHILDID_SELF;
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].node == node && children_[i].name != name) {
      children_[i].name = name;
      // Ids start at 1, after the client object's 0: a change to the label in children_[1] is
      // announced as child 2.
      id = static_cast<LONG>(i + 1);
    }
  }
  // Nobody listening costs the system nothing.
  if (id >= 0) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd_, OBJID_CLIENT, id);
}

LRESULT AccessibleWindow::Answer(WPARAM wparam) {
  const OleFunctions* ole = Ole();
  if (!ole || !hwnd_) return 0;
  // LresultFromObject reports failure as a negative HRESULT. That becomes 0, which FormProc takes
  // as a sign to let DefWindowProc answer.
  const LRESULT result =
      ole->LresultFromObject(__uuidof(IAccessible), wparam, static_cast<IAccessible*>(this));
  return result > 0 ? result : 0;
}

// The owner must still hold its own reference here, since disconnecting can release all the
// others. OleIfLoaded keeps a window that no reader asked about from loading the libraries just to
// close.
void AccessibleWindow::Disconnect() {
  hwnd_ = nullptr;
  children_.clear();
  // Drops the references that marshalled copies hold; their holders' next
  // calls fail as disconnected.
  if (const OleFunctions* ole = OleIfLoaded()) ole->CoDisconnectObject(static_cast<IAccessible*>(this), 0);
}

// Readers pass ids as VT_I4 or VT_I2, and VT_EMPTY is taken as the object itself. With two labels,
// 0 to 2 are accepted and 3 or -5 gives -1. Callers index children_ with the result minus 1, so
// this range check is what keeps them inside the vector.
int AccessibleWindow::ChildOf(const VARIANT& child) const {
  LONG id = -1;
  if (child.vt == VT_I4) id = child.lVal;
  if (child.vt == VT_I2) id = child.iVal;
  if (child.vt == VT_EMPTY) id = CHILDID_SELF;
  return id >= 0 && id <= static_cast<LONG>(children_.size()) ? static_cast<int>(id) : -1;
}

// Needs a live hwnd_ and a child that ChildOf accepted, or an index from children_ plus 1.
RECT AccessibleWindow::ScreenRect(int child) const {
  RECT rect{};
  if (child == CHILDID_SELF) {
    GetClientRect(hwnd_, &rect);
  } else {
    const TRect& bounds = children_[child - 1].bounds;
    rect = RECT{bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
  }
  // A RECT is laid out as two POINTs, top left and bottom right, hence the count of 2. The null
  // target window means screen coordinates.
  MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Every call checks first that the window is still there and what it asks about.
#define ZARN_CHECK_CHILD(variant, child)               \
  if (!hwnd_) return RPC_E_DISCONNECTED;               \
  [[maybe_unused]] const int child = ChildOf(variant); \
  if (child < 0) return E_INVALIDARG

HRESULT AccessibleWindow::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // The three interfaces form one inheritance chain, so a single pointer serves them all, and
  // asking for IUnknown gives the same address each time, as COM's identity rule demands.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
    *object = static_cast<IAccessible*>(this);
    // The caller gets a reference of its own and must Release it.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG AccessibleWindow::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

// The count starts at 1 for the NativeWindow that made the object, and DestroyNativeWindow gives
// that one up. The result is kept in a local because no member may be read after the delete.
ULONG AccessibleWindow::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Zero type descriptions agrees with GetTypeInfo and the other IDispatch methods answering
// E_NOTIMPL.
HRESULT AccessibleWindow::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT AccessibleWindow::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT AccessibleWindow::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT AccessibleWindow::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT AccessibleWindow::get_accParent(IDispatch** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  // The out pointer is nulled before this check, so a failed call never leaves the reader with a
  // stale pointer to release.
  if (!hwnd_) return RPC_E_DISCONNECTED;
  // The system's object for the whole window, frame and caption included.
  return Ole()->CreateStdAccessibleObject(hwnd_, OBJID_WINDOW, __uuidof(IDispatch),
                                          reinterpret_cast<void**>(parent));
}

HRESULT AccessibleWindow::get_accChildCount(LONG* count) {
  if (!count) return E_POINTER;
  if (!hwnd_) return RPC_E_DISCONNECTED;
  *count = static_cast<LONG>(children_.size());
  return S_OK;
}

HRESULT AccessibleWindow::get_accChild(VARIANT variant, IDispatch** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ZARN_CHECK_CHILD(variant, child);
  // The labels are simple elements: their parent answers for them.
  return child == CHILDID_SELF ? E_INVALIDARG : S_FALSE;
}

HRESULT AccessibleWindow::get_accName(VARIANT variant, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  ZARN_CHECK_CHILD(variant, child);
  // Widening the name allocates and may throw. An exception must not cross a COM call, so it is
  // turned into an HRESULT.
  try {
    *name = AllocateString(child == CHILDID_SELF ? name_ : children_[child - 1].name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // An empty name comes back as a null BSTR with S_FALSE, meaning that there is no name rather
  // than an error.
  return *name ? S_OK : S_FALSE;
}

// Description, help, shortcut and default action forward here as well, since none of them exists
// either. The checks still run first, so a bad child id gives E_INVALIDARG and not
// DISP_E_MEMBERNOTFOUND.
HRESULT AccessibleWindow::get_accValue(VARIANT variant, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ZARN_CHECK_CHILD(variant, child);
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleWindow::get_accDescription(VARIANT variant, BSTR* description) {
  return get_accValue(variant, description);
}

HRESULT AccessibleWindow::get_accRole(VARIANT variant, VARIANT* role) {
  if (!role) return E_POINTER;
  ZARN_CHECK_CHILD(variant, child);
  SetChildId(role, child == CHILDID_SELF ? ROLE_SYSTEM_CLIENT : ROLE_SYSTEM_STATICTEXT);
  return S_OK;
}

HRESULT AccessibleWindow::get_accState(VARIANT variant, VARIANT* state) {
  if (!state) return E_POINTER;
  ZARN_CHECK_CHILD(variant, child);
  LONG bits = STATE_SYSTEM_READONLY;
  // GetFocus knows just the calling thread's focus. It gives the right answer when the call
  // arrives on the window's own thread, as it does through the single-threaded apartment.
  if (child == CHILDID_SELF) bits = STATE_SYSTEM_FOCUSABLE | (GetFocus() == hwnd_ ? STATE_SYSTEM_FOCUSED : 0);
  // Applies to labels too: they have no window of their own and are hidden along with the form.
  if (!IsWindowVisible(hwnd_)) bits |= STATE_SYSTEM_INVISIBLE;
  SetChildId(state, bits);
  return S_OK;
}

HRESULT AccessibleWindow::get_accHelp(VARIANT variant, BSTR* help) { return get_accValue(variant, help); }

HRESULT AccessibleWindow::get_accHelpTopic(BSTR* file, VARIANT variant, LONG* topic) {
  if (!file || !topic) return E_POINTER;
  *file = nullptr;
  *topic = 0;
  ZARN_CHECK_CHILD(variant, child);
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleWindow::get_accKeyboardShortcut(VARIANT variant, BSTR* shortcut) {
  return get_accValue(variant, shortcut);
}

// Focus is reported for the client object as a whole, not for a label. When it is elsewhere, the
// VARIANT stays empty and the result is S_FALSE.
HRESULT AccessibleWindow::get_accFocus(VARIANT* focus) {
  if (!focus) return E_POINTER;
  SetEmpty(focus);
  if (!hwnd_) return RPC_E_DISCONNECTED;
  if (GetFocus() != hwnd_) return S_FALSE;
  SetChildId(focus, CHILDID_SELF);
  return S_OK;
}

HRESULT AccessibleWindow::get_accSelection(VARIANT* selection) {
  if (!selection) return E_POINTER;
  SetEmpty(selection);
  return hwnd_ ? DISP_E_MEMBERNOTFOUND : RPC_E_DISCONNECTED;
}

HRESULT AccessibleWindow::get_accDefaultAction(VARIANT variant, BSTR* action) {
  return get_accValue(variant, action);
}

HRESULT AccessibleWindow::accSelect(LONG, VARIANT variant) {
  ZARN_CHECK_CHILD(variant, child);
  return DISP_E_MEMBERNOTFOUND;
}

// Gives width and height, not the right and bottom edges: a label from x = 110 to 150 on the
// screen has left 110 and width 40.
HRESULT AccessibleWindow::accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT variant) {
  if (!left || !top || !width || !height) return E_POINTER;
  *left = *top = *width = *height = 0;
  ZARN_CHECK_CHILD(variant, child);
  const RECT rect = ScreenRect(child);
  *left = rect.left;
  *top = rect.top;
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  return S_OK;
}

HRESULT AccessibleWindow::accNavigate(LONG direction, VARIANT start, VARIANT* end) {
  if (!end) return E_POINTER;
  SetEmpty(end);
  ZARN_CHECK_CHILD(start, child);
  const LONG count = static_cast<LONG>(children_.size());
  // 0 stands for no such neighbour. It is also what stepping back from label 1 gives, so both end
  // in S_FALSE below.
  LONG found = 0;
  switch (direction) {
    case NAVDIR_FIRSTCHILD:
    case NAVDIR_LASTCHILD:
      if (child != CHILDID_SELF) return E_INVALIDARG;  // a simple element has no children
      // Without labels these give 1 and 0, both outside 1 to count, so an empty form needs no case
      // of its own.
      found = direction == NAVDIR_FIRSTCHILD ? 1 : count;
      break;
    // The labels stand in one row, in reading order.
    case NAVDIR_NEXT:
    // With three labels, going on from 3 gives 4, which is past count and ends in S_FALSE.
    case NAVDIR_RIGHT: found = child == CHILDID_SELF ? 0 : child + 1; break;
    case NAVDIR_PREVIOUS:
    case NAVDIR_LEFT: found = child == CHILDID_SELF ? 0 : child - 1; break;
    case NAVDIR_UP:
    case NAVDIR_DOWN: break;
    default: return E_INVALIDARG;
  }
  // Siblings of the client object itself are the window's business.
  if (found < 1 || found > count) return S_FALSE;
  SetChildId(end, found);
  return S_OK;
}

// A point outside the client area gives S_FALSE and an empty VARIANT; one inside it but on no
// label gives the client object.
HRESULT AccessibleWindow::accHitTest(LONG x, LONG y, VARIANT* child) {
  if (!child) return E_POINTER;
  SetEmpty(child);
  if (!hwnd_) return RPC_E_DISCONNECTED;
  if (!Contains(ScreenRect(CHILDID_SELF), x, y)) return S_FALSE;
  LONG found = CHILDID_SELF;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    // The loop does not stop at a hit, so where labels overlap the later one wins.
    if (Contains(ScreenRect(static_cast<int>(i + 1)), x, y)) found = static_cast<LONG>(i + 1);
  }
  SetChildId(child, found);
  return S_OK;
}

HRESULT AccessibleWindow::accDoDefaultAction(VARIANT variant) {
  ZARN_CHECK_CHILD(variant, child);
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleWindow::put_accName(VARIANT, BSTR) { return E_NOTIMPL; }

HRESULT AccessibleWindow::put_accValue(VARIANT, BSTR) { return E_NOTIMPL; }

}  // namespace win32

// The accessibility seam on Windows: the window's IAccessible holds the tree
// and tells of name changes. Windows itself tells screen readers when a
// window shows, goes or becomes the foreground one, the message box is the
// system's, and readers take the keys they want with their own hooks.
namespace accessibility {

void SetTree(backend::NativeWindow handle, const std::vector<Node>& nodes) {
  auto* native = static_cast<win32::NativeWindow*>(handle);
  // Until the first tree arrives there is no object, and FormProc leaves WM_GETOBJECT to the
  // system. The reference that new starts with belongs to native.
  if (!native->accessible) native->accessible = new win32::AccessibleWindow(native->hwnd);
  native->accessible->SetTree(nodes);
}

void NameChanged(backend::NativeWindow handle, int node, const std::string& name) {
  auto* native = static_cast<win32::NativeWindow*>(handle);
  if (native->accessible) native->accessible->NameChanged(node, name);
}

void WindowShown(backend::NativeWindow) {}
void WindowGone(backend::NativeWindow) {}
void WindowActivated(backend::NativeWindow, bool) {}
void DialogShown(backend::NativeWindow, const std::vector<Node>&) {}
void DialogGone(backend::NativeWindow) {}
bool PassKeyOn(const KeyEvent&) { return false; }

}  // namespace accessibility
