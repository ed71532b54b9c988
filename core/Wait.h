#pragma once

#include <functional>

#include "core/Clock.h"
#include "core/Lifetime.h"

namespace core {

enum class WaitEnd {
    Elapsed,      // the full length passed
    Interrupted,  // the stop condition became true
    Aborted,      // the program is closing: the wait returned at once
};

// The responsive wait. Blocks in the event loop (never spinning) so clicks, telescope data and
// repaints are handled while it waits; handlers therefore nest inside it. Time is read from the
// program's clock (its monotonic side), so a wait across midnight or a clock change ends after
// its length. Once the program is closing, every running wait ends and every later one returns
// at once.
class Waiter {
public:
    Waiter(Clock& clock, const Lifetime& lifetime) : m_clock(clock), m_lifetime(lifetime) {}

    // Waits until more than `seconds` have passed since the call.
    WaitEnd WaitSeconds(double seconds);

    // Waits until more than seconds() have passed since the call, or stop() is true. Both are
    // evaluated afresh after every event the wait handles, so a length read from a box follows
    // the box while the wait runs; between events the thread sleeps. A length that is not a
    // number counts as 0, and one past a century is held at a century.
    WaitEnd WaitUntil(const std::function<double()>& seconds, const std::function<bool()>& stop);

    bool closing() const { return m_lifetime.closing(); }

private:
    Clock& m_clock;
    const Lifetime& m_lifetime;
};

// Handles the events already waiting, then the work they posted (a telescope message read from
// its socket just now is handled that way), and returns without waiting for more. What a step
// that must see such news before it goes on (the file-name search) is handed by its owner.
void HandlePendingEvents();

}  // namespace core
