#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

#include "core/Clock.h"

namespace core {

// A timer on the program's clock: emits timeout() after its interval, once or repeatedly,
// from the event loop. On the system clock it is a precise QTimer (the coarse default may fire
// 5 % early or late); on a virtual clock it fires when the clock is advanced past its due time.
class Timer : public QObject {
    Q_OBJECT
public:
    Timer(Clock& clock, std::chrono::milliseconds interval, bool singleShot,
          QObject* parent = nullptr);
    ~Timer() override;

    // Starts, or restarts, a full interval from now.
    void start();
    void start(std::chrono::milliseconds interval);
    void stop();

    bool isActive() const { return m_active; }
    bool isSingleShot() const { return m_singleShot; }
    std::chrono::milliseconds interval() const { return m_interval; }

Q_SIGNALS:
    void timeout();

private:
    // Clocks reach these through Clock's own accessors: the monotonic time the timer falls
    // due, and its firing. A single-shot timer is inactive when timeout() is emitted; a
    // repeating one is re-armed by its clock.
    friend class Clock;
    void Expire();

    Clock& m_clock;
    std::chrono::milliseconds m_interval;
    bool m_singleShot;
    bool m_active = false;
    Clock::Duration m_due{0};
    QTimer m_system;
};

}  // namespace core
