// Where the window parts are, for a screen reader's magnifier and its mouse
// review.
#include "classlib/accessibility/atspi_component.h"

#include <cstring>
#include <tuple>

#include "classlib/accessibility/atspi_marshal.h"

namespace atspi {
namespace {

// kCoordParent is the highest coordinate number, and AnswerComponent relies on that to refuse
// anything above it.
constexpr dbus_uint32_t kCoordScreen = 0, kCoordWindow = 1, kCoordParent = 2;
constexpr dbus_uint32_t kLayerWidget = 3, kLayerWindow = 7;

// The part's box in the given coordinates. Bounds are in client coordinates;
// the frame's parent is the screen.
TRect Extents(const Context& context, const Object& object, dbus_uint32_t coord_type) {
  // A copy, so shifting it leaves the tree's own bounds alone. Window coordinates match neither
  // branch below and keep a zero offset.
  TRect box = object.Node().bounds;
  int dx = 0, dy = 0;
  if (coord_type == kCoordScreen || (coord_type == kCoordParent && object.node == 0)) {
    // Without a window_origin callback the offset stays zero, so a screen answer then equals the
    // client one.
    if (context.window_origin) std::tie(dx, dy) = context.window_origin(object.window->window);
  } else if (coord_type == kCoordParent) {
    const TRect& parent = object.window->nodes[static_cast<std::size_t>(object.Node().parent)].bounds;
    // A part whose Left is 30 in a parent whose Left is 10 gets dx = -10 and is reported at 20.
    dx = -parent.Left, dy = -parent.Top;
  }
  return TRect{box.Left + dx, box.Top + dy, box.Right + dx, box.Bottom + dy};
}

// Left and top edges count as inside, right and bottom do not: Left 10 and Right 20 hold x from 10
// to 19. Boxes that touch never share a point, and an empty box holds none.
bool Inside(const TRect& box, int x, int y) {
  return x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
}

// Only members whose last argument is a coordinate type belong here. GetSize has no argument to
// read at all.
bool TakesPlace(const char* member) {
  for (const char* name : {"GetExtents", "GetPosition", "Contains", "GetAccessibleAtPoint"}) {
    if (std::strcmp(member, name) == 0) return true;
  }
  return false;
}

}  // namespace

// AnswerCall sends only window parts here, never the application, so object.Node() can be read
// freely.
DBusMessage* AnswerComponent(DBusMessage* call, const Context& context, const Object& object) {
  const char* member = dbus_message_get_member(call);
  dbus_int32_t x = 0, y = 0;
  dbus_uint32_t coord_type = kCoordScreen;
  // The coordinate type is the last argument of each member that has one
  // (their signatures are checked before they get here).
  if (TakesPlace(member)) {
    DBusMessageIter args;
    dbus_message_iter_init(call, &args);
    while (dbus_message_iter_has_next(&args)) dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &coord_type);
    // Refused before the reply is allocated, so there is nothing to release on this path.
    if (coord_type > kCoordParent) {
      return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "no such coordinate type");
    }
  }
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter iter;
  dbus_message_iter_init_append(reply, &iter);
  if (std::strcmp(member, "GetExtents") == 0) {
    dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &coord_type, DBUS_TYPE_INVALID);
    const TRect box = Extents(context, object, coord_type);
    // GetExtents returns one struct of x, y, width and height, while GetPosition and GetSize
    // append two separate integers.
    AppendInts(&iter, {box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top});
  } else if (std::strcmp(member, "GetPosition") == 0) {
    dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &coord_type, DBUS_TYPE_INVALID);
    const TRect box = Extents(context, object, coord_type);
    AppendInt(&iter, box.Left);
    AppendInt(&iter, box.Top);
  } else if (std::strcmp(member, "GetSize") == 0) {
    const TRect& box = object.Node().bounds;
    AppendInt(&iter, box.Right - box.Left);
    AppendInt(&iter, box.Bottom - box.Top);
  } else if (std::strcmp(member, "Contains") == 0 || std::strcmp(member, "GetAccessibleAtPoint") == 0) {
    dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32,
                          &coord_type, DBUS_TYPE_INVALID);
    if (std::strcmp(member, "Contains") == 0) {
      AppendBool(&iter, Inside(Extents(context, object, coord_type), x, y));
    } else {
      // The deepest part under the point, below this one.
      Object found{};
      bool any = false;
      // Goes down one level per round, into the first child that holds the point, so the earlier
      // of two overlapping siblings wins. The starting part itself is not tested, and a child
      // reaching outside its parent is missed where the parent does not hold the point.
      for (Object at = object;;) {
        bool deeper = false;
        for (const Object& child : context.tree->Children(at)) {
          // A child's parent coordinates are its parent's: ask in the
          // caller's coordinates throughout.
          if (Inside(Extents(context, child, coord_type == kCoordParent ? kCoordWindow : coord_type), x, y)) {
            at = found = child, any = deeper = true;
            break;
          }
        }
        if (!deeper) break;
      }
      // A point over this part but over none of its children gives the null reference, not the
      // part itself.
      if (any) {
        AppendReference(&iter, context.bus_name, context.tree->PathOf(found));
      } else {
        AppendReference(&iter, "", "");
      }
    }
  } else if (std::strcmp(member, "GetLayer") == 0) {
    AppendUint(&iter, object.node == 0 ? kLayerWindow : kLayerWidget);
  } else if (std::strcmp(member, "GetMDIZOrder") == 0) {
    // libdbus reads the value through the pointer by its type, so the variable has to be exactly
    // 16 bits wide.
    dbus_int16_t order = 0;
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT16, &order);
  } else if (std::strcmp(member, "GetAlpha") == 0) {
    double alpha = 1.0;
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_DOUBLE, &alpha);
  } else if (std::strcmp(member, "GrabFocus") == 0 || std::strcmp(member, "SetExtents") == 0 ||
             std::strcmp(member, "SetPosition") == 0 || std::strcmp(member, "SetSize") == 0 ||
             std::strcmp(member, "ScrollTo") == 0 || std::strcmp(member, "ScrollToPoint") == 0) {
    // Nothing takes the focus, moves or scrolls.
    AppendBool(&iter, false);
  } else {
    // The reply was allocated before the member was known, so it is released before the error
    // takes its place.
    dbus_message_unref(reply);
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }
  return reply;
}

}  // namespace atspi
