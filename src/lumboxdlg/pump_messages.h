#pragma once

namespace lumbox {

// Dispatches everything waiting in the event queue and returns once it is
// empty. No event is filtered: whatever handler an event reaches may run here,
// including nested modal loops.
void PumpMessages();

}  // namespace lumbox
