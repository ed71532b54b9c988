#include "core/Wait.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace core {

namespace {
using Duration = Clock::Duration;

// A wait's length on the clock, range-checked: NaN and negative lengths are 0, and a length
// past about a century is held there rather than overflowing the clock's 64 bits.
Duration LengthOf(double seconds) {
    constexpr double kLongest = 100.0 * 365 * 24 * 3600;
    if (!(seconds > 0)) return Duration::zero();
    const double clamped = std::min(seconds, kLongest);
    return Duration(static_cast<Duration::rep>(std::ceil(clamped * 1e9)));
}
}  // namespace

WaitEnd Waiter::WaitSeconds(double seconds) {
    return WaitUntil([seconds] { return seconds; }, {});
}

WaitEnd Waiter::WaitUntil(const std::function<double()>& seconds,
                          const std::function<bool()>& stop) {
    const Duration start = m_clock.monotonic();
    for (;;) {
        if (m_lifetime.closing()) return WaitEnd::Aborted;
        if (stop && stop()) return WaitEnd::Interrupted;
        // "More than the length": the first instant past it is one tick later.
        const Duration end = start + LengthOf(seconds()) + Duration(1);
        const Duration now = m_clock.monotonic();
        if (now >= end) return WaitEnd::Elapsed;
        // Sleeps until the end or the next event: the length and the stop condition change
        // only in a handler, so looking again after every event is enough.
        m_clock.WaitForEvents(end);
    }
}

void HandlePendingEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

}  // namespace core
