#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "gpib/Driver.h"

class QIODevice;
class QTcpSocket;

namespace gpib {

// Knobs of the adapter backend, handed to its constructor.
struct PrologixSettings {
    core::PrologixAddress address;     // the serial device or TCP host, and the camera's address
    double timeoutSeconds = 10.0;      // the device timeout: how long a read waits for data
    int adapterReadTimeoutMs = 3000;   // the adapter's own read timeout (it takes 1..3000)
    double connectTimeoutSeconds = 3;  // reaching the adapter
    // How much later than its own read timeout the adapter may end a read before it counts as
    // gone.
    double adapterSlackSeconds = 3;
    // After a failed attempt to reach the adapter, calls fail at once for this long before
    // the next attempt, so a host that does not answer does not hold up every call.
    double retryPauseSeconds = 5;
};

// One line to the adapter: CR, LF, ESC and '+' each get an ESC before them, so the adapter
// passes them on as data, and an unescaped LF ends the line.
QByteArray PrologixDataLine(const QByteArray& data);

// The camera behind a Prologix-compatible GPIB adapter (Prologix GPIB-USB and GPIB-ETHERNET,
// AR488), reached over TCP or a serial device. Every call blocks until it is done, as the bus
// library's calls do, and handles nothing but the link meanwhile. Every time-out and pause is
// measured on the program's clock.
//
// The adapter is set up once per connection: controller mode, no read-after-write, EOI with
// the last byte written, no terminator added, the camera's address, and an end-of-transmission
// mark after a byte that came with EOI (`++eot_enable 1`, `++eot_char 4`). Its version answer
// (`++ver`) serves as a fence: every read asks `++read eoi` and then `++ver`, so the version
// line tells where the adapter finished reading, and the mark just before it tells whether
// the camera ended its reply with EOI. A reply of the camera that is longer than the count is
// kept for the next read. (A reply that stops right after a byte equal to the mark is taken
// as ended there: the adapter offers no other way to tell.)
//
// ibdev: remembers the address (sad, tmo, eot, eos are fixed as above; the timeout comes
// from the settings) and gives the descriptor 1. ibclr: `++clr`. ibwrt: the data as one
// escaped line; ibcnt = count. ibwait: CMPL at once (nothing runs in the background).
// ibrd: CMPL|END and the bytes when the reply ended with EOI, CMPL at the count; a reply
// that stops coming (nothing more within the device timeout, asked in adapter reads of at
// most adapterReadTimeoutMs) ends with ERR|TIMO, iberr EABO and ibcnt the bytes received.
// Bytes past those received keep what they held.
//
// The adapter cannot tell the program whether a listener took the data, so writes to a
// camera that is switched off succeed and the reads after them time out.
//
// The adapter unreachable, lost, or silent for longer than its read timeout and the slack:
// ERR and EDVR (ibcnt: bytes received), and the connection is dropped; the next call tries
// to reach it again (after a failed attempt, not before retryPauseSeconds). connectError() holds
// the reason the constructor's first connection failed (naming the device or host).
class PrologixDriver : public Driver {
public:
    static constexpr int kDescriptor = 1;
    static constexpr char kEndMark = 4;

    PrologixDriver(PrologixSettings settings, core::Clock& clock);
    ~PrologixDriver() override;
    PrologixDriver(const PrologixDriver&) = delete;
    PrologixDriver& operator=(const PrologixDriver&) = delete;

    const core::Outcome& connectError() const { return m_connectError; }
    // "127.0.0.1:1234" or the device path.
    QString where() const;
    // The adapter's version line, empty while it is not reached.
    QByteArray version() const { return m_version.trimmed(); }

    Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override;
    Result ibclr(int ud) override;
    Result ibwrt(int ud, const char* data, long count) override;
    Result ibrd(int ud, char* buffer, long count) override;
    Result ibwait(int ud, int mask) override;
    void HandOverTo(QThread& thread) override;

private:
    // Where the bytes of one adapter read go: straight into the caller's buffer while it has
    // room, then into an overflow. The end mark and the fence come last; the buffer bytes
    // under the last `keep` positions written are remembered, so Cut can put them back.
    class RoundSink {
    public:
        RoundSink(char* buffer, long room, qsizetype keep);
        void ReadFrom(QIODevice& link);
        long size() const { return m_written; }
        char At(long position) const;
        bool EndsWith(const QByteArray& tail) const;
        // Keeps the first `length` bytes; the buffer past them holds what it held before.
        void Cut(long length);
        const QByteArray& overflow() const { return m_overflow; }

    private:
        char* m_buffer;
        long m_room;
        long m_keep;
        long m_written = 0;
        QByteArray m_overflow;
        long m_savedFrom = 0;
        QByteArray m_saved;  // the buffer's bytes at [m_savedFrom, ...) before they were read over
    };

    using Duration = core::Clock::Duration;

    core::Outcome Connect();
    core::Outcome OpenLink();
    // A connection of our own making, so that its wait is bounded by the program's clock.
    core::Outcome ConnectTcp(std::unique_ptr<QTcpSocket>& connected);
    core::Outcome SetUp();
    core::Outcome Send(const QByteArray& bytes);
    // Waits for input until the monotonic deadline; false when the link failed or none came.
    bool WaitForInput(Duration deadline);
    void Drain();
    core::Outcome AskVersion(QByteArray& line, int tries);
    // One adapter read into `sink`, cut to the camera's bytes. Whether they ended with EOI;
    // nothing when the adapter was lost or silent too long.
    std::optional<bool> ReadRound(int readTimeoutMs, RoundSink& sink);
    core::Outcome Ready();
    Result Gone(long received);
    void Drop();
    QString LinkError() const;

    PrologixSettings m_settings;
    core::Clock& m_clock;
    std::unique_ptr<QIODevice> m_link;
    core::Outcome m_connectError;
    std::optional<Duration> m_lastFailure;  // when the last attempt to reach the adapter failed
    QByteArray m_version;                   // with its line end: the fence
    QByteArray m_pending;                   // reply bytes past an earlier read's count
    bool m_pendingEoi = false;
    int m_adapterReadTimeoutMs = 0;  // as last set on the adapter
};

}  // namespace gpib
