#include "core/Timer.h"

namespace core {

Timer::Timer(Clock& clock, std::chrono::milliseconds interval, bool singleShot, QObject* parent)
    : QObject(parent), m_clock(clock), m_interval(interval), m_singleShot(singleShot) {
    m_system.setTimerType(Qt::PreciseTimer);
    connect(&m_system, &QTimer::timeout, this, &Timer::Expire);
}

Timer::~Timer() {
    stop();
}

void Timer::start() {
    m_active = true;
    m_clock.Arm(*this);
}

void Timer::start(std::chrono::milliseconds interval) {
    m_interval = interval;
    start();
}

void Timer::stop() {
    if (!m_active) return;
    m_active = false;
    m_clock.Disarm(*this);
}

void Timer::Expire() {
    if (!m_active) return;
    if (m_singleShot) {
        m_active = false;
    } else {
        m_due += m_interval;
    }
    Q_EMIT timeout();
}

}  // namespace core
