#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <optional>

#include "telescope/PositionMessage.h"

namespace telescope {

// Turns the byte stream from the telescope computer into position messages. A plain object:
// it keeps no clock of its own; the caller hands it each arrival of bytes with the time it came
// and tells it when the time of the bytes it holds is up.
//
// The telescope computer writes each position in one go: in its own form kMessageLength (42)
// bytes with nothing after them, from some computers with a line end (LF or CR LF) after each.
// So an arrival is taken as it came, and cut only where its bytes say where messages end. The
// telescope never invents a target: no part of a message becomes a target of its own because
// of the message's length.
//
// Line ends. Where the bytes hold an LF, they are split at each LF, a CR just before it
// dropped; each line is one message, whatever its length, and an empty line is none. Bytes
// held from earlier arrivals begin the first line when together they come to 42 bytes or
// fewer; otherwise they first end as a message of their own. Bytes after the last LF are a
// piece (below) when fewer than 42, and are taken as an arrival without line ends when 42 or
// more. A CR that ends an arrival is taken for the first half of a line end whose LF is yet
// to come, and dropped too. So a 42-byte message followed by CR LF is that message, with its
// own declination, wherever the network split it (within 250 ms, below).
//
// Without line ends. An arrival whose length is a whole multiple of 42 (one message, or
// messages that TCP joined) is cut every 42 bytes. Any other arrival of more than 42 bytes is
// one message, read by position.
//
// Pieces. An arrival shorter than 42 bytes is held, and the pieces that follow join it while
// they come to fewer than 42 bytes together. The held bytes are a message when they come to
// exactly 42, or when kJoinWindow (250 ms) has passed since the first of them arrived: then
// they are one message by themselves, as they stand. A piece that would carry the held bytes
// past 42 first ends them as a message of their own, and is then taken anew. So a message the
// network split in two up to 250 ms apart is joined again, and a piece that nothing completes
// is read once, by itself.
//
// What this cannot tell apart: without line ends, an arrival of one message and the start of
// the next is one message, and the rest of the next a piece of its own. That takes a message
// the network split arriving right behind another, which a telescope computer writing each
// message in one go, seconds apart, does not send.
//
// Every message is read by position, as ParsePositionMessage reads it: the name from
// characters 1 to 20, the right ascension from 21 to 30, the declination the last 12. Of
// several messages ended at once only the newest is handed back, with the count (only the
// telescope's latest position matters).
//
// Memory stays bounded whatever arrives: only the held piece is kept (fewer than 42 bytes),
// and the newest message handed back is those bytes or part of the arrival, copied once.
// Bytes are kept as they came, NUL and control bytes included; only the CR of a line end is
// dropped.
class MessageAssembler {
public:
    using Time = std::chrono::nanoseconds;  // a monotonic time, as the program's clock gives it
    static constexpr std::chrono::milliseconds kJoinWindow{250};

    // Messages ended at once: the newest, and how many there were.
    struct Taken {
        QByteArray newest;
        qint64 count = 0;
    };

    // Bytes that arrived at `at`. Held bytes whose kJoinWindow has run out by `at` end first,
    // as a message of their own (their time is up, even if the caller has not said so yet);
    // then the bytes are taken by the rule above. Returns the messages this ended; nothing
    // when none did (an empty block included, which is no arrival).
    std::optional<Taken> append(QByteArrayView bytes, Time at);

    // When the held bytes end by themselves if nothing completes them: kJoinWindow after the
    // first of them arrived. Nothing when none are held.
    std::optional<Time> heldUntil() const;

    // The time heldUntil() has come: the held bytes as one message, as they stand, or nothing
    // when none are held.
    std::optional<QByteArray> takeHeld();

    // Forgets the held bytes (a new connection starts clean).
    void reset();

    // The bytes held; never more than kMessageLength - 1.
    qsizetype heldBytes() const { return m_held.size(); }

private:
    QByteArray m_held;
    Time m_heldSince{0};  // when the first held bytes arrived
};

}  // namespace telescope
