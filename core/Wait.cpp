#include "core/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace core {

namespace {
// Upper bound between checks, so a length that shrinks in the box is noticed promptly.
constexpr qint64 kMaxSliceMs = 100;
}  // namespace

WaitEnd Waiter::WaitSeconds(double seconds) {
    return WaitUntil([seconds] { return seconds; }, {});
}

WaitEnd Waiter::WaitUntil(const std::function<double()>& seconds,
                          const std::function<bool()>& stop) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The timer only has to wake the event dispatcher; its slot does nothing.
    QObject::connect(&wake, &QTimer::timeout, &wake, [] {});
    for (;;) {
        if (m_aborted) return WaitEnd::Aborted;
        if (stop && stop()) return WaitEnd::Interrupted;
        const double lengthNs = seconds() * 1e9;
        const qint64 elapsedNs = clock.nsecsElapsed();
        if (double(elapsedNs) > lengthNs) return WaitEnd::Elapsed;
        const double remainingMs = (lengthNs - double(elapsedNs)) / 1e6;
        const qint64 sliceMs = std::clamp<qint64>(qint64(std::ceil(remainingMs)), 1, kMaxSliceMs);
        wake.start(int(sliceMs));
        // Sleeps until an event arrives (the wake timer at the latest) and handles what is
        // pending; a click or telescope message may run a whole nested handler here.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace core
