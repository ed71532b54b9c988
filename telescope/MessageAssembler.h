#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <optional>

#include "telescope/PositionMessage.h"

namespace telescope {

// Turns the byte stream from the telescope computer into position messages. A plain object:
// it keeps no time of its own; the caller feeds it the bytes as they arrive and tells it when
// the line has been quiet.
//
// Framing: the telescope computer sends messages of kMessageLength (42) bytes. Whenever the
// bytes held since the last message taken are a whole number of messages, append() takes them
// at once, however TCP split or joined them, and returns the newest with the count (only the
// telescope's latest position matters). Any other count is held until the line has been quiet
// for kQuietGap (the caller's timer): takeAfterQuiet() then takes the held bytes as one
// message, read at the fixed positions like any other, so a lone shorter or longer message
// reads as it always has. The bytes of two whole messages never end up in one message.
//
// Memory stays bounded whatever arrives: of the bytes since the last message only the first
// 42 and the last 42 are kept (a positional read looks at the first 30 and the last 12), and a
// count of the rest. Bytes are kept as they came, NUL and control bytes included.
class MessageAssembler {
public:
    static constexpr std::chrono::milliseconds kQuietGap{100};

    // Whole messages taken at once: the newest (kMessageLength bytes), and how many there were.
    struct Taken {
        QByteArray newest;
        qint64 count = 0;
    };

    // Adds bytes that have just arrived. Returns the whole messages they complete, if the
    // bytes held since the last message now make a whole number of them; nothing otherwise
    // (an empty block included), and the bytes stay held.
    std::optional<Taken> append(QByteArrayView bytes);

    // The line has been quiet: the held bytes as one message, or nothing when none are held.
    // Up to 84 bytes come back exactly; of a longer run only its first and last 42 bytes
    // (which give the same name, right ascension and declination as the whole run).
    std::optional<QByteArray> takeAfterQuiet();

    // Forgets the held bytes (a new connection starts clean).
    void reset();

    // Bytes that arrived since the last message taken (counted, not all of them kept).
    qint64 pendingBytes() const { return m_count; }

    // Bytes kept in memory; never more than 2 * kMessageLength.
    qsizetype heldBytes() const { return m_head.size() + m_tail.size(); }

private:
    qint64 m_count = 0;
    QByteArray m_head;  // the first bytes since the last message, up to kMessageLength
    QByteArray m_tail;  // the last of the bytes after the head, up to kMessageLength
};

}  // namespace telescope
