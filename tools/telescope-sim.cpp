// telescope-sim: plays the telescope control computer on a local port, sending position
// messages to every program that connects. Messages come from --send options (sent on each
// connection), from "NAME|RA|DEC" lines typed on standard input (sent to every client), and
// from a list file sent one line at a time on a timer, or as a stream of so many messages a
// second (--rate).

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "telescope/PositionMessage.h"
#include "tools/TelescopeSim.h"

namespace {

// Fast enough to flood any link; slow enough that a tick's burst stays small.
constexpr double kMaxRate = 1'000'000;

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
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the telescope control computer: sends 42-character position messages "
                       "(name 20, RA 10, DEC 12) to every program that connects.\n"
                       "Type NAME|RA|DEC lines on standard input to send them to every client."));
    parser.addHelpOption();
    parser.addVersionOption();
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
    const QCommandLineOption rateOption(
        QStringLiteral("rate"),
        QStringLiteral("Send the list as a stream of N messages a second, cycling through it, "
                       "instead of one line per interval. Counts are logged once a second."),
        QStringLiteral("N"));
    parser.addOptions(
        {portOption, listenOption, sendOption, listOption, intervalOption, rateOption});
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

    double rate = 0;
    if (parser.isSet(rateOption)) {
        rate = parser.value(rateOption).toDouble(&ok);
        if (!ok || !(rate >= 1 && rate <= kMaxRate)) {
            err << "Bad --rate: " << parser.value(rateOption) << " (1 to " << kMaxRate
                << " messages a second)" << Qt::endl;
            return 2;
        }
        if (!parser.isSet(listOption)) {
            err << "--rate needs --list FILE" << Qt::endl;
            return 2;
        }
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

    // The stream: each tick sends what is due by the clock since the start, so the rate holds
    // on average whatever the timer's resolution; a stall is not made up in one burst.
    QElapsedTimer streaming;
    qint64 streamed = 0;
    qint64 sentThisSecond = 0;
    QTimer streamTimer;
    streamTimer.setTimerType(Qt::PreciseTimer);
    // Clamped before the conversion: without --rate the rate is 0 and its period infinite.
    const double periodMs = rate > 0 ? 1000.0 / rate : 1000.0;
    streamTimer.setInterval(int(std::clamp(periodMs, 1.0, 1000.0)));
    QObject::connect(&streamTimer, &QTimer::timeout, [&] {
        const auto due = qint64(std::floor(double(streaming.nsecsElapsed()) / 1e9 * rate));
        const qint64 burst = std::max<qint64>(1, qint64(rate / 10));
        if (due - streamed > burst) streamed = due - burst;
        for (; streamed < due; ++streamed) {
            sentThisSecond += sim.broadcast(list[nextInList]);
            nextInList = (nextInList + 1) % list.size();
        }
    });
    QTimer streamReport;
    streamReport.setInterval(1000);
    QObject::connect(&streamReport, &QTimer::timeout, [&] {
        out << "Sent " << sentThisSecond << " messages in the last second" << Qt::endl;
        sentThisSecond = 0;
    });

    if (!list.isEmpty() && rate > 0) {
        sim.setLogEachMessage(false);
        streaming.start();
        streamTimer.start();
        streamReport.start();
    } else if (!list.isEmpty()) {
        listTimer.start();
    }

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
