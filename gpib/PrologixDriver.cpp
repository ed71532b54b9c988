/*
 * Drives a Prologix-compatible GPIB adapter over TCP or a serial port with its ++ command lines.
 * Connect opens the link and runs SetUp, which learns the adapter's ++ver answer and configures
 * it. Any failure drops the link, and Ready reconnects on a later call once retryPauseSeconds have
 * passed. A read runs in rounds of ++read eoi followed by ++ver, so the version line marks the end
 * of the camera's bytes and an end mark just before it means EOI. RoundSink collects a round into
 * the caller's buffer and can take those trailing marks out again; bytes beyond the count wait in
 * m_pending for the next ibrd.
 */
#include "gpib/PrologixDriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QSerialPort>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gpib {

namespace {

using Duration = core::Clock::Duration;

// The escape byte that PrologixDataLine puts before CR, LF, ESC and '+' in data lines.
constexpr char kEsc = 27;
// How long the adapter must be silent before its old output counts as all read.
constexpr Duration kDrainQuiet = std::chrono::milliseconds(50);

// Whether the descriptor can be written within `ms` (or has failed).
bool Writable(int descriptor, int ms) {
    // poll is restarted when a signal interrupts it. A socket error also makes it report ready, so
    // ConnectTcp checks SO_ERROR afterwards.
    pollfd watched{.fd = descriptor, .events = POLLOUT, .revents = 0};
    int ready = 0;
    do ready = ::poll(&watched, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

// `buffer` is the caller's space of `room` bytes. `keep` is how many trailing bytes Cut may have
// to take back: the version line plus the end mark.
PrologixDriver::RoundSink::RoundSink(char* buffer, long room, qsizetype keep)
    : m_buffer(buffer), m_room(room), m_keep(long(keep)) {}

// Fills the caller's buffer up to `room` and puts anything beyond that into m_overflow. m_written
// counts both, so it can exceed m_room. Before new bytes overwrite the buffer, the original
// contents of the last `keep` positions are copied into m_saved, starting at m_savedFrom, so that
// Cut can put them back.
void PrologixDriver::RoundSink::ReadFrom(QIODevice& link) {
    qint64 available = link.bytesAvailable();
    const long inBuffer = std::min(m_written, m_room);
    const long n = long(std::min<qint64>(available, m_room - inBuffer));
    if (n > 0) {
        // What lies under the last `keep` positions, so that the end mark and the fence,
        // which come last, can be taken out again.
        const long end = inBuffer + n;
        // Example with keep 6: a first read of 40 bytes saves the originals at positions 34 to 39.
        // A next read of 3 bytes takes 37 to 39 from that earlier copy, since the buffer there
        // already holds reply bytes, and takes 40 to 42 from the buffer.
        const long from = std::max(0L, end - m_keep);
        QByteArray saved = from < inBuffer ? m_saved.mid(from - m_savedFrom) : QByteArray();
        const long fresh = std::max(from, inBuffer);
        saved.append(m_buffer + fresh, end - fresh);
        m_saved = std::move(saved);
        m_savedFrom = from;
        // A failed read counts as zero bytes.
        const qint64 got = std::max<qint64>(link.read(m_buffer + inBuffer, n), 0);
        m_written += long(got);
        available -= got;
    }
    // Overflow is taken only once the buffer is full, and then everything available goes into it.
    if (available > 0 && m_written >= m_room) {
        const qsizetype old = m_overflow.size();
        m_overflow.resize(old + available);
        const qint64 got = std::max<qint64>(link.read(m_overflow.data() + old, available), 0);
        m_overflow.resize(old + got);
        m_written += long(got);
    }
}

char PrologixDriver::RoundSink::At(long position) const {
    return position < m_room ? m_buffer[position] : m_overflow[qsizetype(position - m_room)];
}

bool PrologixDriver::RoundSink::EndsWith(const QByteArray& tail) const {
    const long length = long(tail.size());
    if (m_written < length) return false;
    for (long i = 0; i < length; ++i)
        if (At(m_written - length + i) != tail[qsizetype(i)]) return false;
    return true;
}

// Puts the saved originals back over the in-buffer positions from `length` on, and shortens the
// overflow. This relies on `length` lying within the last `keep` positions, which covers
// everything ReadRound removes.
void PrologixDriver::RoundSink::Cut(long length) {
    for (long position = length; position < std::min(m_written, m_room); ++position)
        m_buffer[position] = m_saved[qsizetype(position - m_savedFrom)];
    m_overflow.truncate(std::max(0L, length - m_room));
    m_written = length;
}

// Escapes CR, LF, ESC and '+' with ESC so the data cannot end the line early or be taken for a
// command, then ends the line with LF. For example, the bytes A, '+', LF become A, ESC, '+', ESC,
// LF, LF.
QByteArray PrologixDataLine(const QByteArray& data) {
    QByteArray line;
    line.reserve(data.size() + data.size() / 8 + 1);
    for (const char byte : data) {
        if (byte == '\r' || byte == '\n' || byte == kEsc || byte == '+') line += kEsc;
        line += byte;
    }
    line += '\n';
    return line;
}

// Connects at once and keeps the outcome in m_connectError. A failed connect is retried later
// through Ready.
PrologixDriver::PrologixDriver(PrologixSettings settings, core::Clock& clock)
    : m_settings(std::move(settings)), m_clock(clock) {
    m_connectError = Connect();
}

PrologixDriver::~PrologixDriver() = default;

void PrologixDriver::HandOverTo(QThread& thread) {
    // A link made later, on a reconnect, is made by a call and so already on that thread.
    if (m_link) m_link->moveToThread(&thread);
}

// The serial device when one is set, otherwise host:port.
QString PrologixDriver::where() const {
    const core::PrologixAddress& address = m_settings.address;
    if (!address.device.isEmpty()) return address.device;
    return address.host + u':' + QString::number(address.port);
}

// A failure leaves no link and records the time, so Ready holds back further tries for
// retryPauseSeconds.
core::Outcome PrologixDriver::Connect() {
    core::Outcome failed = OpenLink();
    if (!failed) failed = SetUp();
    if (failed) {
        Drop();
        m_lastFailure = m_clock.monotonic();
    }
    return failed;
}

core::Outcome PrologixDriver::OpenLink() {
    const core::PrologixAddress& address = m_settings.address;
    if (!address.device.isEmpty()) {
        auto port = std::make_unique<QSerialPort>(address.device);
        // USB adapters ignore the rate; AR488 boards listen at 115200 by default.
        port->setBaudRate(QSerialPort::Baud115200);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (!port->open(QIODevice::ReadWrite))
            return core::Error{QStringLiteral("%1 could not be opened: %2")
                                   .arg(address.device, port->errorString())};
        m_link = std::move(port);
        return std::nullopt;
    }
    std::unique_ptr<QTcpSocket> socket;
    if (core::Outcome failed = ConnectTcp(socket)) return failed;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_link = std::move(socket);
    return std::nullopt;
}

// Connects a non-blocking socket by hand so the wait goes through the clock, with a deadline of
// connectTimeoutSeconds. The connected descriptor is then handed to a QTcpSocket. Every failure
// after socket() closes the descriptor through `give`.
core::Outcome PrologixDriver::ConnectTcp(std::unique_ptr<QTcpSocket>& connected) {
    const core::PrologixAddress& address = m_settings.address;
    auto failed = [&](const QString& reason) -> core::Outcome {
        return core::Error{QStringLiteral("%1 could not be reached: %2").arg(where(), reason)};
    };
    QHostAddress host(address.host);
    // A null address means `host` is not a literal address; the name is then looked up, and its
    // first address is used.
    if (host.isNull()) {
        const QHostInfo found = QHostInfo::fromName(address.host);
        if (found.addresses().isEmpty()) return failed(found.errorString());
        host = found.addresses().first();
    }
    sockaddr_storage peer{};
    socklen_t peerSize = 0;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        in->sin_family = AF_INET;
        in->sin_port = htons(address.port);
        in->sin_addr.s_addr = htonl(host.toIPv4Address());
        peerSize = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(in6->sin6_addr.s6_addr, bytes.c, sizeof bytes.c);
        in6->sin6_scope_id = host.scopeId().toUInt();
        peerSize = sizeof *in6;
    }
    const int descriptor = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return failed(SystemError(errno));
    auto give = [&](const QString& reason) {
        ::close(descriptor);
        return failed(reason);
    };
    // A non-blocking connect normally returns EINPROGRESS. The real result is read from SO_ERROR
    // once the socket is writable.
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&peer), peerSize) != 0 &&
        errno != EINPROGRESS)
        return give(SystemError(errno));
    const Duration deadline =
        m_clock.monotonic() + core::SecondsSpan(m_settings.connectTimeoutSeconds);
    if (!m_clock.WaitOnLink([&](int ms) { return Writable(descriptor, ms); }, deadline))
        return give(QStringLiteral("no answer within %1 s").arg(m_settings.connectTimeoutSeconds));
    int error = 0;
    socklen_t errorSize = sizeof error;
    ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &errorSize);
    if (error != 0) return give(SystemError(error));
    auto socket = std::make_unique<QTcpSocket>();
    // When this fails, the socket has not taken the descriptor, so `give` closes it.
    if (!socket->setSocketDescriptor(descriptor)) return give(socket->errorString());
    connected = std::move(socket);
    return std::nullopt;
}

// Drains old output, asks ++ver, sends the setup lines and asks ++ver again. The two answers must
// match, because any other output after the setup lines would arrive before the second version
// line. The matched line, with its LF, becomes m_version, which ReadRound uses as the end marker
// of each read.
core::Outcome PrologixDriver::SetUp() {
    // Whatever the adapter still held from before (a reply nobody read) is dropped, so the
    // version line is the answer to our own question.
    Drain();
    QByteArray first;
    const bool serial = !m_settings.address.device.isEmpty();
    // An adapter on a serial line may still be starting when the port opens: it is asked a
    // second time.
    if (core::Outcome failed = AskVersion(first, serial ? 2 : 1)) return failed;
    // Kept so that ReadRound sends ++read_tmo_ms only when a round needs a different value.
    m_adapterReadTimeoutMs = std::clamp(m_settings.adapterReadTimeoutMs, 1, 3000);
    // With ++eot_enable on, ++eot_char makes the adapter send kEndMark where the camera signalled
    // EOI. ReadRound looks for it just before the version line.
    const QByteArray setup =
        "++savecfg 0\n++mode 1\n++auto 0\n++eoi 1\n++eos 3\n"
        "++eot_enable 1\n++eot_char " +
        QByteArray::number(int(kEndMark)) + "\n++addr " +
        QByteArray::number(m_settings.address.pad) + "\n++read_tmo_ms " +
        QByteArray::number(m_adapterReadTimeoutMs) + '\n';
    if (core::Outcome failed = Send(setup)) return failed;
    QByteArray second;
    if (core::Outcome failed = AskVersion(second, 1)) return failed;
    if (second != first)
        return core::Error{QStringLiteral("%1 did not answer as a Prologix-compatible GPIB "
                                          "adapter (two different answers to ++ver)")
                               .arg(where())};
    m_version = first;
    return std::nullopt;
}

// Keeps reading until no byte arrives within kDrainQuiet (50 ms) of a check.
void PrologixDriver::Drain() {
    while (m_link->bytesAvailable() > 0 || WaitForInput(m_clock.monotonic() + kDrainQuiet))
        m_link->readAll();
}

// Splits connectTimeoutSeconds over the tries: with 4 seconds and 2 tries, each try waits 2
// seconds. Only the first line of an answer is kept, and any bytes after it are dropped.
core::Outcome PrologixDriver::AskVersion(QByteArray& line, int tries) {
    const Duration tryLimit = core::SecondsSpan(m_settings.connectTimeoutSeconds) / tries;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (core::Outcome failed = Send("++ver\n")) return failed;
        QByteArray in;
        const Duration deadline = m_clock.monotonic() + tryLimit;
        while (!in.contains('\n') && (m_link->bytesAvailable() > 0 || WaitForInput(deadline)))
            in += m_link->readAll();
        if (!LinkError().isEmpty())
            return core::Error{QStringLiteral("%1 was lost: %2").arg(where(), LinkError())};
        if (in.contains('\n')) {
            // The line keeps its LF, so it matches the end of a read round exactly.
            line = in.left(in.indexOf('\n') + 1);
            return std::nullopt;
        }
    }
    return core::Error{
        QStringLiteral("%1 did not answer as a Prologix-compatible GPIB adapter (no answer to "
                       "++ver within %2 s)")
            .arg(where())
            .arg(m_settings.connectTimeoutSeconds)};
}

// Fails unless every byte is accepted and written out within connectTimeoutSeconds; a link error
// ends the wait early.
core::Outcome PrologixDriver::Send(const QByteArray& bytes) {
    if (!m_link) return core::Error{QStringLiteral("%1 is not connected").arg(where())};
    if (m_link->write(bytes) != bytes.size())
        return core::Error{QStringLiteral("%1: %2").arg(where(), m_link->errorString())};
    // Written straight away where the link allows it; waiting for the link to be ready
    // costs a round through the poll for every line.
    if (auto* socket = qobject_cast<QAbstractSocket*>(m_link.get()))
        socket->flush();
    else
        static_cast<QSerialPort*>(m_link.get())->flush();
    const Duration deadline =
        m_clock.monotonic() + core::SecondsSpan(m_settings.connectTimeoutSeconds);
    auto written = [&](int ms) {
        return m_link->waitForBytesWritten(ms) || m_link->bytesToWrite() == 0 ||
               !LinkError().isEmpty();
    };
    // `written` also returns true on a link error, so a closed link ends the clock's wait before
    // the deadline.
    while (m_link->bytesToWrite() > 0) {
        if (!LinkError().isEmpty() || m_clock.monotonic() >= deadline ||
            !m_clock.WaitOnLink(written, deadline))
            return core::Error{QStringLiteral("%1: %2").arg(where(), m_link->errorString())};
    }
    return std::nullopt;
}

// Returns true as soon as bytes are waiting, and false at the deadline or on a link error.
bool PrologixDriver::WaitForInput(Duration deadline) {
    auto news = [&](int ms) {
        return m_link->waitForReadyRead(ms) || m_link->bytesAvailable() > 0 ||
               !LinkError().isEmpty();
    };
    for (;;) {
        if (!LinkError().isEmpty()) return false;
        if (m_link->bytesAvailable() > 0) return true;
        if (m_clock.monotonic() >= deadline) return false;
        m_clock.WaitOnLink(news, deadline);
    }
}

// An empty string means the link is usable.
QString PrologixDriver::LinkError() const {
    if (!m_link) return QStringLiteral("not connected");
    if (auto* socket = qobject_cast<QTcpSocket*>(m_link.get())) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            return socket->error() == QAbstractSocket::RemoteHostClosedError ||
                           socket->error() == QAbstractSocket::UnknownSocketError
                       ? QStringLiteral("the adapter closed the connection")
                       : socket->errorString();
        }
        return {};
    }
    auto* port = static_cast<QSerialPort*>(m_link.get());
    // A serial timeout is not counted as a failure of the port.
    if (port->error() != QSerialPort::NoError && port->error() != QSerialPort::TimeoutError)
        return port->errorString();
    return {};
}

// Asks the adapter to read the camera's reply and then to answer ++ver, so the version line marks
// where the reply ends. Returns no value when sending fails or the adapter stays silent for longer
// than its read timeout plus the slack. Otherwise returns true when the reply ended with the end
// mark, and false when it did not.
std::optional<bool> PrologixDriver::ReadRound(int readTimeoutMs, RoundSink& sink) {
    QByteArray request;
    if (readTimeoutMs != m_adapterReadTimeoutMs)
        request += "++read_tmo_ms " + QByteArray::number(readTimeoutMs) + '\n';
    request += "++read eoi\n++ver\n";
    if (Send(request)) return std::nullopt;
    // Stored only after the line was sent, so a failed send leaves the old value in place.
    m_adapterReadTimeoutMs = readTimeoutMs;

    // The adapter is silent for at most its read timeout while the camera is; longer than
    // that and the slack, and it is gone.
    const Duration silence = std::chrono::milliseconds(readTimeoutMs) +
                             core::SecondsSpan(m_settings.adapterSlackSeconds);
    // Example: with a 20-byte version line and 35 bytes received ending in it, length is 15. If
    // byte 14 is kEndMark, the reply came with EOI, and 14 data bytes remain after the cut.
    while (!sink.EndsWith(m_version)) {
        if (m_link->bytesAvailable() == 0 && !WaitForInput(m_clock.monotonic() + silence))
            return std::nullopt;
        sink.ReadFrom(*m_link);
    }
    long length = sink.size() - long(m_version.size());
    const bool eoi = length > 0 && sink.At(length - 1) == kEndMark;
    if (eoi) --length;
    sink.Cut(length);
    return eoi;
}

// With a link there is nothing to do. Without one, no new try is made within retryPauseSeconds of
// the last failure.
core::Outcome PrologixDriver::Ready() {
    if (m_link) return std::nullopt;
    if (m_lastFailure &&
        m_clock.monotonic() - *m_lastFailure < core::SecondsSpan(m_settings.retryPauseSeconds))
        return core::Error{QStringLiteral("%1 is not reached").arg(where())};
    return Connect();
}

// Drops the link so a later call reconnects, and reports the bytes already received.
Result PrologixDriver::Gone(long received) {
    Drop();
    return {ERR, EDVR, received};
}

// Pending reply bytes belong to the lost link and are discarded with it.
void PrologixDriver::Drop() {
    m_link.reset();
    m_pending.clear();
    m_pendingEoi = false;
    m_adapterReadTimeoutMs = 0;
}

// Only the pad is used. It is stored before connecting, so a reconnect's SetUp addresses the new
// pad; ++addr is sent only when the pad changed.
Result PrologixDriver::ibdev(int, int pad, int, int, int, int, int& ud) {
    const bool moved = pad != m_settings.address.pad;
    m_settings.address.pad = pad;
    ud = -1;
    if (Ready()) return {ERR, EDVR, 0};
    if (moved && Send("++addr " + QByteArray::number(pad) + '\n')) return Gone(0);
    ud = kDescriptor;
    return {CMPL, 0, 0};
}

// Reply bytes left over from an earlier read are discarded before the adapter is told to clear the
// device.
Result PrologixDriver::ibclr(int) {
    if (Ready()) return {ERR, EDVR, 0};
    m_pending.clear();
    m_pendingEoi = false;
    if (Send("++clr\n")) return Gone(0);
    return {CMPL, 0, 0};
}

Result PrologixDriver::ibwrt(int, const char* data, long count) {
    if (Ready()) return {ERR, EDVR, 0};
    if (Send(PrologixDataLine(QByteArray(data, qsizetype(count))))) return Gone(0);
    return {CMPL, 0, count};
}

// Serves bytes left from the previous read first. Only when those do not finish the read does it
// run read rounds, each filling the buffer after what is already there. It stops when the count is
// met, EOI is seen or timeoutSeconds pass.
Result PrologixDriver::ibrd(int, char* buffer, long count) {
    if (Ready()) return {ERR, EDVR, 0};
    long got = 0;
    // Takes reply bytes into the buffer; the rest waits for the next read. True when the
    // read is over: at the count, or at the end of a reply that came with EOI.
    auto take = [&](const QByteArray& bytes, bool eoi) {
        const long moved = std::min<long>(count - got, long(bytes.size()));
        if (moved > 0) std::memcpy(buffer + got, bytes.constData(), size_t(moved));
        got += moved;
        m_pending = bytes.mid(moved);
        // The EOI flag stays with the leftover only while bytes remain, so END goes with the call
        // that hands out the last of them.
        m_pendingEoi = !m_pending.isEmpty() && eoi;
        return got == count || eoi;
    };

    if (!m_pending.isEmpty()) {
        const bool eoi = m_pendingEoi;
        // A copy is passed because `take` replaces m_pending.
        if (take(QByteArray(m_pending), eoi))
            return {m_pending.isEmpty() && eoi ? CMPL | END : CMPL, 0, got};
    }

    // Reached only with nothing pending, because a pending read with count 0 already returned
    // above.
    if (count <= 0) return {CMPL, 0, 0};

    const Duration deadline = m_clock.monotonic() + core::SecondsSpan(m_settings.timeoutSeconds);
    for (;;) {
        const Duration left = deadline - m_clock.monotonic();
        // The deadline has passed: ERR and TIMO with EABO, keeping the count of bytes already
        // read.
        if (left <= Duration::zero()) return {ERR | TIMO, EABO, got};
        const long room = count - got;
        RoundSink sink(buffer + got, room, m_version.size() + 1);
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // Each round waits at most the configured adapter read timeout and no longer than the time
        // left. With 500 ms configured and 120 ms left, it waits 120 ms; with 0.4 ms left,
        // rounding up gives 1 ms.
        const int readTimeout = int(std::clamp<qint64>(leftMs, 1, m_settings.adapterReadTimeoutMs));
        const std::optional<bool> eoi = ReadRound(readTimeout, sink);
        // Counts the bytes already placed in the buffer this round; bytes beyond the room are lost
        // with the link.
        if (!eoi) return Gone(got + std::min(sink.size(), room));
        got += std::min(sink.size(), room);
        // More arrived than was asked for: the rest is kept for the next read with its EOI flag,
        // and this read ends without END.
        if (sink.size() > room) {
            m_pending = sink.overflow();
            m_pendingEoi = *eoi;
            return {CMPL, 0, got};
        }
        if (*eoi) return {CMPL | END, 0, got};
        // A full buffer without EOI ends the read without END, and the next call starts a new
        // round.
        if (got == count) return {CMPL, 0, got};
    }
}

// Only checks that the adapter can be reached; the mask is not used.
Result PrologixDriver::ibwait(int, int) {
    if (Ready()) return {ERR, EDVR, 0};
    return {CMPL, 0, 0};
}

}  // namespace gpib
