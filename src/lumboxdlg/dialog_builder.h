#pragma once

#include <QRect>
#include <QSize>

class QDialog;
class QIcon;

namespace lumbox {

struct DialogTemplate;

// Gives dlg the template's caption, font, window decorations and client size,
// and creates its controls in tab order. Each control's objectName is its id,
// so GetDlgItem finds it; icon controls show icon. A resizable dialog cannot
// be made smaller than MinimumClientSize of its controls.
void BuildDialogFromTemplate(QDialog* dlg, const DialogTemplate& t, const QIcon& icon);

// The smallest client area that shows every control whole: their bounding
// box in pixels, with the margin above and left of it repeated below and right.
QSize MinimumClientSize(const QRect& controls);

}  // namespace lumbox
