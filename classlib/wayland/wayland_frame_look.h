// How our own frame looks: the shadow, the bar and its close button, in the
// window's present state (activated, the close button hovered or pressed).
#pragma once

#include "classlib/types.h"

namespace wayland {

// The round close button's box inside the bar: 26 logical pixels across,
// 4 in from the bar's right edge and centred on the bar's height.
TRect CloseButton(const TRect& bar);

}  // namespace wayland
