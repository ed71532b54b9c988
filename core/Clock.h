#pragma once

#include <QDateTime>
#include <chrono>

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

    // Called by Timer: start (or restart) its wake-up after its interval, or cancel it.
    virtual void Arm(Timer& timer);
    virtual void Disarm(Timer& timer);
};

// The one system clock of the program.
Clock& SystemClock();

}  // namespace core
