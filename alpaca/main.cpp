// tessaly-alpaca: the camera as an ASCOM Alpaca camera device. The options (Options.h), the
// device (requests to replies), its HTTP server (HttpServer.h) and discovery (Discovery.h) are
// put together here; SIGINT and SIGTERM end the loop and the server stops cleanly.

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <functional>

#include "alpaca/CameraDevice.h"
#include "alpaca/Discovery.h"
#include "alpaca/HttpServer.h"
#include "alpaca/Options.h"
#include "alpaca/Router.h"

namespace {

int g_signalPipe[2] = {-1, -1};

// The signal handler only writes a byte; the loop reads it and quits.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Runs `end` on the loop at SIGINT or SIGTERM.
void OnSignals(QCoreApplication& app, std::function<void()> end) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [end = std::move(end)] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        end();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QString Url(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-alpaca"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    const alpaca::ParsedOptions parsed =
        alpaca::ParseOptions(QCoreApplication::arguments(), alpaca::OptionsFilePath());
    for (const QString& warning : parsed.warnings) err << "tessaly-alpaca: " << warning << '\n';
    err.flush();
    if (parsed.exitText) {
        (parsed.exitWithError ? err : out) << *parsed.exitText;
        return parsed.exitWithError ? 2 : 0;
    }
    const alpaca::Options& options = parsed.options;

    alpaca::RaiseOpenFileLimit();
    // The device lives on this thread; the router is called from the server's threads.
    alpaca::DeviceOptions deviceOptions;
    deviceOptions.setting = options.camera;
    alpaca::CameraDevice device(deviceOptions);
    alpaca::ServerFacts facts;
    facts.uniqueId = options.uniqueId;
    alpaca::Router router(device, facts);
    const alpaca::Handler handler = [&router](const alpaca::Request& request) {
        return router.Route(request);
    };

    alpaca::HttpServer server(handler);
    if (const auto problem = server.start(options.listen, options.port)) {
        err << "tessaly-alpaca: " << *problem << '\n';
        return 2;
    }
    // Without discovery a client still finds the device by its address and port.
    alpaca::Discovery discovery;
    QString discoveryText = QStringLiteral("discovery off");
    if (options.discoveryPort != 0) {
        if (const auto problem =
                discovery.start(options.listen, server.port(), options.discoveryPort))
            err << "tessaly-alpaca: " << *problem << "; clients must be given the address.\n";
        else
            discoveryText = QStringLiteral("discovery on UDP port %1").arg(discovery.port());
    }

    // The signal may come while a take runs in a nested loop: the server stops taking
    // requests, the device ends its waits, and then the loops unwind.
    OnSignals(app, [&] {
        discovery.stop();
        server.stop();
        device.Close();
        QCoreApplication::quit();
    });
    out << "tessaly-alpaca: camera " << options.camera << " served as an Alpaca camera on "
        << Url(options.listen, server.port()) << " (" << discoveryText << ", UniqueID "
        << options.uniqueId << "). Alpaca has no authentication: whoever reaches this address "
        << "drives the camera.\n";
    out.flush();

    const int status = QCoreApplication::exec();
    discovery.stop();
    server.stop();
    device.Close();
    return status;
}
