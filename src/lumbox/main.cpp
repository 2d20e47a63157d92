#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display_check.h"
#include "lumbox_app.h"
#include "version_info.h"

namespace {

// While the QApplication connects to the display, Qt's messages are held back.
// A display that cannot be opened ends in qFatal, which would abort with a core
// dump; its reason is in the warnings before it (the fatal text itself only
// lists plugins). So on qFatal we name the display, pass on everything Qt said
// and exit with kExitNoDisplay; on success the held messages go out as usual.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_heldMessages;

void PrintQtSays(const HeldMessage& message) {
    const QString prefix = message.category == "default" || message.category.isEmpty()
                               ? QString()
                               : QString::fromUtf8(message.category) + QStringLiteral(": ");
    const QStringList lines = message.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = (i == 0 ? prefix : QString()) + lines[i].trimmed();
        std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
    }
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_heldMessages.push_back({type, QByteArray(context.category), text});
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", lumbox::DisplayFailureHeadline().c_str());
    for (const HeldMessage& message : g_heldMessages) PrintQtSays(message);
    std::fprintf(stderr, "%s\n", lumbox::kRenderInstead);
    std::fflush(stderr);
    std::_Exit(lumbox::kExitNoDisplay);  // inside QApplication's constructor: nothing to unwind to
}

}  // namespace

int main(int argc, char** argv) {
    if (!lumbox::HasDisplay()) {
        std::fprintf(stderr, "%s\n", lumbox::kNoDisplayMessage);
        return lumbox::kExitNoDisplay;
    }
    g_previousHandler = qInstallMessageHandler(HoldMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage& message : g_heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    g_heldMessages.clear();

    QApplication::setApplicationName(QString::fromUtf8(lumbox::g_versionInfo.internalName));
    QApplication::setApplicationVersion(QStringLiteral(LUMBOX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(LUMBOX_APP_ID));

    theApp.InitInstance();
    return 0;
}
