#pragma once
// The device's HTTP side: libmicrohttpd reads each request on its own threads, hands it whole
// to a Handler as an alpaca::Request and sends the Reply. Nothing here knows Alpaca; the
// handler does. Because the library has its own threads and the handler never waits on the
// bus, a client is answered whatever the camera or the program's main thread is doing.
//
// Hostile or broken clients meet the limits below, each enforced by the library before our
// code sees a byte: a request line or header block larger than the per-connection memory is
// answered 414 or 431 and the connection closed, never buffered; a body over maxBodyBytes is
// answered 413 (when its length is announced; a chunked body that grows past it loses the
// connection); a connection silent for idleTimeoutSeconds is closed; past maxConnections
// new connections are refused until others end.

#include <QHostAddress>
#include <QString>
#include <optional>

#include "alpaca/Http.h"

struct MHD_Daemon;

namespace alpaca {

// The limits against hostile clients, each chosen here; tests shorten the time-out.
struct HttpLimits {
    // The longest form an Alpaca PUT sends is a few hundred bytes (an Action's parameters the
    // longest); 64 KiB leaves room for any honest client and bounds what each one costs.
    qsizetype maxBodyBytes = 64 * 1024;
    // Request line and headers of an honest client take well under 2 KiB; 32 KiB per
    // connection (half of it the library's read and write buffers) caps what a hostile one
    // can make us hold: 1,000 connections cost at most 32 MiB.
    size_t connectionMemoryBytes = 32 * 1024;
    // Five hundred connections held open by one client must still leave room for the
    // observer's capture program: twice that, well inside the file limit raised at start.
    unsigned maxConnections = 1000;
    // Clients poll every second or so over a kept-alive connection; a connection silent for
    // half a minute is a client gone or one holding a slot, and the library closes it. The
    // time counts from the last byte moved, so a slow link still receives a whole image.
    unsigned idleTimeoutSeconds = 30;
    // Threads each polling their share of the connections with epoll: a client whose image is
    // being turned into several megabytes of JSON holds up only the clients of its thread.
    unsigned threads = 4;
};

class HttpServer {
public:
    explicit HttpServer(Handler handler, HttpLimits limits = {});
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address` and `port` (0: any free port, see port()). Returns the reason, naming
    // the address and port, when it cannot (the port taken, an address not of this computer,
    // no permission); the server is then not running. Starting a running server fails too.
    std::optional<QString> start(const QHostAddress& address, quint16 port);
    // The port bound, once started; 0 before.
    quint16 port() const { return m_port; }
    // Closes the listening socket and every connection, and waits for the library's threads.
    // Requests being handled finish first. Safe to call twice.
    void stop();

    // What a Handler call and the reply's sending need; the library's callbacks reach it
    // through a pointer. Public only so that those callbacks, in the .cpp, can name it.
    struct Shared {
        Handler handler;
        HttpLimits limits;
    };

private:
    Shared m_shared;
    MHD_Daemon* m_daemon = nullptr;
    quint16 m_port = 0;
};

// Raises this process's soft limit of open files to its hard limit, so that maxConnections
// connections fit; returns the soft limit now in force.
unsigned long RaiseOpenFileLimit();

}  // namespace alpaca
