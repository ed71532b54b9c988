#pragma once
// Alpaca discovery: a client sends the 16 bytes "alpacadiscovery1" by UDP (broadcast, or to
// one address) and every device answers the sender alone with {"AlpacaPort":N}, the port of
// its HTTP server. Any other datagram, a longer one too, goes unanswered.
//
// The socket is bound to every IPv4 address, shared with other devices on this computer
// (SO_REUSEADDR and SO_REUSEPORT), because a socket bound to one address does not hear
// broadcasts. It answers only the datagrams that arrive where the HTTP server can be reached:
// with the server on every address, all of them; with it on one address, those that come in on
// that address's interface (for 127.0.0.1: clients on this computer asking on loopback). So a
// client is never sent to a port it cannot reach.
//
// The responder runs on a thread of its own with its own event loop, so it answers while the
// program's main thread is busy.

#include <QHostAddress>
#include <QString>
#include <QThread>
#include <optional>

namespace alpaca {

class Discovery {
public:
    Discovery();
    ~Discovery();  // stops
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Starts answering on UDP `port` (0: any free port, see port()) for an HTTP server on
    // `httpAddress`:`httpPort`. Returns the reason, naming the port, when it cannot bind; it is
    // then not running.
    std::optional<QString> start(const QHostAddress& httpAddress, quint16 httpPort, quint16 port);
    quint16 port() const { return m_port; }
    void stop();

private:
    QThread m_thread;
    QObject* m_context = nullptr;  // lives on m_thread, owns the socket
    quint16 m_port = 0;
};

// The answer to a datagram, or nothing when it is not the discovery question.
std::optional<QByteArray> DiscoveryAnswer(const QByteArray& datagram, quint16 httpPort);

}  // namespace alpaca
