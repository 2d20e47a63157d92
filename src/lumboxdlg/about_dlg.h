#pragma once

#include <QDialog>

// The about box, built from template 100. Its OK button ends it the usual way.
class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // The parent only places the box over the application dialog.
    explicit CAboutDlg(QWidget* pParent = nullptr);
};
