#pragma once

#include <string>
#include <vector>

namespace lumbox {

// The exit status when there is no display or it cannot be opened; Qt itself
// ends with 1 when a display it had goes away, so that one stays apart.
constexpr int kExitNoDisplay = 3;

// True when Qt has something to open a window on: DISPLAY, WAYLAND_DISPLAY
// or an explicit QT_QPA_PLATFORM (offscreen, vnc, ...) is set and not empty.
bool HasDisplay();

// Each message below begins with program, the name of the window program.

// The one line printed when none of them is set: what to set, or what to run
// instead.
std::string NoDisplayMessage(const char* program);

// The first line printed when Qt could not open a window: the displays the
// environment names, and the variables that name them.
std::string DisplayFailureHeadline(const char* program);

// Lines that say what to install or set, from what Qt said (qtMessages, each
// one message as Qt wrote it): for each platform plugin Qt could not find, the
// Debian package that holds it, or, for a name no package holds, that
// QT_QPA_PLATFORM names no plugin.
std::vector<std::string> DisplayFailureHints(const char* program, const std::vector<std::string>& qtMessages);

// The last line printed then: what to set, or what to run instead.
std::string RenderInstead(const char* program);

// message without Qt's advice to reinstall the application, which is never
// the remedy here: the plugin comes from a package of its own, the display
// from the environment.
std::string WithoutReinstallAdvice(std::string message);

}  // namespace lumbox
