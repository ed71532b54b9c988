#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>

namespace core {

class Timer;

// All of the program's time goes through here. The wall clock gives the texts (dates and times
// of day in file names, headers and logs); the monotonic clock measures every wait and timer,
// so midnight or a clock change never stretches one. The program uses the system's clocks;
// tests hand in a virtual clock that they advance, so a 33-second exposure takes no time.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    // The local date and time of day.
    virtual QDateTime now() const;

    // Time since an arbitrary start; never goes back.
    virtual Duration monotonic() const;

    // Blocks in the event loop until an event has been handled or the monotonic time
    // `deadline` has come, whichever is first; handlers may nest in here. Returns at once if
    // the deadline has passed.
    virtual void WaitForEvents(Duration deadline);

    // Blocks the thread on one link until it has news or the monotonic time `deadline` has
    // come, without the event loop: no window event, timer or handler runs meanwhile. `look`
    // is the link's own bounded wait (QIODevice::waitForReadyRead and its kin, which handle
    // nothing but that device), called with the milliseconds left, 0 meaning a look without
    // waiting; it returns true when the link has input or has failed. Returns what the last
    // look returned, false when the deadline came first.
    virtual bool WaitOnLink(const std::function<bool(int ms)>& look, Duration deadline);

    // Blocks the thread until the monotonic time `deadline`, handling nothing meanwhile: a
    // device that waits out its time-out.
    virtual void BlockUntil(Duration deadline);

    // Called by Timer: start (or restart) its wake-up after its interval, or cancel it.
    virtual void Arm(Timer& timer);
    virtual void Disarm(Timer& timer);

protected:
    // What a clock may do with a timer beyond its public face: read and move the monotonic
    // time it falls due, and fire it.
    static Duration DueOf(const Timer& timer);
    static void SetDue(Timer& timer, Duration due);
    static void Fire(Timer& timer);
};

// `seconds` as the clock counts time (cut to whole nanoseconds); for lengths already known to be
// in range. A wait's length from outside goes through the wait's own range check.
inline Clock::Duration SecondsSpan(double seconds) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

// The one system clock of the program.
Clock& SystemClock();

}  // namespace core
