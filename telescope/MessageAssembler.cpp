#include "telescope/MessageAssembler.h"

#include <algorithm>
#include <utility>

namespace telescope {

std::optional<MessageAssembler::Taken> MessageAssembler::append(QByteArrayView bytes, Time at) {
    if (bytes.isEmpty()) return std::nullopt;
    Taken taken;
    if (!m_held.isEmpty() && at - m_latest >= kJoinGap) {
        taken = {std::exchange(m_held, {}), 1};
    }
    m_latest = at;

    const qsizetype toFill = std::min<qsizetype>(kMessageLength - m_held.size(), bytes.size());
    m_held.append(bytes.first(toFill));
    if (m_held.size() < kMessageLength) return taken.count ? std::optional(taken) : std::nullopt;
    taken = {std::exchange(m_held, {}), taken.count + 1};

    // The rest are whole messages and one unfinished one; of the whole ones only the newest
    // is kept.
    const QByteArrayView rest = bytes.sliced(toFill);
    const qsizetype whole = rest.size() / kMessageLength;
    if (whole > 0) {
        taken.newest = rest.sliced((whole - 1) * kMessageLength, kMessageLength).toByteArray();
        taken.count += whole;
    }
    m_held = rest.sliced(whole * kMessageLength).toByteArray();
    return taken;
}

std::optional<QByteArray> MessageAssembler::takeAfterQuiet() {
    if (m_held.isEmpty()) return std::nullopt;
    return std::exchange(m_held, {});
}

void MessageAssembler::reset() {
    m_held.clear();
}

}  // namespace telescope
