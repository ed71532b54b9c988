#include "core/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <thread>

#include "core/Timer.h"

namespace core {

namespace {
QElapsedTimer& Started() {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started;
}
}  // namespace

QDateTime Clock::now() const {
    return QDateTime::currentDateTime();
}

Clock::Duration Clock::monotonic() const {
    return Duration(Started().nsecsElapsed());
}

void Clock::WaitForEvents(Duration deadline) {
    const Duration left = deadline - monotonic();
    if (left <= Duration::zero()) return;
    // Rounded up, so the wake never comes before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    // The timer only has to wake the event dispatcher; its slot does nothing.
    QObject::connect(&wake, &QTimer::timeout, &wake, [] {});
    wake.start(ms);
    // Sleeps until an event arrives (the wake timer at the latest) and handles what is pending.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool Clock::WaitOnLink(const std::function<bool(int ms)>& look, Duration deadline) {
    const Duration left = std::max(deadline - monotonic(), Duration::zero());
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return look(int(std::min<decltype(ms)>(ms, INT_MAX)));
}

void Clock::BlockUntil(Duration deadline) {
    const Duration left = deadline - monotonic();
    if (left > Duration::zero()) std::this_thread::sleep_for(left);
}

void Clock::Arm(Timer& timer) {
    timer.m_due = monotonic() + timer.interval();
    timer.m_system.setSingleShot(timer.isSingleShot());
    timer.m_system.start(timer.interval());
}

void Clock::Disarm(Timer& timer) {
    timer.m_system.stop();
}

Clock::Duration Clock::DueOf(const Timer& timer) {
    return timer.m_due;
}

void Clock::SetDue(Timer& timer, Duration due) {
    timer.m_due = due;
}

void Clock::Fire(Timer& timer) {
    timer.Expire();
}

Clock& SystemClock() {
    static Clock clock;
    return clock;
}

}  // namespace core
