#include "desktop/qt_start.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/display_check.h"

namespace lumbox {
namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
const char* g_program = nullptr;
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_heldMessages;

void PrintQtSays(const HeldMessage& message) {
    const QString prefix = message.category == "default" || message.category.isEmpty()
                               ? QString()
                               : QString::fromUtf8(message.category) + QStringLiteral(": ");
    const QString text = QString::fromStdString(WithoutReinstallAdvice(message.text.toStdString()));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = (i == 0 ? prefix : QString()) + lines[i].trimmed();
        std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
    }
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_heldMessages.push_back({type, QByteArray(context.category), text});
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", DisplayFailureHeadline(g_program).c_str());
    std::vector<std::string> said;
    for (const HeldMessage& message : g_heldMessages) {
        PrintQtSays(message);
        said.push_back(message.text.toStdString());
    }
    for (const std::string& hint : DisplayFailureHints(g_program, said)) std::fprintf(stderr, "%s\n", hint.c_str());
    std::fprintf(stderr, "%s\n", RenderInstead(g_program).c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);  // inside QApplication's constructor: nothing to unwind to
}

}  // namespace

void HoldQtMessages(const char* program) {
    g_program = program;
    g_previousHandler = qInstallMessageHandler(HoldMessage);
}

void ReleaseQtMessages() {
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage& message : g_heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    g_heldMessages.clear();
}

}  // namespace lumbox
