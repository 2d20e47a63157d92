#pragma once

#include <QDialog>
#include <QIcon>

#include <cstdint>

#include "scaled_picture.h"

class QMenu;

// The application dialog, built from template 102: OK, Cancel and Render in a
// column on the left, the picture to their right, growing while it renders.
//
// The render runs on the GUI thread in batches; between batches the event
// queue is drained, so any handler here may run inside OnRender, OnRender
// itself included (a second Render press nests a new render).
class CLumboxDlg : public QDialog {
    Q_OBJECT

public:
    // Each Render pressed during a render nests a new render on the stack, up
    // to this many levels; a press beyond them restarts the innermost render
    // from the first pixel instead. One level takes about 1.5 kB of stack in
    // Release and 2 kB under AddressSanitizer for a queued click, 3.7 and
    // 4.3 kB for a click from the X server: 64 levels stay under 300 kB.
    static constexpr int kMaxRenderDepth = 64;

    explicit CLumboxDlg(QWidget* pParent = nullptr);
    ~CLumboxDlg() override;

    // Test hooks. Loop paints are the render loop's own repaints, apart from
    // those Qt asks for; batches count the 1 + 1000 step batches, each
    // followed by one drain of the queue.
    int LoopPaintCount() const { return m_loopPaintCount; }
    int BatchCount() const { return m_batchCount; }
    int RenderDepth() const { return m_renderDepth; }
    QMenu* GetSystemMenu() const { return m_pSysMenu; }

    std::int32_t m_bStop = 0;  // 1 once OK, Cancel or Close asked the render to stop
    QIcon m_hIcon;

public slots:
    void accept() override;
    void reject() override;

protected:
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void OnSysCommand(unsigned nID, qintptr lParam);
    void OnPaint();
    void OnRender();
    void OnClose(QCloseEvent* event);

    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DefaultSysCommand(unsigned nID, qintptr lParam);
    void ShowSystemMenu(const QPoint& globalPos);
    void ShowSystemMenuAtFocus();
    void PaintFromLoop();
    void MarkRendered(int begin, int end);
    QImage::Format PictureFormat() const;
    bool IsDialogKey(const QEvent* event) const;

    QMenu* m_pSysMenu = nullptr;
    lumbox::ScaledPicture m_picture;
    bool m_bInitialised = false;
    int m_renderDepth = 0;
    int m_dirtyBegin = 0;  // frame-buffer pixels (row * 256 + column) written since the last loop paint
    int m_dirtyEnd = 0;
    bool m_bLoopPaint = false;
    QRect m_paintRect;  // the part of the window the current paint covers
    int m_loopPaintCount = 0;
    int m_batchCount = 0;
};
