#pragma once

namespace lumbox {

// An option every Qt program takes, which QApplication removes from the line
// itself: session managers restart a program with -session, and users pick a
// platform or style this way.
struct QtOption {
    const char* name;  // without the dash
    bool takes_value;
};

// Qt's option that arg names ("-style" or "--style"), or null.
const QtOption* QtOptionNamed(const char* arg);

}  // namespace lumbox
