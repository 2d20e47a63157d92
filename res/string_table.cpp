#include "string_table.h"

namespace lumbox {

const StringResource g_stringTable[] = {
    {101, u8"Lumbox のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
};
const int g_stringTableSize = static_cast<int>(sizeof g_stringTable / sizeof g_stringTable[0]);

}  // namespace lumbox
