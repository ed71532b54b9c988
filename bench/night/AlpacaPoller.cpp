#include "AlpacaPoller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QtEndian>
#include <thread>

namespace bench {

namespace {

constexpr int kColumns = 384;
constexpr int kRows = 576;
constexpr int kHeaderBytes = 44;
constexpr int kInvalidOperation = 0x40B;  // the device's answer while the camera is busy
constexpr auto kLostAfter = std::chrono::seconds(60);

int ErrorNumber(const QJsonObject& reply) {
    return reply.value(QStringLiteral("ErrorNumber")).toInt(-1);
}

}  // namespace

AlpacaPoller::~AlpacaPoller() {
    Close();
}

bool AlpacaPoller::Open() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval patience{30, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    Close();
    return false;
}

void AlpacaPoller::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

bool AlpacaPoller::Receive() {
    char chunk[65536];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    m_buffer.append(chunk, got);
    return true;
}

std::optional<AlpacaPoller::Reply> AlpacaPoller::Call(const char* method, const QByteArray& member,
                                                      const QByteArray& form, bool imageBytes) {
    if (m_fd < 0 && !Open()) return std::nullopt;
    QByteArray request =
        QByteArray(method) + " /api/v1/camera/0/" + member + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (imageBytes) request += "Accept: application/imagebytes\r\n";
    if (!form.isEmpty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(form.size()) + "\r\n";
    request += "\r\n" + form;
    if (::send(m_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        Close();
        return std::nullopt;
    }
    while (!m_buffer.contains("\r\n\r\n"))
        if (!Receive()) {
            Close();
            return std::nullopt;
        }
    const qsizetype end = m_buffer.indexOf("\r\n\r\n") + 4;
    const QByteArray head = m_buffer.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype length =
        at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    while (m_buffer.size() < end + length)
        if (!Receive()) {
            Close();
            return std::nullopt;
        }
    Reply reply;
    reply.status = head.mid(head.indexOf(' ') + 1, 3).toInt();
    reply.body = m_buffer.mid(end, length);
    m_buffer.remove(0, end + length);
    if (head.contains("connection: close")) Close();
    return reply;
}

std::optional<QVariant> AlpacaPoller::Value(const QByteArray& member) {
    const std::optional<Reply> reply = Call("GET", member);
    const QJsonObject json = reply ? QJsonDocument::fromJson(reply->body).object() : QJsonObject();
    if (!reply || reply->status != 200 || ErrorNumber(json) != 0) {
        std::lock_guard lock(m_mutex);
        ++m_tally.pollErrors;
        if (m_tally.firstProblem.isEmpty())
            m_tally.firstProblem =
                QString::fromUtf8(member) + QStringLiteral(": ") +
                (reply ? QString::fromUtf8(reply->body.left(300)) : QStringLiteral("no reply"));
        return std::nullopt;
    }
    return json.value(QStringLiteral("Value")).toVariant();
}

std::optional<QString> AlpacaPoller::Connect() {
    const std::optional<Reply> reply = Call("PUT", "connect");
    if (!reply || !reply->body.contains("\"ErrorNumber\":0"))
        return QStringLiteral("connect: ") +
               (reply ? QString::fromUtf8(reply->body) : QStringLiteral("no reply"));
    for (int i = 0; i < 600; ++i) {
        const std::optional<Reply> connecting = Call("GET", "connecting");
        if (connecting && connecting->body.contains("\"Value\":false")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::optional<Reply> connected = Call("GET", "connected");
    if (!connected || !connected->body.contains("\"Value\":true"))
        return QStringLiteral("the camera did not connect: ") +
               (connected ? QString::fromUtf8(connected->body) : QStringLiteral("no reply"));
    return std::nullopt;
}

void AlpacaPoller::Problem(const QString& text) {
    if (m_tally.firstProblem.isEmpty()) m_tally.firstProblem = text;
}

void AlpacaPoller::CheckImage(const Reply& reply) {
    // The ImageBytes header: eleven little-endian int32 (version, error, the two transaction
    // numbers, data start, the element types, rank and the three dimensions).
    const QByteArray& body = reply.body;
    const auto field = [&](int index) {
        return qFromLittleEndian<qint32>(body.constData() + 4 * index);
    };
    std::lock_guard lock(m_mutex);
    ++m_tally.images;
    const qsizetype wanted = kHeaderBytes + qsizetype(kColumns) * kRows * 2;
    if (reply.status != 200 || body.size() != wanted) {
        Problem(QStringLiteral("imagearray: status %1, %2 bytes, not %3")
                    .arg(reply.status)
                    .arg(body.size())
                    .arg(wanted));
        return;
    }
    const int transmission = field(6);
    if (field(0) != 1 || field(1) != 0 || field(4) != kHeaderBytes || field(5) != 2 ||
        (transmission != 1 && transmission != 8) || field(7) != 2 || field(8) != kColumns ||
        field(9) != kRows || field(10) != 0) {
        Problem(QStringLiteral("imagearray: header %1 %2 %3 %4 %5 %6 %7 %8 %9")
                    .arg(field(0))
                    .arg(field(1))
                    .arg(field(4))
                    .arg(field(5))
                    .arg(transmission)
                    .arg(field(7))
                    .arg(field(8))
                    .arg(field(9))
                    .arg(field(10)));
        return;
    }
    ++m_tally.whole;
    m_tally.bytes = body.size();
}

void AlpacaPoller::Run(const std::atomic<bool>& stop, double seconds,
                       std::chrono::milliseconds period) {
    using Clock = std::chrono::steady_clock;
    const QByteArray start = "Duration=" + QByteArray::number(seconds) + "&Light=true";
    Clock::time_point next = Clock::now();
    Clock::time_point askedAt;
    bool running = false;
    for (;;) {
        next += period;
        std::this_thread::sleep_until(next);
        const std::optional<QVariant> state = Value("camerastate");
        const std::optional<QVariant> celsius = Value("ccdtemperature");
        const std::optional<QVariant> ready = Value("imageready");
        {
            std::lock_guard lock(m_mutex);
            ++m_tally.polls;
            ++m_tally.states[state ? state->toInt() : -1];
            if (celsius) m_tally.celsius = celsius->toDouble();
        }
        if (running && ready && ready->toBool()) {
            const std::optional<Reply> image = Call("GET", "imagearray", {}, true);
            if (image) {
                CheckImage(*image);
            } else {
                std::lock_guard lock(m_mutex);
                ++m_tally.images;
                Problem(QStringLiteral("imagearray: no reply"));
            }
            running = false;
        } else if (running && Clock::now() - askedAt > kLostAfter) {
            std::lock_guard lock(m_mutex);
            ++m_tally.lost;
            running = false;
        }
        if (running) continue;
        if (stop) return;
        const std::optional<Reply> reply = Call("PUT", "startexposure", start);
        const int error = reply ? ErrorNumber(QJsonDocument::fromJson(reply->body).object()) : -1;
        if (error == 0) {
            askedAt = Clock::now();
            running = true;
            const std::optional<QVariant> stale = Value("imageready");
            std::lock_guard lock(m_mutex);
            ++m_tally.asked;
            if (stale && stale->toBool()) ++m_tally.staleReady;
        } else {
            std::lock_guard lock(m_mutex);
            if (error == kInvalidOperation) {
                ++m_tally.busy;
            } else {
                ++m_tally.refused;
                Problem(QStringLiteral("startexposure: ") +
                        (reply ? QString::fromUtf8(reply->body.left(300))
                               : QStringLiteral("no reply")));
            }
        }
    }
}

AlpacaPoller::Tally AlpacaPoller::tally() const {
    std::lock_guard lock(m_mutex);
    return m_tally;
}

}  // namespace bench
