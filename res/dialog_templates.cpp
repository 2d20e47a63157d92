#include "dialog_template.h"

namespace lumbox {
namespace {

// The dialogs' font: a proportional Japanese gothic. The builder maps the face
// onto the Japanese gothics a Linux desktop has.
constexpr const char* kFontFace = u8"ＭＳ Ｐゴシック";

const ControlTemplate kAboutControls[] = {
    {ControlKind::StaticIcon, -1, "", 128, 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
    {ControlKind::StaticText, -1, "Lumbox Version 1.0", 0, 40, 10, 119, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX},
    {ControlKind::StaticText, -1, "Copyright (C) 2026 Lumbox", 0, 40, 25, 119, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT},
    {ControlKind::PushButton, 1, "OK", 0, 178, 7, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

const ControlTemplate kMainControls[] = {
    {ControlKind::PushButton, 1, "OK", 0, 7, 7, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {ControlKind::PushButton, 2, u8"ｷｬﾝｾﾙ", 0, 7, 28, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {ControlKind::PushButton, 1000, "Render", 0, 7, 49, 51, 28,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

const DialogTemplate kTemplates[] = {
    {100, 0, 0, 235, 55, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
     u8"Lumboxのﾊﾞｰｼﾞｮﾝ情報", 9, kFontFace, kAboutControls,
     static_cast<int>(sizeof kAboutControls / sizeof kAboutControls[0])},
    {102, 0, 0, 326, 273,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT,
     WS_EX_APPWINDOW, "Lumbox", 9, kFontFace, kMainControls,
     static_cast<int>(sizeof kMainControls / sizeof kMainControls[0])},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : kTemplates) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

}  // namespace lumbox
