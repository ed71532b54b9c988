#include "alpaca/Discovery.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace alpaca {

namespace {

const QByteArray kQuestion = QByteArrayLiteral("alpacadiscovery1");

// Where a datagram must have come in for its sender to reach the HTTP server.
struct Reach {
    bool everywhere = false;
    int interfaceIndex = -1;  // -1: none known
    QHostAddress address;
};

Reach ReachOf(const QHostAddress& httpAddress) {
    Reach reach;
    reach.address = httpAddress;
    if (httpAddress == QHostAddress(QHostAddress::AnyIPv4) ||
        httpAddress == QHostAddress(QHostAddress::AnyIPv6) ||
        httpAddress == QHostAddress(QHostAddress::Any)) {
        reach.everywhere = true;
        return reach;
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const bool holds =
            httpAddress.isLoopback()
                ? bool(interface.flags() & QNetworkInterface::IsLoopBack)
                : std::any_of(interface.addressEntries().begin(), interface.addressEntries().end(),
                              [&](const QNetworkAddressEntry& entry) {
                                  return entry.ip().isEqual(httpAddress);
                              });
        if (holds) reach.interfaceIndex = interface.index();
    }
    return reach;
}

bool Answers(const Reach& reach, const QNetworkDatagram& datagram) {
    return reach.everywhere ||
           (reach.interfaceIndex > 0 && datagram.interfaceIndex() == uint(reach.interfaceIndex)) ||
           datagram.destinationAddress().isEqual(reach.address);
}

// A UDP socket on every IPv4 address, shared with the other devices of this computer, that
// reports the interface and address each datagram came in on.
std::optional<int> SharedSocket(quint16 port, QString& reason) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

}  // namespace

std::optional<QByteArray> DiscoveryAnswer(const QByteArray& datagram, quint16 httpPort) {
    if (datagram != kQuestion) return std::nullopt;
    return QByteArrayLiteral("{\"AlpacaPort\":") + QByteArray::number(httpPort) + '}';
}

Discovery::Discovery() {
    m_thread.setObjectName(QStringLiteral("alpaca discovery"));
}

Discovery::~Discovery() {
    stop();
}

std::optional<QString> Discovery::start(const QHostAddress& httpAddress, quint16 httpPort,
                                        quint16 port) {
    if (m_context) return QStringLiteral("Discovery on UDP port %1: already running").arg(m_port);
    const Reach reach = ReachOf(httpAddress);
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);

    // The socket is made, and its datagrams read, on the responder's thread.
    QString reason;
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        m_context,
        [&, context = m_context] {
            const std::optional<int> fd = SharedSocket(port, reason);
            if (!fd) return;
            auto* socket = new QUdpSocket(context);
            if (!socket->setSocketDescriptor(*fd, QAbstractSocket::BoundState)) {
                reason = socket->errorString();
                ::close(*fd);
                delete socket;
                return;
            }
            bound = socket->localPort();
            QObject::connect(socket, &QUdpSocket::readyRead, socket, [socket, reach, httpPort] {
                while (socket->hasPendingDatagrams()) {
                    // One byte more than the question, so that a longer datagram shows.
                    const QNetworkDatagram datagram = socket->receiveDatagram(kQuestion.size() + 1);
                    if (!datagram.isValid() || !Answers(reach, datagram)) continue;
                    if (const auto answer = DiscoveryAnswer(datagram.data(), httpPort))
                        socket->writeDatagram(*answer, datagram.senderAddress(),
                                              quint16(datagram.senderPort()));
                }
            });
        },
        Qt::BlockingQueuedConnection);
    if (!bound) {
        stop();
        return QStringLiteral("Discovery cannot listen on UDP port %1: %2").arg(port).arg(reason);
    }
    m_port = bound;
    return std::nullopt;
}

void Discovery::stop() {
    if (m_context) {
        QMetaObject::invokeMethod(
            m_context, [context = m_context] { delete context; }, Qt::BlockingQueuedConnection);
        m_context = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
    m_port = 0;
}

}  // namespace alpaca
