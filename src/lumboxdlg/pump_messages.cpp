#include "pump_messages.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>

namespace lumbox {

void PumpMessages() {
    // The dispatcher, not a QEventLoop: an event loop would stop at a pending
    // exit() from accept() or reject(), and the queue must drain regardless.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

}  // namespace lumbox
