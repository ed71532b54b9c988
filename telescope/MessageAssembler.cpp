#include "telescope/MessageAssembler.h"

#include <algorithm>
#include <utility>

namespace telescope {

MessageAssembler::MessageAssembler(QObject* parent, std::chrono::milliseconds gap, int cap)
    : QObject(parent), m_cap(cap) {
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_gapTimer.setInterval(gap);
    connect(&m_gapTimer, &QTimer::timeout, this, [this] {
        m_discarding = false;
        deliver();
    });
    // A full message goes out on the next turn of the event loop rather than from append().
    m_capTimer.setSingleShot(true);
    m_capTimer.setInterval(0);
    connect(&m_capTimer, &QTimer::timeout, this, &MessageAssembler::deliver);
}

void MessageAssembler::append(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    m_gapTimer.start();
    if (m_discarding) return;
    m_message.append(bytes.first(std::min<qsizetype>(bytes.size(), m_cap - m_message.size())));
    if (m_message.size() >= m_cap) {
        m_discarding = true;
        m_capTimer.start();
    }
}

void MessageAssembler::reset() {
    m_gapTimer.stop();
    m_capTimer.stop();
    m_message.clear();
    m_discarding = false;
}

void MessageAssembler::deliver() {
    if (m_message.isEmpty()) return;
    // Taken out before the signal, so bytes appended by a nested event loop start afresh.
    const QByteArray message = std::exchange(m_message, {});
    Q_EMIT messageReady(message);
}

}  // namespace telescope
