#include "telescope/MessageAssembler.h"

#include <algorithm>

namespace telescope {

std::optional<MessageAssembler::Taken> MessageAssembler::append(QByteArrayView bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    m_count += bytes.size();

    const qsizetype toHead = std::min<qsizetype>(kMessageLength - m_head.size(), bytes.size());
    m_head.append(bytes.first(toHead));
    const QByteArrayView rest = bytes.sliced(toHead);
    if (rest.size() >= kMessageLength) {
        m_tail = rest.last(kMessageLength).toByteArray();
    } else if (!rest.isEmpty()) {
        m_tail.append(rest);
        if (m_tail.size() > kMessageLength) m_tail.remove(0, m_tail.size() - kMessageLength);
    }

    if (m_count % kMessageLength != 0) return std::nullopt;
    // With more than one message the tail has filled up and holds exactly the newest.
    Taken taken{m_count == kMessageLength ? m_head : m_tail, m_count / kMessageLength};
    reset();
    return taken;
}

std::optional<QByteArray> MessageAssembler::takeAfterQuiet() {
    if (m_count == 0) return std::nullopt;
    QByteArray message = m_head + m_tail;
    reset();
    return message;
}

void MessageAssembler::reset() {
    m_count = 0;
    m_head.clear();
    m_tail.clear();
}

}  // namespace telescope
