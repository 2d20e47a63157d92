#include <QApplication>
#include <QString>

#include <cstdio>

#include "command_line.h"
#include "desktop/display_check.h"
#include "desktop/qt_start.h"
#include "lumbox_app.h"
#include "version_info.h"

namespace {

// --help and --version answer without a display, before Qt loads a platform.
int AnswerCommandLine(const lumbox::CommandLine& line) {
    switch (line.action) {
    case lumbox::CommandLine::Action::PrintHelp:
        std::fputs(lumbox::kHelpText, stdout);
        break;
    case lumbox::CommandLine::Action::PrintVersion:
        std::printf("lumbox %s\n", LUMBOX_VERSION);
        break;
    case lumbox::CommandLine::Action::Refuse:
        std::fprintf(stderr, "%s\n%s\n", line.error.c_str(), lumbox::kUsageHint);
        return lumbox::kExitUsage;
    case lumbox::CommandLine::Action::OpenDialog:
        break;
    }
    // A full disk or a closed pipe must not pass for success.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const lumbox::CommandLine line = lumbox::ParseCommandLine(argc, argv);
    if (line.action != lumbox::CommandLine::Action::OpenDialog) return AnswerCommandLine(line);
    if (!lumbox::HasDisplay()) {
        std::fprintf(stderr, "%s\n", lumbox::NoDisplayMessage("lumbox").c_str());
        return lumbox::kExitNoDisplay;
    }
    lumbox::HoldQtMessages("lumbox");
    QApplication app(argc, argv);
    lumbox::ReleaseQtMessages();

    QApplication::setApplicationName(QString::fromUtf8(lumbox::g_versionInfo.internalName));
    QApplication::setApplicationVersion(QStringLiteral(LUMBOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(LUMBOX_APP_ID));

    theApp.InitInstance();
    return 0;
}
