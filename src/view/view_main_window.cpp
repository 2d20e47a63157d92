#include "view/view_main_window.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace lumbox::view {

ViewMainWindow::ViewMainWindow(const Scene& scene, int sampleLimit, int threads)
    : m_picture(new ViewWindow(scene, sampleLimit, threads)) {
    setCentralWidget(m_picture);
    setWindowTitle(m_picture->windowTitle());
    setWindowIcon(m_picture->windowIcon());
    connect(m_picture, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open…"), QKeySequence(Qt::CTRL | Qt::Key_O), m_picture,
                    &ViewWindow::OpenWithDialog);
    file->addAction(QStringLiteral("&Save picture…"), QKeySequence(Qt::CTRL | Qt::Key_S), m_picture,
                    &ViewWindow::SaveWithDialog);
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);
    m_picture->setFocus();
}

}  // namespace lumbox::view
