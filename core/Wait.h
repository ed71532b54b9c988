#pragma once

#include <functional>

namespace core {

enum class WaitEnd {
    Elapsed,      // the full length passed
    Interrupted,  // the stop condition became true
    Aborted,      // the program is closing: return at once and touch no window
};

// The responsive wait. Blocks in the event loop (never spinning) so clicks, telescope data and
// repaints are handled while it waits; handlers therefore nest inside it. Time is measured
// with a monotonic clock, so a wait across midnight or a clock change ends after its length.
class Waiter {
public:
    // Waits until more than `seconds` have passed since the call.
    WaitEnd WaitSeconds(double seconds);

    // Waits until more than seconds() have passed since the call, or stop() is true. Both are
    // evaluated afresh at every check (at least every 100 ms and after every event), so a
    // length read from a box follows the box while the wait runs.
    WaitEnd WaitUntil(const std::function<double()>& seconds, const std::function<bool()>& stop);

    // Ends every running wait and makes every later one return Aborted at once. Used when the
    // main window closes under a running operation.
    void AbortAll() { m_aborted = true; }
    bool aborted() const { return m_aborted; }

private:
    bool m_aborted = false;
};

}  // namespace core
