// prologix-sim: plays a Prologix-compatible GPIB adapter (Prologix GPIB-ETHERNET, GPIB-USB,
// AR488) with the simulated camera controller behind it, on a TCP port of 127.0.0.1 and, with
// --pty, on a pseudo-terminal, so the program can run with --camera prologix:... without
// hardware.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "tools/PrologixSim.h"

// Parses and checks the options, fills PrologixSimOptions, opens TCP and/or the pseudo-terminal,
// then serves until the event loop ends. It exits with 2 on a bad option and with 1 when a
// listener cannot be opened.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("prologix-sim"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a Prologix-compatible GPIB adapter with the simulated camera "
                       "behind it, on 127.0.0.1 and optionally on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1 (default 1234; 0: any free port)."),
        QStringLiteral("N"), QStringLiteral("1234"));
    const QCommandLineOption noTcpOption(QStringLiteral("no-tcp"),
                                         QStringLiteral("Do not listen on TCP."));
    const QCommandLineOption ptyOption(
        QStringLiteral("pty"),
        QStringLiteral("Also serve on a pseudo-terminal; its /dev/pts path is printed."));
    const QCommandLineOption addressOption(
        QStringLiteral("address"),
        QStringLiteral("The camera's primary address (0 to 30, default 1)."), QStringLiteral("PAD"),
        QStringLiteral("1"));
    const QCommandLineOption offOption(QStringLiteral("camera-off"),
                                       QStringLiteral("The camera is switched off: nothing "
                                                      "listens or answers on the bus."));
    const QCommandLineOption stopOption(
        QStringLiteral("stop-image-after"),
        QStringLiteral("The image stops after N bytes, without EOI (a reply that stops)."),
        QStringLiteral("N"));
    const QCommandLineOption slowOption(
        QStringLiteral("slow"), QStringLiteral("Slow adapter: every answer starts MS late."),
        QStringLiteral("MS"));
    const QCommandLineOption dropOption(
        QStringLiteral("drop-after"),
        QStringLiteral("Adapter gone: close the link after N bytes of a camera reply longer "
                       "than that."),
        QStringLiteral("N"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Print every line the adapter gets."));
    parser.addOptions({portOption, noTcpOption, ptyOption, addressOption, offOption, stopOption,
                       slowOption, dropOption, logOption});
    parser.process(app);

    tools::PrologixSimOptions options;
    // When the option is unset, value keeps the default it was given below. Otherwise value is
    // overwritten even when out of range, but false is returned so main stops. For example,
    // --address 31 parses fine, fails 31 <= 30, and prints "Bad --address: 31".
    auto number = [&](const QCommandLineOption& option, qint64 low, qint64 high, qint64& value) {
        if (!parser.isSet(option)) return true;
        bool ok = false;
        value = parser.value(option).toLongLong(&ok);
        if (ok && value >= low && value <= high) return true;
        err << "Bad --" << option.names().first() << ": " << parser.value(option) << Qt::endl;
        return false;
    };
    // A value of -1 for stop and drop means the option was not given. Only stop is tested for
    // that, below; drop is passed on as it stands.
    qint64 port = 1234, pad = 1, stop = -1, slow = 0, drop = -1;
    // The bound 1 << 20 is 1048576 bytes. The checks short-circuit, so only the first bad option
    // is reported.
    if (!number(portOption, 0, 65535, port) || !number(addressOption, 0, 30, pad) ||
        !number(stopOption, 0, 1 << 20, stop) || !number(slowOption, 0, 60000, slow) ||
        !number(dropOption, 0, 1 << 20, drop))
        return 2;
    // --no-tcp alone would leave the adapter with no link at all, so it is refused before anything
    // opens.
    if (parser.isSet(noTcpOption) && !parser.isSet(ptyOption)) {
        err << "--no-tcp without --pty leaves nothing to serve" << Qt::endl;
        return 2;
    }
    options.pad = int(pad);
    options.camera.absent = parser.isSet(offOption);
    // --stop-image-after 0 counts as set, since 0 >= 0: the image stops before its first byte.
    if (stop >= 0) {
        options.camera.shortImageBytes = stop;
        options.camera.imageTimesOut = true;
    }
    options.answerDelayMs = int(slow);
    options.dropAfterBytes = drop;
    if (parser.isSet(logOption))
        options.log = [&out](const QString& line) { out << line << Qt::endl; };

    tools::PrologixSim sim(options);
    if (!parser.isSet(noTcpOption)) {
        // tcpPort() is printed rather than port, so --port 0 shows the port actually chosen.
        if (const auto failure = sim.listenTcp(quint16(port))) {
            err << failure->message << Qt::endl;
            return 1;
        }
        out << "Listening on 127.0.0.1:" << sim.tcpPort()
            << "  (--camera prologix:127.0.0.1:" << sim.tcpPort() << ")" << Qt::endl;
    }
    if (parser.isSet(ptyOption)) {
        // The pseudo-terminal opens after TCP; if it fails, the program exits 1 even though TCP
        // was already listening.
        if (const auto failure = sim.openPty()) {
            err << failure->message << Qt::endl;
            return 1;
        }
        out << "Pseudo-terminal: " << sim.ptyPath() << "  (--camera prologix:" << sim.ptyPath()
            << ")" << Qt::endl;
    }
    // Both links are served only from here on, inside the event loop.
    return app.exec();
}
