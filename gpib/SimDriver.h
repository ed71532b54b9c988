#pragma once

#include <QByteArray>
#include <QList>
#include <deque>

#include "core/Clock.h"
#include "gpib/Driver.h"
#include "gpib/SimImage.h"
#include "gpib/SimRandom.h"
#include "gpib/SimSettings.h"

namespace gpib {

// The simulated camera controller: answers the commands the program sends as the Star 1
// controller does, as far as the program can tell.
//
// Commands (ibwrt, matched on their first two bytes): "!A" and a number (blanks allowed before
// it) sets the exposure time in tenths of a second (a text that is not a non-negative number
// leaves it unchanged); "@T" queues the chip temperature ("-45.3", within 0.2 of
// settings.temperature, one decimal); "@B" queues the gain reply "0", or "1" when
// settings.gainReply is not 0; ":C" makes the held frame a bias, ":B" a dark and ":A" (light)
// and ":D" (focus loop) a light frame of the set time; ":J" queues the held frame's image
// (SimImage; a bias frame before any exposure). Other commands are recorded and do nothing.
//
// Replies are queued and read in order. A read takes bytes of the first reply up to `count`;
// the last byte of a reply carries EOI, so a read that reaches it ends there with END and
// leaves the rest of the buffer untouched, while a shorter read leaves the rest queued. A read
// with nothing queued blocks the thread (on `clock`) for settings.timeoutSeconds and ends with
// ERR|TIMO, iberr EABO and the bytes it got. Good calls give CMPL (reads that ended at EOI
// CMPL|END), iberr 0, and ibcnt the bytes moved. ibwait returns CMPL at once. ibclr empties the
// queue. Descriptors are not checked: every call acts on the one camera.
//
// Fault knobs (SimSettings): replyDelaySeconds makes every read wait that long first (a delay
// of at least the timeout makes it time out, leaving the reply queued); shortImageBytes sends
// only that many image bytes, the last with EOI; imageTimesOut sends the image without EOI
// after shortImageBytes bytes (none when -1), so the read that waits for more times out.
//
// settings.absent: the controller is switched off. ibdev still gives a descriptor; ibclr and
// ibwrt fail at once with ERR and ENOL (nothing is received); ibrd and ibwait wait the timeout
// and end with ERR|TIMO and EABO.
class SimDriver : public Driver {
public:
    static constexpr int kDescriptor = 16;

    explicit SimDriver(SimSettings settings = {}, core::Clock& clock = core::SystemClock());

    Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override;
    Result ibclr(int ud) override;
    Result ibwrt(int ud, const char* data, long count) override;
    Result ibrd(int ud, char* buffer, long count) override;
    Result ibwait(int ud, int mask) override;

    // A read of the whole first reply, whatever its length, with the result ibrd would give;
    // the bytes are handed over without a copy (for a simulator that passes them on).
    Result TakeReply(QByteArray& bytes);

    // The commands received, in order, exactly as written (nothing while absent): the latest
    // kReceivedKept of them, so a night of thousands of frames on the simulator does not grow.
    static constexpr qsizetype kReceivedKept = 4096;
    QList<QByteArray> received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

    // The knobs can be changed between calls, e.g. to make only a later image time out.
    SimSettings& settings() { return m_settings; }
    const SimSettings& settings() const { return m_settings; }

    // What the controller holds: the set exposure time, the kind of the held frame, and how
    // many replies are waiting to be read.
    double exposureTenths() const { return m_exposureTenths; }
    FrameKind frameKind() const { return m_frameKind; }
    int queuedReplies() const { return int(m_replies.size()); }

private:
    struct Reply {
        QByteArray bytes;
        qsizetype sent = 0;
        bool eoi = true;  // the last byte carries EOI
    };

    void Execute(const QByteArray& command);
    void Expose(FrameKind kind);
    void QueueImage();
    Result TimedOut(long received) const;
    void Block(double seconds) const;

    SimSettings m_settings;
    core::Clock& m_clock;
    SimImage m_image;
    SimRandom m_random;
    QList<QByteArray> m_received;
    std::deque<Reply> m_replies;
    double m_exposureTenths = 10;
    FrameKind m_frameKind = FrameKind::Bias;
    double m_frameSeconds = 0;
    std::uint32_t m_frameNumber = 0;
    QByteArray m_frame;  // the last exposure's image; empty before the first
};

}  // namespace gpib
