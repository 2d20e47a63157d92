#include "version_info.h"

namespace lumbox {

// The copyright line matches the about box's third line.
const VersionInfo g_versionInfo = {
    {1, 0, 0, 1},
    {1, 0, 0, 1},
    "",
    u8"Lumbox MFC ｱﾌﾟﾘｹｰｼｮﾝ",
    "1, 0, 0, 1",
    "Lumbox",
    "Copyright (C) 2026 Lumbox",
    "",
    "Lumbox.EXE",
    u8"Lumbox ｱﾌﾟﾘｹｰｼｮﾝ",
    "1, 0, 0, 1",
};

}  // namespace lumbox
