#pragma once

namespace lumbox {

struct StringResource {
    int id;
    const char* text;  // UTF-8
};

// The program's string table. It lives in its own library so that a test can
// link a different table in its place.
extern const StringResource g_stringTable[];
extern const int g_stringTableSize;

}  // namespace lumbox
