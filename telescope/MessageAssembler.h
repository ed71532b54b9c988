#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <optional>

#include "telescope/PositionMessage.h"

namespace telescope {

// Turns the byte stream from the telescope computer into position messages. A plain object:
// it keeps no clock of its own; the caller hands it each arrival of bytes with the time it came
// and tells it when the line has been quiet.
//
// Framing by arrival: the telescope computer writes each position in one go and nothing in the
// bytes marks where a message ends, so time does. Bytes that arrive less than kJoinGap (20 ms)
// after the previous ones continue the message those began, up to kMessageLength (42) bytes; a
// gap of kJoinGap or more, or the 42nd byte, ends the message. So a message that the network
// split is joined again, two that it joined are taken apart, and a message of the wrong length
// ends at the next gap and costs only itself: the message after it starts clean. No message
// takes bytes from both sides of a gap, so none mixes the fields of two messages sent apart.
// A message shorter than 42 bytes is read at the fixed positions like any other.
//
// Memory stays bounded whatever arrives: only the bytes of the unfinished message are kept
// (fewer than 42), and of many messages ended by one arrival only the newest is handed back,
// with the count (only the telescope's latest position matters). Bytes are kept as they came,
// NUL and control bytes included.
class MessageAssembler {
public:
    using Time = std::chrono::nanoseconds;  // a monotonic time, as the program's clock gives it
    static constexpr std::chrono::milliseconds kJoinGap{20};

    // Messages ended at once: the newest, and how many there were.
    struct Taken {
        QByteArray newest;
        qint64 count = 0;
    };

    // Bytes that arrived at `at`. The unfinished message ends first when `at` is kJoinGap or
    // more after its latest bytes (the quiet has come, even if the caller has not said so yet);
    // then the bytes continue it, or start a new one, and every 42nd byte ends one. Returns the
    // messages this ended; nothing when none did (an empty block included).
    std::optional<Taken> append(QByteArrayView bytes, Time at);

    // The line has been quiet for kJoinGap since the latest bytes: the unfinished message, as
    // it stands, or nothing when no bytes are held.
    std::optional<QByteArray> takeAfterQuiet();

    // Forgets the unfinished message (a new connection starts clean).
    void reset();

    // The bytes of the unfinished message; never more than kMessageLength - 1.
    qsizetype heldBytes() const { return m_held.size(); }

private:
    QByteArray m_held;
    Time m_latest{0};  // when the latest held bytes arrived
};

}  // namespace telescope
