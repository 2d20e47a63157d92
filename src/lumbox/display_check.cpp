#include "display_check.h"

#include <cstdlib>
#include <vector>

namespace lumbox {

const char* const kNoDisplayMessage =
    "lumbox: no display to open a window on: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset or empty; "
    "run lumbox-render to render the picture to a PNG file instead";

const char* const kRenderInstead = "lumbox: run lumbox-render to render the picture to a PNG file instead";

namespace {

const char* NonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string Join(const std::vector<std::string>& parts, const char* glue) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : glue) + part;
    return joined;
}

}  // namespace

bool HasDisplay() { return NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY") || NonEmpty("QT_QPA_PLATFORM"); }

std::string DisplayFailureHeadline() {
    struct Source {
        const char* variable;
        const char* what;
    };
    // In the order Qt weighs them: an explicit platform first.
    static const Source kSources[] = {{"QT_QPA_PLATFORM", "the Qt platform"},
                                      {"WAYLAND_DISPLAY", "the Wayland display"},
                                      {"DISPLAY", "the X display"}};
    std::vector<std::string> named;
    std::vector<std::string> unset;
    for (const Source& source : kSources) {
        if (const char* value = NonEmpty(source.variable)) {
            named.push_back(std::string(source.what) + " \"" + value + "\" (" + source.variable + ")");
        } else if (source.variable[0] != 'Q') {
            unset.push_back(source.variable);
        }
    }
    std::string line = "lumbox: cannot open a window on " + Join(named, " or ");
    if (!unset.empty()) line += "; " + Join(unset, " and ") + (unset.size() == 1 ? " is unset" : " are unset");
    return line + ". Qt says:";
}

}  // namespace lumbox
