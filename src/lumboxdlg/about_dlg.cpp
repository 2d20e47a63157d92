#include "about_dlg.h"

#include <QPushButton>

#include "dialog_builder.h"
#include "dialog_template.h"
#include "resources.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    if (const lumbox::DialogTemplate* t = lumbox::FindDialogTemplate(100)) {
        lumbox::BuildDialogFromTemplate(this, *t, lumbox::LoadResourceIcon(128));
    }
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("1"))) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}
