#pragma once

#include <string>

namespace lumbox {

// The exit status when there is no display or it cannot be opened; Qt itself
// ends with 1 when a display it had goes away, so that one stays apart.
constexpr int kExitNoDisplay = 3;

// True when Qt has something to open a window on: DISPLAY, WAYLAND_DISPLAY
// or an explicit QT_QPA_PLATFORM (offscreen, vnc, ...) is set and not empty.
bool HasDisplay();

// The one line printed when none of them is set.
extern const char* const kNoDisplayMessage;

// The first line printed when Qt could not open a window: the displays the
// environment names, and the variables that name them.
std::string DisplayFailureHeadline();

// The last line printed then.
extern const char* const kRenderInstead;

}  // namespace lumbox
