#include "resources.h"

#include <QFile>

#include "string_table.h"

namespace lumbox {

QString LoadResourceString(int id) {
    for (int k = 0; k < g_stringTableSize; ++k) {
        if (g_stringTable[k].id == id) return QString::fromUtf8(g_stringTable[k].text);
    }
    return QString();
}

QIcon LoadResourceIcon(int id) {
    QIcon icon;
    for (int side : {16, 32}) {
        const QString path = QStringLiteral(":/res/icon/%1/lumbox-%2.png").arg(id).arg(side);
        if (QFile::exists(path)) icon.addFile(path, QSize(side, side));
    }
    return icon;
}

}  // namespace lumbox
