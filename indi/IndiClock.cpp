#include "indi/IndiClock.h"

#include <libindi/eventloop.h>

#include <algorithm>

#include "core/Timer.h"

namespace indi {

namespace {
int Milliseconds(core::Clock::Duration length) {
    // Rounded up, so a wake never comes before its deadline; at least 1, as libindi's loop
    // treats 0 as "no limit" in deferLoop.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(length).count();
    return int(std::clamp<long long>(ms, 1, 24LL * 3600 * 1000));
}
}  // namespace

IndiClock::~IndiClock() {
    for (const auto& [timer, armed] : m_timers) rmTimer(armed.id);
}

void IndiClock::WaitForEvents(Duration deadline) {
    const Duration left = deadline - monotonic();
    if (left <= Duration::zero()) return;
    m_woken = 0;
    deferLoop(Milliseconds(left), &m_woken);
}

void IndiClock::Arm(core::Timer& timer) {
    Disarm(timer);
    SetDue(timer, monotonic() + timer.interval());
    const int ms = Milliseconds(timer.interval());
    Armed& armed = m_timers[&timer] = Armed{this, &timer, 0};
    armed.id = timer.isSingleShot() ? addTimer(ms, &IndiClock::OnTimer, &armed)
                                    : addPeriodicTimer(ms, &IndiClock::OnTimer, &armed);
}

void IndiClock::Disarm(core::Timer& timer) {
    const auto found = m_timers.find(&timer);
    if (found == m_timers.end()) return;
    rmTimer(found->second.id);
    m_timers.erase(found);
}

void IndiClock::OnTimer(void* data) {
    const Armed armed = *static_cast<Armed*>(data);
    // libindi forgets a single-shot timer once it has fired.
    if (armed.timer->isSingleShot()) armed.clock->m_timers.erase(armed.timer);
    armed.clock->m_woken = 1;
    Fire(*armed.timer);
}

}  // namespace indi
