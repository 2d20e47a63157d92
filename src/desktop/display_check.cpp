#include "desktop/display_check.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumbox {

namespace {

// Qt's last words when no platform plugin could be started.
const char* const kReinstallAdvice = " Reinstalling the application may fix this problem.";

const char* NonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string Join(const std::vector<std::string>& parts, const char* glue) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : glue) + part;
    return joined;
}

// Where Debian 12 ships each platform plugin Qt may look for.
const char* DebianPackageOfPlugin(const std::string& plugin) {
    struct Plugin {
        const char* name;
        const char* package;
    };
    static const Plugin kPlugins[] = {
        {"xcb", "libqt6gui6"},         {"offscreen", "libqt6gui6"},      {"minimal", "libqt6gui6"},
        {"linuxfb", "libqt6gui6"},     {"vkkhrdisplay", "libqt6gui6"},   {"vnc", "qt6-qpa-plugins"},
        {"eglfs", "libqt6opengl6"},    {"minimalegl", "libqt6opengl6"},  {"wayland", "qt6-wayland"},
        {"wayland-egl", "qt6-wayland"}};
    for (const Plugin& p : kPlugins) {
        if (plugin == p.name) return p.package;
    }
    return nullptr;
}

}  // namespace

bool HasDisplay() { return NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY") || NonEmpty("QT_QPA_PLATFORM"); }

std::string NoDisplayMessage(const char* program) {
    return std::string(program) +
           ": no display to open a window on: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset or empty; "
           "set DISPLAY or WAYLAND_DISPLAY to your desktop's display, or run lumbox-render to render the picture to a "
           "PNG file instead";
}

std::string RenderInstead(const char* program) {
    return std::string(program) +
           ": set DISPLAY or WAYLAND_DISPLAY to a running display, or run lumbox-render to render the picture to a "
           "PNG file instead";
}

std::string DisplayFailureHeadline(const char* program) {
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
    std::string line = std::string(program) + ": cannot open a window on " + Join(named, " or ");
    if (!unset.empty()) line += "; " + Join(unset, " and ") + (unset.size() == 1 ? " is unset" : " are unset");
    return line + ". Qt says:";
}

std::vector<std::string> DisplayFailureHints(const char* program, const std::vector<std::string>& qtMessages) {
    static const std::string kNotFound = "Could not find the Qt platform plugin \"";
    std::vector<std::string> hints;
    for (const std::string& message : qtMessages) {
        const std::size_t start = message.find(kNotFound);
        if (start == std::string::npos) continue;
        const std::size_t nameStart = start + kNotFound.size();
        const std::size_t nameEnd = message.find('"', nameStart);
        if (nameEnd == std::string::npos) continue;
        const std::string plugin = message.substr(nameStart, nameEnd - nameStart);
        if (const char* package = DebianPackageOfPlugin(plugin)) {
            hints.push_back(std::string(program) + ": the Qt platform plugin \"" + plugin + "\" is missing: install the package " +
                            package);
        } else {
            hints.push_back(std::string(program) + ": Qt has no platform plugin \"" + plugin +
                            "\": set QT_QPA_PLATFORM to one Qt lists above, or unset it");
        }
    }
    return hints;
}

std::string WithoutReinstallAdvice(std::string message) {
    const std::size_t at = message.find(kReinstallAdvice);
    if (at != std::string::npos) message.erase(at, std::strlen(kReinstallAdvice));
    return message;
}

}  // namespace lumbox
