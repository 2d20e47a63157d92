#pragma once

namespace lumbox {

// True when Qt has something to open a window on: DISPLAY, WAYLAND_DISPLAY
// or an explicit QT_QPA_PLATFORM (offscreen, vnc, ...) is set and not empty.
bool HasDisplay();

// The one line printed when there is no display, or it cannot be opened.
extern const char* const kNoDisplayMessage;

}  // namespace lumbox
