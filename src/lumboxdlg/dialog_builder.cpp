#include "dialog_builder.h"

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "dialog_template.h"
#include "dialog_units.h"

namespace lumbox {
namespace {

QWidget* CreateControl(QDialog* dlg, const ControlTemplate& c, const QIcon& icon) {
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, dlg);
        button->setDefault((c.style & 0xF) == BS_DEFPUSHBUTTON);
        w = button;
        break;
    }
    case ControlKind::StaticText: {
        auto* label = new QLabel(text, dlg);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
    }
    case ControlKind::StaticIcon: {
        // An icon control sizes itself to the icon, whatever the template says.
        auto* label = new QLabel(dlg);
        const int side = dlg->style()->pixelMetric(QStyle::PM_LargeIconSize);
        label->setPixmap(icon.pixmap(side, side));
        label->setFixedSize(side, side);
        w = label;
        break;
    }
    }
    w->setObjectName(QString::number(c.id));
    w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    return w;
}

}  // namespace

void BuildDialogFromTemplate(QDialog* dlg, const DialogTemplate& t, const QIcon& icon) {
    dlg->setWindowTitle(QString::fromUtf8(t.caption));
    const QFont font = TemplateFont(t);
    dlg->setFont(font);
    const BaseUnits units = ComputeBaseUnits(font);

    // A caption with a system menu, never a minimise or maximise box.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((t.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    dlg->setWindowFlags(flags);

    QWidget* previous = nullptr;
    QRect controls;
    for (int k = 0; k < t.controlCount; ++k) {
        const ControlTemplate& c = t.controls[k];
        QWidget* w = CreateControl(dlg, c, icon);
        const QRect r = DialogUnitsToPixels(units, c.x, c.y, c.cx, c.cy);
        w->move(r.topLeft());
        if (c.kind != ControlKind::StaticIcon) w->resize(r.size());
        controls |= w->geometry();
        if (previous && w->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, w);
        if (w->focusPolicy() != Qt::NoFocus) previous = w;
    }

    const QRect client = DialogUnitsToPixels(units, t.x, t.y, t.cx, t.cy);
    if (t.style & WS_THICKFRAME) {
        dlg->setMinimumSize(MinimumClientSize(controls));
        dlg->resize(client.size());
    } else {
        dlg->setFixedSize(client.size());
    }
}

QSize MinimumClientSize(const QRect& controls) {
    if (controls.isEmpty()) return QSize(0, 0);
    // The margin the template leaves above and left of its controls, again
    // below and right of them.
    return QSize(controls.right() + 1 + controls.left(), controls.bottom() + 1 + controls.top());
}

}  // namespace lumbox
