// The portal is asked with ReadOne (its Settings interface's version 2) and,
// where it answers that with an error (older portals have no ReadOne), with
// Read, whose value comes wrapped in one more variant. The match rule for
// SettingChanged goes to the bus before the question, so that no change
// falls between the answer and the first signal; a signal counts only from
// the connection that owns the portal's name (the one that answered), since
// any peer on the bus can send one.
#include "classlib/linux/color_scheme.h"

#include <dbus/dbus.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "classlib/accessibility/atspi_bus.h"
#include "classlib/linux/event_wait.h"

namespace linux_backend {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// How long a first frame waits for the first answer: a running portal
// answers within milliseconds, and a silent one must not hold the window
// back noticeably.
constexpr std::int64_t kFirstAnswerMilliseconds = 300;

struct Watch {
  atspi::BusConnection bus;
  std::function<void(ColorScheme)> changed;
  ColorScheme scheme = ColorScheme::kNoPreference;
  // The unique name of the portal that answered; its signals alone count.
  std::string portal;
  unsigned asked = 0;  // the question on its way; answers to older ones are dropped
  bool settled = false;
  int timer = -1;  // the first answer's time limit
  SourceId bus_source = 0, timer_source = 0;
};

Watch* watch = nullptr;

void Settle() {
  if (watch->settled) return;
  watch->settled = true;
  RemoveEventSource(watch->timer_source);
  watch->timer_source = 0;
  if (watch->timer >= 0) close(watch->timer);
  watch->timer = -1;
}

void Take(ColorScheme scheme) {
  if (scheme == watch->scheme) return;
  watch->scheme = scheme;
  if (watch->changed) watch->changed(scheme);
}

// A value as ReadOne or SettingChanged gives it (a variant holding a
// uint32), or as Read does (that variant inside another); anything else,
// or a number the portal does not define, is no preference.
ColorScheme SchemeOf(DBusMessageIter* value) {
  DBusMessageIter inner[2];
  DBusMessageIter* at = value;
  for (DBusMessageIter& next : inner) {
    if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_VARIANT) break;
    dbus_message_iter_recurse(at, &next);
    at = &next;
  }
  if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_UINT32) return ColorScheme::kNoPreference;
  dbus_uint32_t number = 0;
  dbus_message_iter_get_basic(at, &number);
  return number <= 2 ? static_cast<ColorScheme>(number) : ColorScheme::kNoPreference;
}

void Read(const char* method, unsigned asking) {
  DBusMessage* read = dbus_message_new_method_call(kPortal, kPortalPath, kSettings, method);
  if (!read) {
    Settle();
    return;
  }
  const char* name_space = kNamespace;
  const char* key = kKey;
  dbus_message_append_args(read, DBUS_TYPE_STRING, &name_space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  watch->bus.Call(read, [method, asking](DBusMessage* reply) {
    if (!watch || asking != watch->asked) return;
    const char* sender = dbus_message_get_sender(reply);
    const bool from_portal = sender && *sender && std::strcmp(sender, DBUS_SERVICE_DBUS) != 0;
    if (from_portal) watch->portal = sender;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
      // The bus's own error says there is no portal; the portal's, to
      // ReadOne, that it is an older one.
      if (from_portal && std::strcmp(method, "ReadOne") == 0) {
        Read("Read", asking);
        return;
      }
      Settle();
      Take(ColorScheme::kNoPreference);
      return;
    }
    DBusMessageIter value;
    Settle();
    Take(dbus_message_iter_init(reply, &value) ? SchemeOf(&value) : ColorScheme::kNoPreference);
  });
}

// Asks the portal now; an answer to an earlier question no longer counts.
void Ask() { Read("ReadOne", ++watch->asked); }

void OnMessage(DBusMessage* message) {
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char *old_owner = nullptr, *new_owner = nullptr;
    if (!atspi::NameOwnerChange(message, kPortal, &old_owner, &new_owner)) return;
    // A portal that went has no preference; one that came is asked.
    watch->portal.clear();
    if (*new_owner) {
      Ask();
    } else {
      ++watch->asked;
      Take(ColorScheme::kNoPreference);
    }
    return;
  }
  if (dbus_message_is_signal(message, kSettings, "SettingChanged")) {
    const char* sender = dbus_message_get_sender(message);
    if (!sender || watch->portal.empty() || watch->portal != sender ||
        !dbus_message_has_path(message, kPortalPath)) {
      return;
    }
    DBusMessageIter args;
    const char *name_space = nullptr, *key = nullptr;
    if (!dbus_message_iter_init(message, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
      return;
    dbus_message_iter_get_basic(&args, &name_space);
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING) return;
    dbus_message_iter_get_basic(&args, &key);
    if (!dbus_message_iter_next(&args) || std::strcmp(name_space, kNamespace) != 0 ||
        std::strcmp(key, kKey) != 0)
      return;
    Take(SchemeOf(&args));
    return;
  }
  // Nothing is served here.
  watch->bus.Refuse(message);
}

void OnReady() {
  watch->bus.AddMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.freedesktop.portal.Desktop'");
  watch->bus.AddMatch(
      "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Settings',"
      "member='SettingChanged',arg0='org.freedesktop.appearance',arg1='color-scheme'");
  Ask();
}

// The first answer's time limit as a source: when it passes, the first
// frames are painted whatever the portal does.
EventSource TimerSource(int timer) {
  return {.handle_pending = {},
          .prepare =
              [timer](std::vector<pollfd>& fds) {
                fds.push_back({timer, POLLIN, 0});
                return true;
              },
          .dispatch =
              [](const pollfd* fds, std::size_t count) {
                if (count == 0 || !(fds[0].revents & POLLIN)) return false;
                Settle();
                return true;
              }};
}

}  // namespace

void WatchColorScheme(std::function<void(ColorScheme)> changed) {
  StopWatchingColorScheme();
  watch = new Watch;
  watch->changed = std::move(changed);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  watch->bus.OnMessage(OnMessage);
  watch->bus.OnLost([] {
    Settle();
    watch->portal.clear();
    Take(ColorScheme::kNoPreference);
  });
  if (!address || !*address || !watch->bus.Open(address, OnReady)) {
    watch->settled = true;
    return;
  }
  watch->bus_source = AddEventSource(atspi::SourceOf(watch->bus));
  watch->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  itimerspec limit{};
  limit.it_value.tv_sec = kFirstAnswerMilliseconds / 1000;
  limit.it_value.tv_nsec = (kFirstAnswerMilliseconds % 1000) * 1'000'000;
  if (watch->timer < 0 || timerfd_settime(watch->timer, 0, &limit, nullptr) != 0) {
    Settle();
    return;
  }
  watch->timer_source = AddEventSource(TimerSource(watch->timer));
}

void StopWatchingColorScheme() {
  if (!watch) return;
  Settle();
  RemoveEventSource(watch->bus_source);
  delete watch;
  watch = nullptr;
}

ColorScheme CurrentColorScheme() { return watch ? watch->scheme : ColorScheme::kNoPreference; }

bool ColorSchemeSettled() { return !watch || watch->settled; }

}  // namespace linux_backend
