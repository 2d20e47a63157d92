#pragma once

#include <string>

namespace lumbox {

// The exit status of a command line the program does not accept.
constexpr int kExitUsage = 2;

// What the command line asks for. The dialog takes no arguments of its own
// besides these two; Qt's standard options (-platform, -style, -session, ...)
// pass on to Qt. Everything else is refused before any platform plugin is
// loaded, so that a mistyped option is reported as such even where there is
// no display.
struct CommandLine {
    enum class Action { OpenDialog, PrintHelp, PrintVersion, Refuse };
    Action action = Action::OpenDialog;
    std::string error;  // for Refuse: the one line to print, without the hint
};

// The first argument that is not Qt's decides: --help or -h, --version, or
// an error naming it.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text printed for --help, ending in a newline.
extern const char* const kHelpText;

// The line after a refusal that points to --help.
extern const char* const kUsageHint;

}  // namespace lumbox
