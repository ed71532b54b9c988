#include "telescope/MessageAssembler.h"

#include <utility>

namespace telescope {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

QByteArrayView WithoutCr(QByteArrayView line) {
    return line.endsWith(kCarriageReturn) ? line.chopped(1) : line;
}

// The messages one arrival ends, in order; an empty one (an empty line) is none. Only the
// newest is kept; one that is part of the arrival is copied once, at the end.
class Ended {
public:
    void addHeld(QByteArray message) {
        if (message.isEmpty()) return;
        m_held = std::move(message);
        m_newestIsPart = false;
        ++m_count;
    }
    // `count` messages, of which `newest` is the last.
    void addPart(QByteArrayView newest, qint64 count = 1) {
        if (newest.isEmpty()) return;
        m_part = newest;
        m_newestIsPart = true;
        m_count += count;
    }
    std::optional<MessageAssembler::Taken> taken() && {
        if (m_count == 0) return std::nullopt;
        return MessageAssembler::Taken{m_newestIsPart ? m_part.toByteArray() : std::move(m_held),
                                       m_count};
    }

private:
    QByteArray m_held;
    QByteArrayView m_part;
    bool m_newestIsPart = false;
    qint64 m_count = 0;
};

}  // namespace

std::optional<MessageAssembler::Taken> MessageAssembler::append(QByteArrayView bytes, Time at) {
    if (bytes.isEmpty()) return std::nullopt;
    Ended ended;
    if (!m_held.isEmpty() && at - m_heldSince >= kJoinWindow)
        ended.addHeld(std::exchange(m_held, {}));

    // Line ends: each line is a message; the held bytes begin the first while that stays
    // within a message's length.
    QByteArrayView rest = bytes;
    if (const qsizetype lastLf = bytes.lastIndexOf(kLineFeed); lastLf >= 0) {
        const qsizetype firstLf = bytes.indexOf(kLineFeed);
        const QByteArrayView first = WithoutCr(bytes.first(firstLf));
        if (!m_held.isEmpty() && m_held.size() + first.size() <= kMessageLength) {
            m_held.append(first);
            ended.addHeld(std::exchange(m_held, {}));
        } else {
            ended.addHeld(std::exchange(m_held, {}));
            ended.addPart(first);
        }
        for (qsizetype start = firstLf + 1; start <= lastLf;) {
            const qsizetype lf = bytes.indexOf(kLineFeed, start);
            ended.addPart(WithoutCr(bytes.sliced(start, lf - start)));
            start = lf + 1;
        }
        rest = bytes.sliced(lastLf + 1);
    }
    rest = WithoutCr(rest);  // the first half of a line end whose LF is yet to come

    // Without line ends (or the bytes after the last LF): a piece joins the held bytes while
    // they stay within a message's length.
    if (!m_held.isEmpty()) {
        const qsizetype together = m_held.size() + rest.size();
        if (together <= kMessageLength) {
            m_held.append(rest);
            if (together == kMessageLength) ended.addHeld(std::exchange(m_held, {}));
            return std::move(ended).taken();
        }
        ended.addHeld(std::exchange(m_held, {}));
    }
    if (rest.size() >= kMessageLength) {
        if (rest.size() % kMessageLength == 0) {
            ended.addPart(rest.last(kMessageLength), rest.size() / kMessageLength);
        } else {
            ended.addPart(rest);
        }
    } else if (!rest.isEmpty()) {
        m_held = rest.toByteArray();
        m_heldSince = at;
    }
    return std::move(ended).taken();
}

std::optional<MessageAssembler::Time> MessageAssembler::heldUntil() const {
    if (m_held.isEmpty()) return std::nullopt;
    return m_heldSince + kJoinWindow;
}

std::optional<QByteArray> MessageAssembler::takeHeld() {
    if (m_held.isEmpty()) return std::nullopt;
    return std::exchange(m_held, {});
}

void MessageAssembler::reset() {
    m_held.clear();
}

}  // namespace telescope
