#include "display_check.h"

#include <cstdlib>
#include <initializer_list>

namespace lumbox {

const char* const kNoDisplayMessage =
    "lumbox: no display to open a window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM "
    "give none); run lumbox-render to render the picture to a PNG file instead";

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace lumbox
