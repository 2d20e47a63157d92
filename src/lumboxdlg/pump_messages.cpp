#include "pump_messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace lumbox {

void PumpMessages() {
    // The dispatcher, not a QEventLoop: an event loop would stop at a pending
    // exit() from accept() or reject(), and the queue must drain regardless.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    do {
        // The glib dispatcher only offers posted events that arrived after its
        // current dispatch began, so a render started from a posted event would
        // leave the input queued behind it undelivered: deliver those here.
        QCoreApplication::sendPostedEvents();
    } while (dispatcher->processEvents(QEventLoop::AllEvents));
}

}  // namespace lumbox
