#pragma once
// The INDI driver: the Star 1 camera as an INDI CCD, a thin adapter over the bus and camera
// layers. Its waits run libindi's event loop through this clock, so a client's abort is handled
// while an exposure waits; everything else is plain logic that tests drive without indiserver.

#include <map>

#include "core/Clock.h"

namespace indi {

// The program's clock on libindi's event loop instead of Qt's. WaitForEvents turns libindi's
// loop (client input, timers) until the deadline or until Wake() is called by a handler that
// ran inside it; timers are libindi timers. libindi keeps a timer due until its function
// returns, so a timer's slot must not wait: a wait nested there would fire it again.
class IndiClock final : public core::Clock {
public:
    IndiClock() = default;
    ~IndiClock() override;
    IndiClock(const IndiClock&) = delete;
    IndiClock& operator=(const IndiClock&) = delete;

    void WaitForEvents(Duration deadline) override;
    void Arm(core::Timer& timer) override;
    void Disarm(core::Timer& timer) override;

    // Ends the running WaitForEvents once the current handler returns, so the wait re-checks
    // its stop condition at once instead of at its next slice.
    void Wake() { m_woken = 1; }

private:
    struct Armed {
        IndiClock* clock;
        core::Timer* timer;
        int id;
    };
    static void OnTimer(void* armed);

    // Map nodes stay where they are, so libindi holds a pointer to one as its timer's data.
    std::map<core::Timer*, Armed> m_timers;
    int m_woken = 0;
};

}  // namespace indi
