#include "lumbox_app.h"

#include "lumbox_dlg.h"
#include "scene/builtin_scene.h"

CLumboxApp theApp;

bool CLumboxApp::InitInstance() {
    lumbox::BuildScene();
    {
        CLumboxDlg dlg;
        dlg.exec();  // OK, Cancel and Close all end the program the same way
        lumbox::DestroyScene();
    }
    return false;
}
