#pragma once

// The application object. It keeps no state: InitInstance runs the one modal
// dialog between building and destroying the scene.
class CLumboxApp {
public:
    CLumboxApp() = default;
    virtual ~CLumboxApp() = default;

    // Needs a QApplication. Always returns false: there is no event loop to
    // enter once the dialog has ended.
    virtual bool InitInstance();
};

extern CLumboxApp theApp;
