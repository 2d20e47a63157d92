#pragma once

#include <QFont>
#include <QRect>

namespace lumbox {

struct DialogTemplate;

// Pixels per 4 horizontal and per 8 vertical dialog units.
struct BaseUnits {
    int x;
    int y;
};

// (a * b) / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// The template's font. Its Windows face names are mapped onto the Japanese
// gothics of a Linux desktop, so Japanese text never shows as boxes.
QFont TemplateFont(const DialogTemplate& t);

// baseX from the average width of the 52 Latin letters, baseY the font height.
BaseUnits ComputeBaseUnits(const QFont& font);

QRect DialogUnitsToPixels(const BaseUnits& units, int x, int y, int cx, int cy);

}  // namespace lumbox
