#pragma once

class QDialog;
class QIcon;

namespace lumbox {

struct DialogTemplate;

// Gives dlg the template's caption, font, window decorations and client size,
// and creates its controls in tab order. Each control's objectName is its id,
// so GetDlgItem finds it; icon controls show icon.
void BuildDialogFromTemplate(QDialog* dlg, const DialogTemplate& t, const QIcon& icon);

}  // namespace lumbox
