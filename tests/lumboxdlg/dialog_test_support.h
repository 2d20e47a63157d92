#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class CLumboxDlg;
class QPushButton;

namespace lumbox::test {

using Picture = std::vector<std::uint8_t>;

// The limit for waiting on a window or an event: long enough for a sanitized
// build on a loaded machine, so it only turns a hang into a failure.
constexpr int kGenerousMs = 120000;

// The finished picture, rendered with the core alone. Leaves the render
// finished, as a completed render does.
Picture RenderHeadless();

Picture CopyFrameBuffer();

// The frame buffer as it stands after the first pixels of a render: those
// from the finished picture done, the rest still the gradient.
Picture RenderedUpTo(const Picture& done, const Picture& gradient, int pixels);
QPushButton* Button(CLumboxDlg& dlg, int id);

// Every name, in every language, of the installed fonts fontconfig knows by
// the family name family, which may itself be in any language (Qt answers in
// the desktop's: "IPA Pゴシック" under a Japanese locale for "IPAPGothic").
QStringList FontFamilyNames(const QString& family);

// Device pixels of the square of a client area of width x height, drawn at
// (120, 10) in shot, that do not show the mapped colour of fb. At a device
// pixel ratio above 1 each device pixel shows the logical pixel that holds its
// centre. The first offender goes to firstBad.
long long CountMapped(const QImage& shot, const std::uint8_t* fb, int width, int height, QString* firstBad);

// Runs action once, queued, when the render loop's loop paint number k
// happens: the action then runs inside the next drain of the queue, like an
// input event arriving during a batch.
class AtLoopPaint : public QObject {
public:
    AtLoopPaint(CLumboxDlg& dlg, int k, std::function<void()> action);
    bool eventFilter(QObject* watched, QEvent* event) override;
    int QtPaints() const { return m_paints; }

private:
    CLumboxDlg& m_dlg;
    int m_k;
    std::function<void()> m_action;
    bool m_fired = false;
    int m_paints = 0;
};

}  // namespace lumbox::test
