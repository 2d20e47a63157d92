#include "dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

#include <cstdint>

#include "dialog_template.h"

namespace lumbox {

int MulDiv(int a, int b, int c) {
    const std::int64_t p = static_cast<std::int64_t>(a) * b;
    const std::int64_t half = (c < 0 ? -c : c) / 2;
    const std::int64_t q = ((p < 0) != (c < 0)) ? (p - half) / c : (p + half) / c;
    return static_cast<int>(q);
}

QFont TemplateFont(const DialogTemplate& t) {
    const QString face = QString::fromUtf8(t.fontFace);
    // Debian's fonts-ipafont-gothic first; the others are the common proportional
    // Japanese gothics of other distributions.
    static const bool substituted = [&face] {
        QFont::insertSubstitutions(face, {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                          QStringLiteral("Noto Sans CJK JP"),
                                          QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")});
        return true;
    }();
    (void)substituted;
    QFont font(face);
    font.setPointSize(t.fontPointSize);
    return font;
}

BaseUnits ComputeBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy) {
    return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(cx, units.x, 4),
                 MulDiv(cy, units.y, 8));
}

}  // namespace lumbox
