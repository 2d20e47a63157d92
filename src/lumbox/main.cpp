#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "display_check.h"
#include "lumbox_app.h"
#include "version_info.h"

namespace {

// While the QApplication connects to the display, Qt's messages are held back:
// a display that cannot be opened ends in qFatal, which would abort with a
// core dump and a screenful of plugin advice. We print our one line instead.
QtMessageHandler g_previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> g_heldMessages;

void HoldMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", lumbox::kNoDisplayMessage);
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_heldMessages.emplace_back(type, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (!lumbox::HasDisplay()) {
        std::fprintf(stderr, "%s\n", lumbox::kNoDisplayMessage);
        return 1;
    }
    g_previousHandler = qInstallMessageHandler(HoldMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const auto& [type, message] : g_heldMessages) {
        QMessageLogContext context;
        qt_message_output(type, context, message);
    }
    g_heldMessages.clear();

    QApplication::setApplicationName(QString::fromUtf8(lumbox::g_versionInfo.internalName));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setDesktopFileName(QStringLiteral("lumbox"));

    theApp.InitInstance();
    return 0;
}
