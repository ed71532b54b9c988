#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace telescope {

// Turns the byte stream from the telescope computer into position messages.
//
// Framing: the telescope computer writes each message in one go and sends nothing between
// moves, so a message is one burst: every byte that arrives less than `gap` (100 ms) after
// the one before belongs to the same message, and the message is complete once the line has
// been quiet for `gap`. A message that TCP splits into pieces therefore stays one message, and
// two messages written back to back within the gap are taken as one.
//
// Outside input is bounded: one message holds at most `cap` (4096) bytes. When a burst reaches
// the cap, its first `cap` bytes are delivered as the message straight away and the rest of
// the burst is thrown away; the burst still ends only after a quiet `gap`, so a peer that
// floods without pause gives one message and then nothing until it pauses. Memory held here
// never exceeds `cap` bytes.
//
// Bytes are kept as they came (NUL and control bytes included). messageReady is only ever
// emitted from the event loop (a timer), never from inside append(), so the caller of
// append() is not re-entered; its receivers may run the event loop themselves, and a later
// message can then be emitted while an earlier one is still being handled.
class MessageAssembler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kGap{100};
    static constexpr int kMaxMessageBytes = 4096;

    explicit MessageAssembler(QObject* parent = nullptr, std::chrono::milliseconds gap = kGap,
                              int cap = kMaxMessageBytes);

    // Adds bytes that have just arrived. An empty block is ignored.
    void append(const QByteArray& bytes);

    // Forgets the message being collected without delivering it (a new connection starts
    // clean).
    void reset();

    // Bytes held for the message being collected; never more than the cap.
    qsizetype heldBytes() const { return m_message.size(); }

Q_SIGNALS:
    void messageReady(const QByteArray& message);

private:
    void deliver();

    const int m_cap;
    QByteArray m_message;
    bool m_discarding = false;  // the cap was reached; the burst's remaining bytes are dropped
    QTimer m_gapTimer;
    QTimer m_capTimer;
};

}  // namespace telescope
