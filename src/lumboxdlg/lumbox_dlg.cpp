#include "lumbox_dlg.h"

#include <QAction>
#include <QPaintEvent>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "about_dlg.h"
#include "dialog_builder.h"
#include "dialog_template.h"
#include "picture_geometry.h"
#include "pump_messages.h"
#include "render/frame_buffer.h"
#include "render/render_step.h"
#include "resources.h"

namespace {

constexpr unsigned kIdmAboutBox = 0x0010;
constexpr unsigned kScClose = 0xF060;

// Leaves the render depth as it found it, however OnRender returns.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

}  // namespace

CLumboxDlg::CLumboxDlg(QWidget* pParent) : QDialog(pParent) {
    m_hIcon = lumbox::LoadResourceIcon(128);
    if (const lumbox::DialogTemplate* t = lumbox::FindDialogTemplate(102)) {
        lumbox::BuildDialogFromTemplate(this, *t, m_hIcon);
    }
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("1"))) {
        connect(ok, &QPushButton::clicked, this, &CLumboxDlg::accept);
    }
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("2"))) {
        connect(cancel, &QPushButton::clicked, this, &CLumboxDlg::reject);
    }
    if (auto* render = findChild<QPushButton*>(QStringLiteral("1000"))) {
        connect(render, &QPushButton::clicked, this, &CLumboxDlg::OnRender);
    }
    // Enter, Esc and Tab must reach the focused control as plain keys while a
    // render runs, so every control's keys pass through eventFilter.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    // Qt cannot extend the window manager's menu, so the dialog has its own,
    // opened the ways a window menu is opened.
    m_pSysMenu = new QMenu(this);
    QAction* close = m_pSysMenu->addAction(QString::fromUtf8(u8"閉じる(&C)"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    close->setShortcutContext(Qt::WidgetShortcut);  // shown only; the window manager owns Alt+F4
    connect(close, &QAction::triggered, this, [this] { OnSysCommand(kScClose, 0); });
    auto* open = new QAction(this);
    open->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    addAction(open);
}

CLumboxDlg::~CLumboxDlg() = default;

bool CLumboxDlg::OnInitDialog() {
    if (QMenu* pSysMenu = m_pSysMenu) {
        const QString strAboutMenu = lumbox::LoadResourceString(101);
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->addSeparator();
            QAction* about = pSysMenu->addAction(strAboutMenu);
            connect(about, &QAction::triggered, this, [this] { OnSysCommand(kIdmAboutBox, 0); });
        }
    }
    setWindowIcon(m_hIcon);  // Qt picks the big and the small image itself
    return true;
}

void CLumboxDlg::showEvent(QShowEvent* event) {
    if (!m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CLumboxDlg::OnSysCommand(unsigned nID, qintptr lParam) {
    if ((nID & 0xFFF0) == kIdmAboutBox) {
        CAboutDlg dlgAbout(this);
        dlgAbout.exec();
    } else {
        DefaultSysCommand(nID, lParam);
    }
}

void CLumboxDlg::DefaultSysCommand(unsigned nID, qintptr /*lParam*/) {
    if ((nID & 0xFFF0) == kScClose) close();
}

void CLumboxDlg::ShowSystemMenu(const QPoint& globalPos) { m_pSysMenu->popup(globalPos); }

void CLumboxDlg::contextMenuEvent(QContextMenuEvent* event) {
    ShowSystemMenu(event->globalPos());
}

void CLumboxDlg::paintEvent(QPaintEvent* event) {
    m_paintRect = event->rect();
    OnPaint();
}

// Only ever runs inside paintEvent, whether Qt or the render loop asked for it.
void CLumboxDlg::OnPaint() {
    QPainter dc(this);
    if (isMinimized()) {
        // Most window systems never paint a minimised window; kept for those that do.
        dc.fillRect(rect(), palette().window());
        const int cxIcon = style()->pixelMetric(QStyle::PM_LargeIconSize);
        const int cyIcon = cxIcon;
        const lumbox::IconOrigin at = lumbox::ComputeIconOrigin(width(), height(), cxIcon, cyIcon);
        m_hIcon.paint(&dc, QRect(at.x, at.y, cxIcon, cyIcon));
        return;
    }
    // Qt has already filled the background: the default paint processing.
    const lumbox::PictureSquare square = lumbox::ComputePictureSquare(width(), height());
    if (square.side == 0) return;
    // The loop brought the picture up to date just before; any other paint
    // looks over the whole frame buffer.
    if (!m_bLoopPaint) m_picture.Update(lumbox::GetFrameBuffer(), square.side, devicePixelRatioF());
    // Qt clips to the region being painted anyway; drawing just that part
    // keeps a loop paint of a few rows from copying the whole square.
    const QRect draw = QRect(square.left, square.top, square.side, square.side).intersected(m_paintRect);
    if (draw.isEmpty()) return;
    const qreal dpr = m_picture.Image().devicePixelRatio();
    const QRect source(qRound((draw.x() - square.left) * dpr), qRound((draw.y() - square.top) * dpr),
                       qRound(draw.width() * dpr), qRound(draw.height() * dpr));
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(draw, m_picture.Image(), source);
}

void CLumboxDlg::MarkRendered(int firstRow, int lastRow) {
    if (m_dirtyFirst > m_dirtyLast) {
        m_dirtyFirst = firstRow;
        m_dirtyLast = lastRow;
    } else {
        m_dirtyFirst = std::min(m_dirtyFirst, firstRow);
        m_dirtyLast = std::max(m_dirtyLast, lastRow);
    }
}

// The synchronous repaint the render loop makes after each batch. The screen
// already shows the rest of the square, so only the rows the renderer wrote
// since the last loop paint are repainted; an expose repaints the whole square.
// Those rows are repainted even when a paint of Qt's own in the drain has
// rescaled them already: that paint may have covered another part of the window.
void CLumboxDlg::PaintFromLoop() {
    ++m_loopPaintCount;
    const lumbox::PictureSquare square = lumbox::ComputePictureSquare(width(), height());
    if (square.side == 0) return;
    lumbox::ScaledPicture::RowSpan rows = m_picture.Update(
        lumbox::GetFrameBuffer(), square.side, devicePixelRatioF(), m_dirtyFirst, m_dirtyLast);
    if (m_dirtyFirst <= m_dirtyLast) {
        const lumbox::WindowRows wrote = lumbox::ComputeWindowRows(m_dirtyFirst, m_dirtyLast, square.side);
        if (wrote.first <= wrote.last) {
            rows.first = std::min(rows.first, wrote.first);
            rows.last = std::max(rows.last, wrote.last);
        }
    }
    m_dirtyFirst = 0;
    m_dirtyLast = -1;
    if (rows.first > rows.last) return;
    m_bLoopPaint = true;
    repaint(square.left, square.top + rows.first, square.side, rows.last - rows.first + 1);
    m_bLoopPaint = false;
}

void CLumboxDlg::OnRender() {
    const DepthGuard depth(m_renderDepth);
    m_bStop = 0;
    lumbox::ResetRender();
    MarkRendered(0, lumbox::kImageSize - 1);
    for (;;) {
        const int row = lumbox::g_renderState.row;
        if (lumbox::RenderStep() == 0) break;
        for (int k = 0; k < 1000; ++k) lumbox::RenderStep();
        MarkRendered(row, std::min(lumbox::g_renderState.row, lumbox::kImageSize - 1));
        ++m_batchCount;
        lumbox::PumpMessages();
        if (m_bStop) return;
        PaintFromLoop();
    }
    PaintFromLoop();
}

void CLumboxDlg::OnOK() {
    m_bStop = 1;
    QDialog::accept();
}

void CLumboxDlg::OnCancel() {
    m_bStop = 1;
    QDialog::reject();
}

void CLumboxDlg::OnClose(QCloseEvent* event) {
    m_bStop = 1;
    QDialog::closeEvent(event);
}

void CLumboxDlg::accept() { OnOK(); }
void CLumboxDlg::reject() { OnCancel(); }
void CLumboxDlg::closeEvent(QCloseEvent* event) { OnClose(event); }

bool CLumboxDlg::IsDialogKey(const QEvent* event) const {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    switch (static_cast<const QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

// During a render the dialog does no keyboard handling of its own: no default
// button on Enter, no Cancel on Esc, no focus change on Tab.
bool CLumboxDlg::eventFilter(QObject* watched, QEvent* event) {
    if (m_renderDepth > 0 && IsDialogKey(event)) return true;
    return QDialog::eventFilter(watched, event);
}

void CLumboxDlg::keyPressEvent(QKeyEvent* event) {
    if (m_renderDepth > 0 && IsDialogKey(event)) return;
    if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    QDialog::keyPressEvent(event);
}
