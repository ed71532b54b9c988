/*
 * Simulates a Prologix-style GPIB adapter in front of one shared simulated camera, reachable over
 * loopback TCP, a pseudo-terminal, or both. Each link gets its own Session. The Session splits
 * incoming bytes into lines, then handles those lines strictly in order: it runs the adapter's own
 * commands, passes other lines to the camera, and collects the replies in m_out. It sends them
 * through the link's write callback once the queue stalls or empties. Delays run on a single timer
 * per Session, which holds the queue while it waits. Pump() drives the same work without the event
 * loop, and m_moved records whether anything happened.
 */
#include "tools/PrologixSim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "core/Timer.h"

namespace tools {

namespace {

constexpr char kEsc = 27;

// Writes the pieces with one system call, as far as the descriptor (non-blocking) takes them;
// returns how many bytes went.
qint64 WriteGathered(qintptr descriptor, const QByteArrayList& pieces) {
    std::vector<iovec> parts;
    for (const QByteArray& piece : pieces)
        parts.push_back({const_cast<char*>(piece.constData()), size_t(piece.size())});
    // The descriptor is non-blocking, so writev may take only part of the pieces. An error such as
    // EAGAIN counts as 0 bytes, and the caller then queues all of the pieces.
    const ssize_t written = ::writev(int(descriptor), parts.data(), int(parts.size()));
    return written > 0 ? qint64(written) : 0;
}

// What is left of the pieces after the first `sent` bytes.
QByteArrayList Unsent(const QByteArrayList& pieces, qint64 sent) {
    // Example: pieces "abc" and "de" with 4 bytes sent. "abc" is used up and leaves 1; "de"
    // becomes "e", which is all that is returned.
    QByteArrayList rest;
    for (const QByteArray& piece : pieces) {
        if (sent >= piece.size()) {
            sent -= piece.size();
            continue;
        }
        rest << (sent == 0 ? piece : piece.mid(sent));
        sent = 0;
    }
    return rest;
}

gpib::SimSettings NeverBlocking(gpib::SimSettings camera) {
    // The adapter waits with timers, so the camera itself never blocks the event loop.
    camera.timeoutSeconds = 1e-6;
    camera.replyDelaySeconds = 0;
    return camera;
}

}  // namespace

// One adapter link: parses what comes in and answers through `write`.
class PrologixSim::Session : public QObject {
public:
    Session(PrologixSim& sim, std::function<void(const QByteArrayList&)> write,
            std::function<void()> close, QObject* parent)
        : QObject(parent), m_sim(sim), m_write(std::move(write)), m_close(std::move(close)) {
        // Fires when an After() delay ends. It clears m_busy before running the continuation, so
        // the continuation may start a new delay. Next() then resumes the queued lines unless that
        // new delay has set busy again.
        connect(&m_later, &core::Timer::timeout, this, [this] {
            m_busy = false;
            // The exchange empties m_then before the call, so a continuation that calls After()
            // stores its own continuation rather than having it erased.
            std::exchange(m_then, {})();
            Next();
        });
    }

    void Feed(const QByteArray& bytes) {
        m_sim.m_moved += bytes.size();
        for (const char byte : bytes) {
            // An escaped byte is always data, even CR, LF, ESC or '+'. Because it lengthens
            // m_line, a '+' after it can no longer count toward the "++" prefix: ESC '+' '+' "ver"
            // goes to the camera, not to the adapter.
            if (m_escaped) {
                m_escaped = false;
                m_line += byte;
            } else if (byte == kEsc) {
                m_escaped = true;
            } else if (byte == '\r' || byte == '\n') {
                // Empty lines are dropped, so CR LF, or a run of blank lines, ends exactly one
                // line.
                if (!m_line.isEmpty())
                    m_queue.push_back({m_line, m_plusPrefix == 2 && m_line.startsWith("++")});
                m_line.clear();
                m_plusPrefix = 0;
            } else {
                // A '+' counts only while every byte before it is a counted '+'. For "++addr 5"
                // the count goes 0, 1, 2 and the line becomes a command. For "a++" it stays 0.
                if (byte == '+' && m_plusPrefix == m_line.size() && m_plusPrefix < 2)
                    ++m_plusPrefix;
                m_line += byte;
            }
        }
        Next();
    }

private:
    struct Line {
        QByteArray bytes;
        bool command = false;
    };

    void Next() {
        // Lines wait here while a delay is running or after the link has closed, so a later
        // command never overtakes an earlier reply or time-out.
        while (!m_busy && !m_closed && !m_queue.empty()) {
            const Line line = m_queue.front();
            m_queue.pop_front();
            Log(line);
            if (line.command)
                Command(line.bytes.mid(2).trimmed());
            else
                Data(line.bytes);
        }
        // Everything the handled lines produced goes out in one write, so a reply and its end mark
        // arrive together.
        Flush();
    }

    void Flush() {
        if (m_out.isEmpty() || m_closed) return;
        m_write(m_out);
        m_out.clear();
    }

    void Log(const Line& line) const {
        if (!m_sim.m_options.log) return;
        QString text;
        for (const char byte : line.bytes) {
            const auto value = uchar(byte);
            // The backslash is escaped too, so a literal "\x41" in the data cannot be mistaken for
            // an escaped byte in the log.
            text += value >= 32 && value < 127 && value != '\\'
                        ? QString(QChar(value))
                        : QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
        }
        m_sim.m_options.log(
            (line.command ? QStringLiteral("adapter: ") : QStringLiteral("camera: ")) + text);
    }

    // Runs `then` after `ms`, handling nothing else meanwhile.
    void After(int ms, std::function<void()> then) {
        // With no delay, the continuation runs inside the current Next() loop, and its output
        // joins the same Flush().
        if (ms <= 0) {
            then();
            return;
        }
        // Only one continuation can wait at a time. m_busy keeps Next() from handling another
        // line, which could otherwise call After() again.
        m_busy = true;
        m_then = std::move(then);
        m_later.start(std::chrono::milliseconds(ms));
    }

    void Answer(const QByteArray& text) {
        After(m_sim.m_options.answerDelayMs, [this, text] { m_out << text + "\r\n"; });
    }

    bool Listening() const {
        return m_address == m_sim.m_options.pad && !m_sim.m_camera.settings().absent;
    }

    void Data(QByteArray bytes) {
        static const char* const kTerminators[] = {"\r\n", "\r", "\n", ""};
        // eos 0, 1, 2 and 3 append CR LF, CR, LF and nothing. The mask keeps the index within the
        // four entries.
        bytes += kTerminators[m_eos & 3];
        if (Listening())
            m_sim.m_camera.ibwrt(gpib::SimDriver::kDescriptor, bytes.constData(), bytes.size());
        // With auto on, every data line is followed by a read that runs until EOI, as if "++read
        // eoi" had been sent.
        if (m_auto) After(m_sim.m_options.answerDelayMs, [this] { Read(true); });
    }

    void Command(const QByteArray& text) {
        const qsizetype blank = text.indexOf(' ');
        const QByteArray name = blank < 0 ? text : text.left(blank);
        const QByteArray argument = blank < 0 ? QByteArray() : text.mid(blank + 1).trimmed();
        bool numeric = false;
        const int value = argument.toInt(&numeric);
        // With no argument, the setting answers its current value, so "++addr" answers "0" at
        // start-up. An in-range number is stored. Anything else, such as "++addr 31" or "++eos x",
        // is ignored without an answer.
        auto setting = [&](int& field, int low, int high) {
            if (argument.isEmpty())
                Answer(QByteArray::number(field));
            else if (numeric && value >= low && value <= high)
                field = value;
        };
        if (name == "addr") {
            setting(m_address, 0, 30);
        } else if (name == "auto") {
            setting(m_auto, 0, 1);
        } else if (name == "eoi") {
            setting(m_eoi, 0, 1);
        } else if (name == "eos") {
            setting(m_eos, 0, 3);
        } else if (name == "eot_enable") {
            setting(m_eotEnable, 0, 1);
        } else if (name == "eot_char") {
            setting(m_eotChar, 0, 255);
        } else if (name == "mode") {
            setting(m_mode, 0, 1);
        } else if (name == "read_tmo_ms") {
            setting(m_readTimeoutMs, 1, 3000);
        } else if (name == "read") {
            // Only the exact argument "eoi" reads until EOI. "++read", or any other argument,
            // returns the reply and then waits out read_tmo_ms.
            After(m_sim.m_options.answerDelayMs, [this, eoi = argument == "eoi"] { Read(eoi); });
        } else if (name == "clr") {
            if (Listening()) m_sim.m_camera.ibclr(gpib::SimDriver::kDescriptor);
        } else if (name == "ver") {
            Answer(m_sim.m_options.version);
        }
    }

    void Read(bool untilEoi) {
        QByteArray reply;
        bool eoi = false;
        // When the camera is not addressed or is switched off, the reply stays empty and eoi stays
        // false, so the read ends by timing out.
        if (Listening()) eoi = (m_sim.m_camera.TakeReply(reply).ibsta & gpib::END) != 0;
        const qint64 drop = m_sim.m_options.dropAfterBytes;
        // Example: dropAfterBytes 10 and a 42-byte reply. Only the first 10 bytes go out. The
        // session then marks itself closed, so no later line or Flush sends anything more.
        if (drop >= 0 && reply.size() > drop) {
            m_out << reply.left(drop);
            Flush();
            m_closed = true;
            m_close();
            return;
        }
        // Only in this case does the read end at once. The eot character is added only when
        // eot_enable is set.
        if (eoi && untilEoi) {
            // Kept apart, so the reply goes out as the camera made it, without a copy.
            m_out << reply;
            if (m_eotEnable) m_out << QByteArray(1, char(m_eotChar));
            return;
        }
        // The reply stopped (or never came): the adapter waits out its read timeout.
        m_out << reply;
        // The empty continuation only keeps the session busy, so lines sent after this read wait
        // for the time-out.
        After(m_readTimeoutMs, [] {});
    }

    PrologixSim& m_sim;
    std::function<void(const QByteArrayList&)> m_write;
    QByteArrayList m_out;  // what the handled lines gave, sent together
    std::function<void()> m_close;
    QByteArray m_line;
    bool m_escaped = false;
    int m_plusPrefix = 0;  // unescaped '+' at the start of the line
    std::deque<Line> m_queue;
    bool m_busy = false;
    bool m_closed = false;
    // The timer runs on the simulator's clock, so tests with a virtual clock control every adapter
    // delay.
    core::Timer m_later{m_sim.m_clock, std::chrono::milliseconds(0), true, this};
    std::function<void()> m_then;

    int m_address = 0;
    int m_auto = 1;
    int m_eoi = 1;
    int m_eos = 0;
    int m_eotEnable = 0;
    int m_eotChar = 10;
    int m_mode = 1;
    int m_readTimeoutMs = 500;
};

// The master side of a pseudo-terminal, written without blocking.
class PrologixSim::PtyLink {
public:
    PtyLink(int master, int slave) : m_master(master), m_slave(slave) {}
    ~PtyLink() { Close(); }

    void Start(PrologixSim& sim) {
        m_sim = &sim;
        m_session = std::make_unique<Session>(
            sim, [this](const QByteArrayList& pieces) { Write(pieces); }, [this] { GoAway(); },
            &sim);
        m_readable = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_readable.get(), &QSocketNotifier::activated, [this] { Read(); });
        m_writable = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
        // The write notifier is enabled only while m_out holds unsent bytes. Otherwise a writable
        // terminal would wake it constantly.
        m_writable->setEnabled(false);
        QObject::connect(m_writable.get(), &QSocketNotifier::activated, [this] { Flush(); });
    }

    // What the notifiers would do, at once: reads what came, writes what waits.
    void Pump() {
        if (m_readable && m_readable->isEnabled()) Read();
        Flush();
    }

private:
    void Read() {
        char chunk[4096];
        ssize_t got = 0;
        while (m_master >= 0 && (got = ::read(m_master, chunk, sizeof chunk)) > 0) {
            m_session->Feed(QByteArray(chunk, got));
            // Feeding may have ended the link.
            if (!m_readable || !m_readable->isEnabled()) break;
        }
    }

    void Write(const QByteArrayList& pieces) {
        // A direct write is tried only when nothing is queued, so new bytes never pass older ones
        // still in m_out.
        const qint64 sent = m_out.isEmpty() && m_master >= 0 ? WriteGathered(m_master, pieces) : 0;
        m_sim->m_moved += sent;
        for (const QByteArray& piece : Unsent(pieces, sent)) m_out += piece;
        Flush();
    }

    void Flush() {
        while (!m_out.isEmpty() && m_master >= 0) {
            const ssize_t put = ::write(m_master, m_out.constData(), size_t(m_out.size()));
            // The master is non-blocking. A full terminal buffer returns at or below zero, and the
            // rest waits for the write notifier or the next Pump().
            if (put <= 0) break;
            m_out.remove(0, put);
            m_sim->m_moved += put;
        }
        if (m_writable) m_writable->setEnabled(!m_out.isEmpty() && m_master >= 0);
    }

    // Goes once the other side has read everything sent: hanging up throws away what it has
    // not read yet, and the adapter's bytes did go out before it vanished.
    void GoAway() {
        m_readable->setEnabled(false);
        // The 5-second limit ensures a reader that never drains the terminal cannot keep the link
        // open forever.
        const core::Clock::Duration giveUp = m_sim->m_clock.monotonic() + std::chrono::seconds(5);
        m_drained = std::make_unique<core::Timer>(m_sim->m_clock, std::chrono::milliseconds(5),
                                                  false, m_sim);
        QObject::connect(m_drained.get(), &core::Timer::timeout, [this, giveUp] {
            int unread = 0;
            ::ioctl(m_slave, FIONREAD, &unread);
            if ((m_out.isEmpty() && unread == 0) || m_sim->m_clock.monotonic() > giveUp) {
                m_drained->stop();
                // The timer is deleted later because this code runs inside its own timeout
                // handler.
                m_drained.release()->deleteLater();
                Close();
            }
        });
        m_drained->start();
    }

    void Close() {
        // Called from inside the notifiers' own handlers too, so they go later.
        for (auto* notifier : {m_readable.release(), m_writable.release()}) {
            if (!notifier) continue;
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
        // Setting both descriptors to -1 turns later Read, Write, Flush and the destructor's Close
        // into no-ops.
        m_master = m_slave = -1;
    }

    PrologixSim* m_sim = nullptr;
    int m_master;
    int m_slave;  // held open so the pseudo-terminal stays up between users
    QByteArray m_out;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    std::unique_ptr<core::Timer> m_drained;
};

// m_camera is built from m_options.camera, which works only because m_options is declared, and so
// initialised, before m_camera.
PrologixSim::PrologixSim(PrologixSimOptions options, core::Clock& clock, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_clock(clock),
      m_camera(NeverBlocking(m_options.camera)) {}

PrologixSim::~PrologixSim() = default;

core::Outcome PrologixSim::listenTcp(quint16 port) {
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return core::Error{QStringLiteral("Cannot listen on 127.0.0.1:%1: %2")
                               .arg(port)
                               .arg(m_server->errorString())};
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // A new connection counts as movement, so Pump() reports progress even before any
            // bytes arrive.
            ++m_moved;
            // Parenting the socket to the simulator lets Pump() find it among the direct children.
            socket->setParent(this);
            // Low delay turns off Nagle's algorithm, so short replies are not held back waiting to
            // be combined.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QPointer<QTcpSocket> guarded(socket);
            auto* session = new Session(
                *this,
                [this, guarded](const QByteArrayList& pieces) {
                    // The reply, its end mark and the version line in one system call, so the
                    // program gets them together; what the socket does not take at once goes
                    // through its buffer, after what is already there.
                    if (!guarded) return;
                    const qint64 sent = guarded->bytesToWrite() == 0
                                            ? WriteGathered(guarded->socketDescriptor(), pieces)
                                            : 0;
                    m_moved += sent;
                    for (const QByteArray& piece : Unsent(pieces, sent)) guarded->write(piece);
                },
                [guarded] {
                    if (guarded) guarded->disconnectFromHost();
                },
                socket);
            connect(socket, &QTcpSocket::readyRead, session,
                    [socket, session] { session->Feed(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return std::nullopt;
}

bool PrologixSim::Pump() {
    const qint64 before = m_moved;
    // Polls for a waiting connection without blocking, in place of the event loop.
    if (m_server) m_server->waitForNewConnection(0);
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        if (socket->state() == QAbstractSocket::UnconnectedState) continue;
        const qint64 unsent = socket->bytesToWrite();
        if (unsent > 0) {
            socket->flush();
            // Counts only the bytes that actually left the socket's buffer during this flush.
            m_moved += unsent - socket->bytesToWrite();
        }
        // Reads what came (readyRead feeds the session) and notices a closed connection.
        socket->waitForReadyRead(0);
    }
    if (m_pty) m_pty->Pump();
    // Any byte read or written, or any connection taken, during this call makes the result true.
    return m_moved != before;
}

quint16 PrologixSim::tcpPort() const {
    // Returns 0 when the simulator is not listening on TCP.
    return m_server ? m_server->serverPort() : 0;
}

core::Outcome PrologixSim::openPty() {
    auto failed = [](const char* what) {
        return core::Error{QStringLiteral("Cannot open a pseudo-terminal (%1): %2")
                               .arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)))};
    };
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return failed("posix_openpt");
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        return failed("unlockpt");
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    // Non-blocking mode lets the read and write loops stop when the terminal has nothing to give
    // or no room, instead of stalling the thread.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const QString path = QString::fromLocal8Bit(ptsname(master));
    // The simulator keeps its own handle on the slave so the device stays open while the program
    // opens and closes it.
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return failed("open");
    }
    m_pty = std::make_unique<PtyLink>(master, slave);
    m_pty->Start(*this);
    m_ptyPath = path;
    return std::nullopt;
}

}  // namespace tools
