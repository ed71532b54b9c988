#pragma once

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <functional>
#include <vector>

#include "core/Clock.h"
#include "core/Timer.h"

// A clock for tests: time stands still until something waits or the test advances it, then it
// jumps straight to the next thing that falls due (a timer, an action scheduled by the test, or
// the end of the wait), so a 33-second exposure runs in a few milliseconds and the machine's
// speed never matters. Pending events are handled before every step, as the event loop would.
//
// Timers and actions that fall due at the same moment fire in the order they were started.
class VirtualClock : public core::Clock {
public:
    using Duration = core::Clock::Duration;

    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(21, 0, 0)))
        : m_start(std::move(start)) {}
    ~VirtualClock() override;

    QDateTime now() const override {
        return m_start.addMSecs(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_now).count());
    }
    Duration monotonic() const override { return m_now; }
    void WaitForEvents(Duration deadline) override;
    void Arm(core::Timer& timer) override;
    void Disarm(core::Timer& timer) override;

    // Runs `action` once the clock reaches `delay` from now (from inside whatever is waiting
    // then, as a timer would).
    void after(Duration delay, std::function<void()> action);

    // Moves time forward by `span`, firing everything that falls due on the way. A wait that
    // runs inside a firing moves the clock on by itself, possibly past the end of the span.
    void advance(Duration span);

    // Time since the clock was made.
    Duration elapsed() const { return m_now; }
    double elapsedSeconds() const { return std::chrono::duration<double>(m_now).count(); }

private:
    // Handles pending events, then fires the earliest timer due by `limit` or, when none is,
    // moves the time to `limit`.
    void Step(Duration limit);

    QDateTime m_start;
    Duration m_now{0};
    std::vector<core::Timer*> m_armed;
    QObject m_actions;
};
