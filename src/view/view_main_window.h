#pragma once

#include <QMainWindow>

#include "view/view_window.h"

namespace lumbox::view {

// The viewer as the program shows it: the picture (ViewWindow) under a File
// menu of what its keys do, so that opening a scene can be found without
// knowing Ctrl+O. The window takes the picture's title. The scene must
// outlive it unchanged.
class ViewMainWindow : public QMainWindow {
    Q_OBJECT
public:
    ViewMainWindow(const Scene& scene, int sampleLimit, int threads);

    ViewWindow& Picture() { return *m_picture; }

private:
    ViewWindow* m_picture;  // owned as the central widget
};

}  // namespace lumbox::view
