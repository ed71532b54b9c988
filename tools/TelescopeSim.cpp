/*
 * Stands in for the telescope's position server. It accepts TCP clients, keeps each one in
 * m_clients until it disconnects, and sends each a timed greeting. broadcast() later sends
 * messages to every client in the list. send() is the single path for all output: it skips a
 * client whose unsent backlog exceeds kMaxBacklogBytes and logs each message when logging is on.
 * Anything clients send is read and thrown away.
 */
#include "tools/TelescopeSim.h"

#include <QTcpSocket>
#include <QTimer>
#include <chrono>

namespace tools {

namespace {
constexpr std::chrono::milliseconds kGreetingSpacing{1000};

QString Peer(const QTcpSocket& client) {
    return client.peerAddress().toString() + QLatin1Char(':') + QString::number(client.peerPort());
}
}  // namespace

TelescopeSim::TelescopeSim(QTextStream& log, QObject* parent) : QObject(parent), m_log(log) {
    connect(&m_server, &QTcpServer::newConnection, this, &TelescopeSim::accept);
}

core::Outcome TelescopeSim::listen(const QHostAddress& address, quint16 port) {
    if (!m_server.listen(address, port))
        return core::Error{QStringLiteral("Cannot listen on %1:%2: %3")
                               .arg(address.toString())
                               .arg(port)
                               .arg(m_server.errorString())};
    m_log << "Listening on " << address.toString() << ':' << m_server.serverPort() << Qt::endl;
    return std::nullopt;
}

int TelescopeSim::broadcast(const QByteArray& message) {
    int reached = 0;
    for (QTcpSocket* client : std::as_const(m_clients))
        if (send(*client, message)) ++reached;
    if (m_clients.isEmpty() && m_logEachMessage)
        m_log << "No client connected; not sent" << Qt::endl;
    return reached;
}

void TelescopeSim::accept() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        const QString peer = Peer(*client);
        m_log << "Client connected from " << peer << Qt::endl;
        m_clients.append(client);
        // The peer string is captured at connect time, so the disconnect log can still name the
        // client after its address is gone.
        connect(client, &QTcpSocket::disconnected, this, [this, client, peer] {
            m_log << "Client " << peer << " disconnected" << Qt::endl;
            m_clients.removeOne(client);
            client->deleteLater();
        });
        // Whatever the program sends is read and dropped: the link is one-way.
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        // Spaced out, so the operator sees each target in turn.
        for (qsizetype i = 0; i < m_greeting.size(); ++i) {
            // The greeting is spaced at one message per second, counting from zero. Each message
            // is copied into its timer, and each timer is tied to the client, so the timer is
            // cancelled if the client is deleted first.
            QTimer::singleShot(i * kGreetingSpacing, client,
                               [this, client, message = m_greeting[i]] { send(*client, message); });
        }
    }
}

bool TelescopeSim::send(QTcpSocket& client, const QByteArray& message) {
    // A client more than 1 MiB behind misses this message. The caller's count of clients reached
    // does not include it.
    if (client.bytesToWrite() > kMaxBacklogBytes) return false;
    client.write(message);
    if (m_logEachMessage)
        m_log << "Sent to " << Peer(client) << ": \"" << QString::fromLatin1(message) << '"'
              << Qt::endl;
    return true;
}

}  // namespace tools
