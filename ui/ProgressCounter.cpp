#include "ui/ProgressCounter.h"

#include "core/Text.h"

namespace ui {

void ProgressCounter::Load(qint32 progressSeconds) {
    m_total = progressSeconds > 1 ? progressSeconds : 1;
    m_counter = m_total;
}

ProgressCounter::Tick ProgressCounter::OnTick() {
    m_counter = qint32((qint64(m_counter) + 1) % m_total);
    const qint32 remaining = m_total - m_counter;
    return {remaining, remaining <= 1};
}

QString ProgressCounter::ExposureTimeText() const {
    return QStringLiteral("Exposure Time: ") + core::SignNumberText(m_total) +
           QStringLiteral(" seconds ");
}

QString ProgressCounter::RemainingText(qint32 seconds) {
    return QStringLiteral("Time Remaining: ") + core::SignNumberText(seconds) +
           QStringLiteral(" seconds ");
}

}  // namespace ui
