#include "VirtualClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

VirtualClock::~VirtualClock() {
    // Actions not yet run go with the clock; their timers must not call back into it.
    for (core::Timer* timer : std::vector<core::Timer*>(m_armed))
        if (timer->parent() == &m_actions) delete timer;
}

void VirtualClock::Arm(core::Timer& timer) {
    Disarm(timer);
    timer.setDue(m_now + timer.interval());
    m_armed.push_back(&timer);
}

void VirtualClock::Disarm(core::Timer& timer) {
    std::erase(m_armed, &timer);
}

void VirtualClock::after(Duration delay, std::function<void()> action) {
    auto* timer = new core::Timer(
        *this, std::chrono::duration_cast<std::chrono::milliseconds>(delay), true, &m_actions);
    QObject::connect(timer, &core::Timer::timeout, timer, [timer, action = std::move(action)] {
        timer->deleteLater();
        action();
    });
    timer->start();
}

void VirtualClock::Step(Duration limit) {
    QCoreApplication::processEvents();
    core::Timer* next = nullptr;
    for (core::Timer* timer : m_armed)
        if (timer->due() <= limit && (!next || timer->due() < next->due())) next = timer;
    if (!next) {
        m_now = std::max(m_now, limit);
        return;
    }
    m_now = std::max(m_now, next->due());
    // A repeating timer stays armed (its due time moves on); a single-shot one leaves.
    if (next->isSingleShot()) Disarm(*next);
    QPointer<core::Timer> fired(next);
    next->Expire();
    // Like a system timer, a repeating one skips the beats that passed while its handler ran.
    if (fired && fired->isActive() && !fired->isSingleShot() && fired->interval().count() > 0)
        while (fired->due() <= m_now) fired->setDue(fired->due() + fired->interval());
}

void VirtualClock::WaitForEvents(Duration deadline) {
    Step(deadline);
}

void VirtualClock::advance(Duration span) {
    const Duration target = m_now + span;
    while (m_now < target) Step(target);
    QCoreApplication::processEvents();
}
