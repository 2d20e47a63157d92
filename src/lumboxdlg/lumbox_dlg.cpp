#include "lumbox_dlg.h"

#include <QAction>
#include <QBackingStore>
#include <QPaintEvent>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cmath>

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
    // Alt+Space opens it where a window menu opens, at the client's corner (most
    // window managers keep that key for their own menu); Shift+F10 and the Menu
    // key open it at the focused control, as a context menu from the keyboard.
    auto* open = new QAction(this);
    open->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
    open->setShortcutContext(Qt::WindowShortcut);
    connect(open, &QAction::triggered, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
    addAction(open);
    auto* openHere = new QAction(this);
    openHere->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    openHere->setShortcutContext(Qt::WindowShortcut);
    connect(openHere, &QAction::triggered, this, &CLumboxDlg::ShowSystemMenuAtFocus);
    addAction(openHere);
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

void CLumboxDlg::ShowSystemMenu(const QPoint& globalPos) {
    // Some window systems follow the Menu key with a context-menu request of
    // their own; the menu is then open already.
    if (m_pSysMenu->isVisible()) return;
    m_pSysMenu->popup(globalPos);
}

// Where Qt itself puts a context menu asked for from the keyboard: the middle
// of the focused control (the text cursor, in a control that has one).
void CLumboxDlg::ShowSystemMenuAtFocus() {
    QWidget* control = focusWidget();
    if (!control) control = this;
    const QPoint at = control->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    ShowSystemMenu(control->mapToGlobal(at));
}

void CLumboxDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ShowSystemMenuAtFocus();
    } else {
        ShowSystemMenu(event->globalPos());
    }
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
    const qreal dpr = devicePixelRatioF();
    // The loop brought the picture up to date just before; any other paint
    // looks over the whole frame buffer.
    if (!m_bLoopPaint) m_picture.Update(lumbox::GetFrameBuffer(), square, dpr, PictureFormat());
    // Qt clips to the region being painted anyway; drawing just that part
    // keeps a loop paint of a few rows from copying the whole square. The
    // region's device rectangle is widened by a pixel: Qt rounds it itself.
    const auto below = [dpr](int c) { return static_cast<int>(std::floor(c * dpr)) - 1; };
    const auto above = [dpr](int c) { return static_cast<int>(std::ceil(c * dpr)); };
    const QRect paint(QPoint(below(m_paintRect.left()), below(m_paintRect.top())),
                      QPoint(above(m_paintRect.right() + 1), above(m_paintRect.bottom() + 1)));
    const QImage& image = m_picture.Image();
    const QPoint origin = m_picture.DeviceOrigin();
    const QRect source = paint.translated(-origin).intersected(image.rect());
    if (source.isEmpty()) return;
    // In device pixels, so that the image is copied, never resampled.
    dc.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(origin + source.topLeft(), image, source);
}

// The picture in the backing store's own format when the image can be built
// in it, so that drawing it is a plain copy.
QImage::Format CLumboxDlg::PictureFormat() const {
    if (QBackingStore* store = backingStore()) {
        const QPaintDevice* device = store->paintDevice();
        if (device && device->devType() == QInternal::Image) {
            const QImage::Format format = static_cast<const QImage*>(device)->format();
            if (format == QImage::Format_ARGB32_Premultiplied) return format;
        }
    }
    return QImage::Format_RGB32;
}

void CLumboxDlg::MarkRendered(int begin, int end) {
    if (m_dirtyBegin >= m_dirtyEnd) {
        m_dirtyBegin = begin;
        m_dirtyEnd = end;
    } else {
        m_dirtyBegin = std::min(m_dirtyBegin, begin);
        m_dirtyEnd = std::max(m_dirtyEnd, end);
    }
}

namespace {

// The window pixels of the square that show frame-buffer pixels begin to
// end - 1, counted in the order the renderer writes them: at most a partial
// first row, whole rows, and a partial last row.
QRegion RenderedRegion(const lumbox::PictureSquare& square, int begin, int end) {
    QRegion region;
    if (begin >= end) return region;
    const auto add = [&](int firstRow, int lastRow, int firstColumn, int lastColumn) {
        const lumbox::WindowRows rows = lumbox::ComputeWindowRows(firstRow, lastRow, square.side);
        const lumbox::WindowRows columns = lumbox::ComputeWindowRows(firstColumn, lastColumn, square.side);
        if (rows.first > rows.last || columns.first > columns.last) return;
        region += QRect(square.left + columns.first, square.top + rows.first, columns.last - columns.first + 1,
                        rows.last - rows.first + 1);
    };
    const int n = lumbox::kImageSize;
    const int firstRow = begin / n, lastRow = (end - 1) / n;
    if (firstRow == lastRow) {
        add(firstRow, firstRow, begin % n, (end - 1) % n);
    } else {
        add(firstRow, firstRow, begin % n, n - 1);
        if (lastRow > firstRow + 1) add(firstRow + 1, lastRow - 1, 0, n - 1);
        add(lastRow, lastRow, 0, (end - 1) % n);
    }
    return region;
}

}  // namespace

// The synchronous repaint the render loop makes after each batch. The screen
// already shows the rest of the square, so only the pixels the renderer wrote
// since the last loop paint are repainted; an expose repaints the whole square.
// Those are repainted even when a paint of Qt's own in the drain has rescaled
// them already: that paint may have covered another part of the window.
//
// Successive loop paints cover disjoint parts of the window, so the window
// system never has to finish reading one before the next is drawn. Only at a
// fractional device pixel ratio, where Qt rounds each logical rectangle to
// device pixels its own way, are whole rows repainted with two logical pixels
// to spare on every side, which covers every device row they changed.
void CLumboxDlg::PaintFromLoop() {
    ++m_loopPaintCount;
    const lumbox::PictureSquare square = lumbox::ComputePictureSquare(width(), height());
    if (square.side == 0) return;
    const qreal dpr = devicePixelRatioF();
    const int n = lumbox::kImageSize;
    const bool any = m_dirtyBegin < m_dirtyEnd;
    const lumbox::ScaledPicture::RowSpan rows =
        m_picture.Update(lumbox::GetFrameBuffer(), square, dpr, PictureFormat(), any ? m_dirtyBegin / n : 0,
                         any ? (m_dirtyEnd - 1) / n : -1);
    QRegion region = RenderedRegion(square, m_dirtyBegin, m_dirtyEnd);
    const lumbox::WindowRows wrote = any ? lumbox::ComputeWindowRows(m_dirtyBegin / n, (m_dirtyEnd - 1) / n, square.side)
                                         : lumbox::WindowRows{0, -1};
    m_dirtyBegin = 0;
    m_dirtyEnd = 0;
    // A new size or ratio rescaled more than the renderer wrote.
    if (rows.first <= rows.last && (rows.first < wrote.first || rows.last > wrote.last)) {
        region += QRect(square.left, square.top + rows.first, square.side, rows.last - rows.first + 1);
    }
    if (region.isEmpty()) return;
    if (dpr != std::floor(dpr)) {
        const QRect bounds = region.boundingRect();
        region = QRect(square.left, bounds.top(), square.side, bounds.height()).adjusted(-2, -2, 2, 2);
    }
    m_bLoopPaint = true;
    repaint(region);
    m_bLoopPaint = false;
}

void CLumboxDlg::OnRender() {
    if (m_renderDepth >= kMaxRenderDepth) {
        // What a nested render would show, without a further level: the
        // innermost loop goes on from the first pixel.
        m_bStop = 0;
        lumbox::ResetRender();
        MarkRendered(0, lumbox::kImageSize * lumbox::kImageSize);
        return;
    }
    const DepthGuard depth(m_renderDepth);
    m_bStop = 0;
    lumbox::ResetRender();
    const auto cursor = [] { return lumbox::g_renderState.row * lumbox::kImageSize + lumbox::g_renderState.column; };
    MarkRendered(0, lumbox::kImageSize * lumbox::kImageSize);  // the gradient is back
    for (;;) {
        const int begin = cursor();
        if (lumbox::RenderStep() == 0) break;
        for (int k = 0; k < 1000; ++k) lumbox::RenderStep();
        MarkRendered(begin, cursor());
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
        ShowSystemMenuAtFocus();
        return;
    }
    QDialog::keyPressEvent(event);
}
