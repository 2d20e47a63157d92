#include "command_line.h"

#include <cstring>
#include <string>
#include <utility>

#include "desktop/qt_options.h"

namespace lumbox {

const char* const kHelpText =
    "Usage: lumbox [--help | --version]\n"
    "Opens the Lumbox dialog, which ray-traces a built-in room; press Render to draw it.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "The window opens on the display named by WAYLAND_DISPLAY or DISPLAY, or on the\n"
    "Qt platform named by QT_QPA_PLATFORM. Without a display, lumbox-render renders\n"
    "the same picture to a file.\n"
    "\n"
    "Exit status: 0 once the dialog is closed; 1 when the display goes away while\n"
    "the window is open; 2 for a bad command line; 3 when there is no display or it\n"
    "cannot be opened.\n";

const char* const kUsageHint = "Try 'lumbox --help' for more information.";

namespace {

CommandLine Refusal(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.error = std::move(error);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    const char* first = nullptr;  // the first argument that is not Qt's
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (const QtOption* qt = QtOptionNamed(arg)) {
            if (qt->takes_value && ++i == argc) return Refusal(std::string("lumbox: ") + arg + " needs a value");
            continue;
        }
        if (!first) {
            first = arg;
            if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                line.action = CommandLine::Action::PrintHelp;
            } else if (std::strcmp(arg, "--version") == 0) {
                line.action = CommandLine::Action::PrintVersion;
            } else {
                return Refusal(std::string(arg[0] == '-' ? "lumbox: unknown option '" : "lumbox: unexpected argument '") +
                               arg + "'");
            }
            continue;
        }
        // Anything after --help or --version is as wrong as before it.
        return Refusal(std::string("lumbox: ") + first + " takes no arguments, but was given '" + arg + "'");
    }
    return line;
}

}  // namespace lumbox
