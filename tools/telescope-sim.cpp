// telescope-sim: plays the telescope control computer on a local port, sending position
// messages to every program that connects. Messages come from --send options (sent on each
// connection), from "NAME|RA|DEC" lines typed on standard input (sent to every client), and
// from a list file sent one line at a time on a timer.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <limits>
#include <optional>

#include "telescope/PositionMessage.h"
#include "tools/TelescopeSim.h"

namespace {

// "NAME|RA|DEC" into a position message; missing fields are blank. Blank lines and lines
// starting with '#' give nothing.
std::optional<QByteArray> MessageFromLine(QString line) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
        return std::nullopt;
    const QStringList fields = line.split(QLatin1Char('|'));
    return telescope::BuildPositionMessage(fields.value(0), fields.value(1), fields.value(2));
}

QList<QByteArray> MessagesFromLines(const QStringList& lines) {
    QList<QByteArray> messages;
    for (const QString& line : lines)
        if (const auto message = MessageFromLine(line)) messages.append(*message);
    return messages;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telescope-sim"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the telescope control computer: sends 42-character position messages "
                       "(name 20, RA 10, DEC 12) to every program that connects.\n"
                       "Type NAME|RA|DEC lines on standard input to send them to every client."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("5554"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral("Address to listen on."),
                                          QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("A message sent to each client on connecting; repeatable, sent a second "
                       "apart."),
        QStringLiteral("NAME|RA|DEC"));
    const QCommandLineOption listOption(
        QStringLiteral("list"),
        QStringLiteral("File of NAME|RA|DEC lines sent in turn, over and over, to every client."),
        QStringLiteral("FILE"));
    const QCommandLineOption intervalOption(QStringLiteral("interval"),
                                            QStringLiteral("Seconds between list lines."),
                                            QStringLiteral("SECONDS"), QStringLiteral("10"));
    parser.addOptions({portOption, listenOption, sendOption, listOption, intervalOption});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        err << "Bad --port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    const QHostAddress address(parser.value(listenOption));
    if (address.isNull()) {
        err << "Bad --listen address: " << parser.value(listenOption) << Qt::endl;
        return 2;
    }
    const double interval = parser.value(intervalOption).toDouble(&ok);
    // Written so that NaN fails too; a timer holds at most INT_MAX milliseconds.
    if (!ok || !(interval > 0 && interval * 1000 <= std::numeric_limits<int>::max())) {
        err << "Bad --interval: " << parser.value(intervalOption) << Qt::endl;
        return 2;
    }

    tools::TelescopeSim sim(out);
    sim.setGreeting(MessagesFromLines(parser.values(sendOption)));

    QList<QByteArray> list;
    if (parser.isSet(listOption)) {
        QFile file(parser.value(listOption));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            err << "Cannot read " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        list = MessagesFromLines(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
        if (list.isEmpty()) {
            err << file.fileName() << " holds no NAME|RA|DEC line" << Qt::endl;
            return 2;
        }
    }

    if (const auto failure = sim.listen(address, quint16(port))) {
        err << failure->message << Qt::endl;
        return 1;
    }

    qsizetype nextInList = 0;
    QTimer listTimer;
    listTimer.setInterval(int(interval * 1000));
    QObject::connect(&listTimer, &QTimer::timeout, [&] {
        sim.broadcast(list[nextInList]);
        nextInList = (nextInList + 1) % list.size();
    });
    if (!list.isEmpty()) listTimer.start();

    // Standard input is read by hand, not through a buffered stream, so the notifier sees
    // every line as soon as it is typed.
    QByteArray typed;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            stdinNotifier.setEnabled(false);
            out << "Standard input closed; still serving" << Qt::endl;
            return;
        }
        typed.append(chunk, got);
        for (qsizetype end; (end = typed.indexOf('\n')) >= 0;) {
            const QString line = QString::fromLocal8Bit(typed.first(end));
            typed.remove(0, end + 1);
            if (const auto message = MessageFromLine(line)) sim.broadcast(*message);
        }
    });

    return app.exec();
}
