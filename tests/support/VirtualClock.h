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
//
// A bus call blocks its thread on the link and runs nothing else; a simulated peer at the
// other end of the link (an adapter) therefore runs in the same thread and is handed to the
// clock: while a call waits, the clock lets the peer handle what its links bring, and only
// when neither end has anything to do does time move on, to the peer's next timer or the
// call's deadline. So a silent camera's 10-second time-out takes no time either.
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
    bool WaitOnLink(const std::function<bool(int ms)>& look, Duration deadline) override;
    // Time jumps to the deadline (the link peer's timers fire on the way).
    void BlockUntil(Duration deadline) override;
    void Arm(core::Timer& timer) override;
    void Disarm(core::Timer& timer) override;

    // Runs `action` once the clock reaches `delay` from now (from inside whatever is waiting
    // then, as a timer would).
    void after(Duration delay, std::function<void()> action);

    // The peer at the other end of the links: `pump` handles what its links have brought
    // without the event loop and says whether it did anything; its timers are those under
    // `owner`. nullptr: no peer (a link wait then only looks, and time jumps to its deadline).
    void setLinkPeer(QObject* owner, std::function<bool()> pump);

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
    // The earliest timer due by `limit`, of those under `owner` when it is given.
    core::Timer* Next(Duration limit, const QObject* owner) const;
    // Moves the time on to the timer's due time and fires it.
    void FireNext(core::Timer* timer);

    QDateTime m_start;
    Duration m_now{0};
    std::vector<core::Timer*> m_armed;
    QObject m_actions;
    QObject* m_peer = nullptr;
    std::function<bool()> m_pump;
};
