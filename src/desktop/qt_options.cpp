#include "desktop/qt_options.h"

#include <cstring>

namespace lumbox {
namespace {

constexpr QtOption kQtOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"reverse", false},
    {"session", true}, {"display", true}, {"geometry", true}, {"name", true}, {"title", true},
    {"visual", true}, {"style", true}, {"stylesheet", true}, {"widgetcount", false}, {"nograb", false},
    {"dograb", false}, {"sync", false},
};

}  // namespace

const QtOption* QtOptionNamed(const char* arg) {
    if (arg[0] != '-') return nullptr;
    const char* name = arg[1] == '-' ? arg + 2 : arg + 1;
    for (const QtOption& option : kQtOptions) {
        if (std::strcmp(name, option.name) == 0) return &option;
    }
    return nullptr;
}

}  // namespace lumbox
