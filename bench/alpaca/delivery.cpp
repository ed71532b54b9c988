// Measures how soon a client has the image from the Alpaca device, from the end of the camera's
// exposure, as bench_indi_image_latency does for the INDI driver: from ":J" passed to the bus
// (the simulated bus moves the image at once) to the last byte of the ImageBytes reply at the
// client. The device and its HTTP server run in this process as in tessaly-alpaca (the device on
// the main thread, the server's threads of its own); the client is a thread speaking HTTP/1.1 on
// one kept-alive loopback connection, asking imageready every millisecond from the exposure's
// start and fetching the image the moment it is ready. So the figure is the device's own
// delivery plus at most a millisecond of polling; a client polling less often adds its period.
// Usage: bench_alpaca_delivery [runs, default 20] [exposure seconds, default 1]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "alpaca/CameraDevice.h"
#include "alpaca/HttpServer.h"
#include "alpaca/Router.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> g_readSent{0};

// The simulated bus, noting when the image's read command goes out.
class Stamping final : public gpib::Driver {
public:
    explicit Stamping(std::unique_ptr<gpib::Driver> inner) : m_inner(std::move(inner)) {}
    gpib::Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override {
        return m_inner->ibdev(board, pad, sad, tmo, eot, eos, ud);
    }
    gpib::Result ibclr(int ud) override { return m_inner->ibclr(ud); }
    gpib::Result ibwrt(int ud, const char* data, long count) override {
        if (QByteArray(data, qsizetype(count)) == ":J")
            g_readSent = Clock::now().time_since_epoch().count();
        return m_inner->ibwrt(ud, data, count);
    }
    gpib::Result ibrd(int ud, char* buffer, long count) override {
        return m_inner->ibrd(ud, buffer, count);
    }
    gpib::Result ibwait(int ud, int mask) override { return m_inner->ibwait(ud, mask); }
    void HandOverTo(QThread& thread) override { m_inner->HandOverTo(thread); }

private:
    std::unique_ptr<gpib::Driver> m_inner;
};

// A minimal HTTP/1.1 client on one kept-alive connection.
class Client {
public:
    explicit Client(quint16 port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            std::perror("connect");
    }
    ~Client() { ::close(m_fd); }

    // The reply's body.
    QByteArray Call(const char* method, const QByteArray& member, const QByteArray& form = {},
                    bool imageBytes = false) {
        QByteArray request =
            QByteArray(method) + " /api/v1/camera/0/" + member + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (imageBytes) request += "Accept: application/imagebytes\r\n";
        if (!form.isEmpty())
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       QByteArray::number(form.size()) + "\r\n";
        request += "\r\n" + form;
        if (::send(m_fd, request.constData(), size_t(request.size()), 0) != request.size())
            return {};
        while (!m_buffer.contains("\r\n\r\n"))
            if (!Receive()) return {};
        const qsizetype end = m_buffer.indexOf("\r\n\r\n") + 4;
        const QByteArray head = m_buffer.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        while (m_buffer.size() < end + length)
            if (!Receive()) return {};
        const QByteArray body = m_buffer.mid(end, length);
        m_buffer.remove(0, end + length);
        return body;
    }

private:
    bool Receive() {
        char chunk[65536];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        m_buffer.append(chunk, got);
        return true;
    }

    int m_fd = -1;
    QByteArray m_buffer;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;

    alpaca::CameraDevice device({.setting = QStringLiteral("sim"),
                                 .lockDirectory = {},
                                 .makeBackend = [](const QString& setting) {
                                     gpib::Backend backend = gpib::MakeBackend(setting);
                                     backend.driver =
                                         std::make_unique<Stamping>(std::move(backend.driver));
                                     return backend;
                                 }});
    alpaca::Router router(device, {});
    alpaca::HttpServer server(
        [&](const alpaca::Request& request) { return router.Route(request); });
    if (const auto problem = server.start(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }

    std::vector<double> delivery;
    std::vector<double> transfer;
    int bytes = 0;
    std::thread client([&] {
        Client http(server.port());
        http.Call("PUT", "connect");
        while (!http.Call("GET", "connected").contains("\"Value\":true")) QThread::msleep(10);
        const QByteArray form = "Duration=" + QByteArray::number(seconds) + "&Light=true";
        for (int run = 0; run <= runs; ++run) {
            // The camera is busy a little after the image is read; wait until it takes one.
            while (http.Call("PUT", "startexposure", form).contains("\"ErrorNumber\":1035"))
                QThread::msleep(20);
            while (!http.Call("GET", "imageready").contains("\"Value\":true")) QThread::msleep(1);
            const Clock::time_point asked = Clock::now();
            const QByteArray image = http.Call("GET", "imagearray", {}, true);
            const Clock::time_point done = Clock::now();
            const Clock::time_point read{Clock::duration(g_readSent.load())};
            if (run == 0) continue;  // only warms the caches
            bytes = int(image.size());
            delivery.push_back(std::chrono::duration<double, std::milli>(done - read).count());
            transfer.push_back(std::chrono::duration<double, std::milli>(done - asked).count());
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    server.stop();
    device.Close();

    std::printf("%d runs of %.1f s exposures\n", runs, seconds);
    std::printf(
        "tessaly-alpaca (sim): \":J\" sent -> ImageBytes at the client   median %7.1f ms, "
        "max %7.1f ms (%d bytes)\n",
        Median(delivery), *std::max_element(delivery.begin(), delivery.end()), bytes);
    std::printf("  of which the ImageBytes request to its last byte            median %7.1f ms\n",
                Median(transfer));
    return 0;
}
