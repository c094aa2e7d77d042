// The desktop's light or dark preference, as its portal publishes it for
// every program (org.freedesktop.portal.Settings, the "color-scheme" key of
// "org.freedesktop.appearance"), read and followed on a session-bus
// connection of its own, driven by the event wait. Nothing here blocks and
// nothing here prints: a portal that is missing, slow or broken leaves the
// preference at kNoPreference.
#pragma once

#include <functional>

namespace linux_backend {

// In the portal's numbering: 0, 1 and 2.
enum class ColorScheme { kNoPreference, kPreferDark, kPreferLight };

// Starts asking the portal, and following its changes and its going away and
// coming back; `changed` runs on every change of the preference, the first
// answer included where it is not kNoPreference. Without a session bus
// there is nothing to do.
void WatchColorScheme(std::function<void(ColorScheme)> changed);
void StopWatchingColorScheme();
// kNoPreference until the portal answers.
ColorScheme CurrentColorScheme();
// Whether the first answer is in, or will not come soon: a window's first
// frame waits for it (briefly) so as not to start in the wrong look.
bool ColorSchemeSettled();

}  // namespace linux_backend
