#pragma once

namespace lumbox {

// Around the construction of the QApplication of a window program:
//   HoldQtMessages("lumbox"); QApplication app(argc, argv); ReleaseQtMessages();
// While the application connects to the display, Qt's messages are held back.
// A display that cannot be opened ends in qFatal, which would abort with a
// core dump and Qt's advice to reinstall; instead the program names the
// display, passes on what Qt said, says what to install or set, and exits with
// kExitNoDisplay. Once connected, the held messages go out as usual.
// program must outlive the call to ReleaseQtMessages.
void HoldQtMessages(const char* program);
void ReleaseQtMessages();

}  // namespace lumbox
