#pragma once

#include <cstdint>

namespace lumbox {

// Window and control style bits as the templates record them. The dialog
// builder reads only the bits that change what Qt builds.
enum : std::uint32_t {
    WS_POPUP = 0x80000000u,
    WS_CHILD = 0x40000000u,
    WS_VISIBLE = 0x10000000u,
    WS_CAPTION = 0x00C00000u,
    WS_SYSMENU = 0x00080000u,
    WS_THICKFRAME = 0x00040000u,
    WS_GROUP = 0x00020000u,
    WS_TABSTOP = 0x00010000u,
    DS_SETFONT = 0x00000040u,
    DS_MODALFRAME = 0x00000080u,
    WS_EX_APPWINDOW = 0x00040000u,
    BS_PUSHBUTTON = 0x0u,
    BS_DEFPUSHBUTTON = 0x1u,
    SS_LEFT = 0x0u,
    SS_ICON = 0x3u,
    SS_NOPREFIX = 0x80u,
};

enum class ControlKind { PushButton, StaticText, StaticIcon };

// Positions and sizes are in dialog units; texts are UTF-8. An icon control's
// text is unused: it names its icon by iconId.
struct ControlTemplate {
    ControlKind kind;
    int id;  // -1 for controls nothing refers to
    const char* text;
    int iconId;
    int x, y, cx, cy;
    std::uint32_t style;
};

// Size is that of the client area, in dialog units.
struct DialogTemplate {
    int id;
    int x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle;
    const char* caption;
    int fontPointSize;
    const char* fontFace;
    const ControlTemplate* controls;
    int controlCount;
};

// The template with this id, or null when there is none.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace lumbox
