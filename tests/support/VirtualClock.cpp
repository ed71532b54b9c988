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
    SetDue(timer, m_now + timer.interval());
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

core::Timer* VirtualClock::Next(Duration limit, const QObject* owner) const {
    auto owned = [owner](const QObject* timer) {
        if (!owner) return true;
        for (const QObject* up = timer; up; up = up->parent())
            if (up == owner) return true;
        return false;
    };
    core::Timer* next = nullptr;
    for (core::Timer* timer : m_armed)
        if (DueOf(*timer) <= limit && (!next || DueOf(*timer) < DueOf(*next)) && owned(timer))
            next = timer;
    return next;
}

void VirtualClock::FireNext(core::Timer* timer) {
    m_now = std::max(m_now, DueOf(*timer));
    // A repeating timer stays armed (its due time moves on); a single-shot one leaves.
    if (timer->isSingleShot()) Disarm(*timer);
    QPointer<core::Timer> fired(timer);
    Fire(*timer);
    // Like a system timer, a repeating one skips the beats that passed while its handler ran.
    if (fired && fired->isActive() && !fired->isSingleShot() && fired->interval().count() > 0)
        while (DueOf(*fired) <= m_now) SetDue(*fired, DueOf(*fired) + fired->interval());
}

void VirtualClock::Step(Duration limit) {
    QCoreApplication::processEvents();
    if (core::Timer* next = Next(limit, nullptr))
        FireNext(next);
    else
        m_now = std::max(m_now, limit);
}

void VirtualClock::setLinkPeer(QObject* owner, std::function<bool()> pump) {
    m_peer = owner;
    m_pump = std::move(pump);
}

bool VirtualClock::WaitOnLink(const std::function<bool(int ms)>& look, Duration deadline) {
    for (;;) {
        if (look(0)) return true;
        if (m_pump && m_pump()) continue;
        if (m_now >= deadline) return false;
        // Both ends idle: the peer's next timer, or the deadline with one last look.
        if (core::Timer* next = m_peer ? Next(deadline, m_peer) : nullptr)
            FireNext(next);
        else
            m_now = deadline;
    }
}

void VirtualClock::WaitForEvents(Duration deadline) {
    Step(deadline);
}

void VirtualClock::BlockUntil(Duration deadline) {
    WaitOnLink([](int) { return false; }, deadline);
}

void VirtualClock::advance(Duration span) {
    const Duration target = m_now + span;
    while (m_now < target) Step(target);
    QCoreApplication::processEvents();
}
