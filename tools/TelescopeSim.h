#pragma once
// Tools: small programs that stand in for the observatory's other machines while developing
// and testing. telescope-sim plays the telescope control computer.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTextStream>

#include "core/Error.h"

namespace tools {

// The telescope control computer's side of the position link: accepts any number of clients
// and sends them 42-byte position messages. Every step is reported, one line each, to `log`.
class TelescopeSim : public QObject {
    Q_OBJECT
public:
    explicit TelescopeSim(QTextStream& log, QObject* parent = nullptr);

    // Starts accepting connections; port 0 takes any free port (see port()). Fails with the
    // system's reason when the address cannot be bound.
    core::Outcome listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    // Messages sent, in order, to each client when it connects: the first at once, the others
    // a second apart.
    void setGreeting(const QList<QByteArray>& messages) { m_greeting = messages; }

    // Sends one message to every connected client; returns how many it went to. A client that
    // has stopped reading (more than kMaxBacklogBytes not yet taken) misses it, so a fast
    // stream cannot fill our memory.
    int broadcast(const QByteArray& message);

    // Whether each message sent is logged (on by default); a fast stream turns it off and
    // reports its own counts.
    void setLogEachMessage(bool on) { m_logEachMessage = on; }

    static constexpr qint64 kMaxBacklogBytes = 1024 * 1024;

private:
    void accept();
    bool send(QTcpSocket& client, const QByteArray& message);

    QTextStream& m_log;
    QTcpServer m_server;
    QList<QByteArray> m_greeting;
    QList<QTcpSocket*> m_clients;
    bool m_logEachMessage = true;
};

}  // namespace tools
