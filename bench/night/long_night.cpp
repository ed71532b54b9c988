// Measures a long night under load. Three programs run at once, each on its own simulated camera
// with the quick time scale (the camera's waits a hundredth of the real ones):
//  - the window program, tessaly itself as the operator runs it, on a virtual X server (Xvfb):
//    its command line has no way to start a series, so xdotool works it with the pointer and the
//    keys as an operator would: the Preview button, then the count typed into the series box,
//    then Start. An automated series of `frames` 1-second lights, each saved and shown in the
//    open image preview;
//  - the INDI driver under indiserver, with a libindi client that reads the exposure's state
//    every 100 ms and takes one short light after another;
//  - the Alpaca device, with an HTTP client that asks camerastate, ccdtemperature and imageready
//    every 100 ms and takes one short light after another.
// Everything runs on 127.0.0.1 and local sockets (Xvfb without TCP, Alpaca discovery off), each
// program with a home of its own in a temporary directory.
//
// Prints PASS/FAIL lines for: every frame saved once and whole, logged once, each client given
// every image it asked for and each image whole; and, every `kSampleEvery` frames, the resident
// memory (VmRSS) and open files of the three programs, with their change from frame 50 to the
// end (PASS while it stays under 2 MB and no file).
// Usage: bench_long_night [frames, default 1000] [client exposure seconds, default 1]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <thread>
#include <vector>

#include "AlpacaPoller.h"
#include "IndiPoller.h"
#include "IndiServer.h"
#include "NightLogReader.h"
#include "ProcessFigures.h"
#include "VirtualDisplay.h"

namespace {

using namespace std::chrono_literals;
using bench::ProcessFigures;

constexpr int kSampleEvery = 50;
constexpr auto kPollPeriod = 100ms;
constexpr double kStallSeconds = 120;  // no new frame for this long: the series has stopped
constexpr qint64 kGrowthLimitKb = 2048;

// The controls' middles from the main window's top-left corner: each frame's place plus the
// control's place in it (ui/frmMain.cpp).
const QPoint kPreviewButton{340 + 216 + 40, 16 + 272 + 12};
const QPoint kNumExp{24 + 164 + 14, 348 + 32 + 13};
const QPoint kStartAuto{24 + 596 + 50, 348 + 88 + 18};

struct Sample {
    int frame = 0;
    double seconds = 0;
    ProcessFigures window, driver, device;
    int indiImages = 0, alpacaImages = 0;  // images the clients had received by then
};

void Pump(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void Result(bool pass, const QString& text) {
    std::printf("%s %s\n", pass ? "PASS" : "FAIL", qPrintable(text));
    std::fflush(stdout);
}

// A home of its own for a program: HOME, its configuration, data and runtime directories.
QProcessEnvironment Home(const QString& path, QProcessEnvironment env) {
    for (const char* sub : {"config", "data", "runtime"})
        QDir(path).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(path + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), path);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path + QStringLiteral("/runtime"));
    return env;
}

// Starts tessaly-alpaca; its port, or 0 when it did not start.
quint16 StartAlpaca(QProcess& program, const QString& home) {
    program.setProcessEnvironment(Home(home, QProcessEnvironment::systemEnvironment()));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(TESSALY_ALPACA), {"--camera", "sim:quick", "--listen", "127.0.0.1",
                                                   "--port", "0", "--discovery-port", "0"});
    while (!program.canReadLine() && program.waitForReadyRead(20000)) {
    }
    const QString line = QString::fromUtf8(program.readLine());
    const auto where = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:([0-9]+)")).match(line);
    if (!where.hasMatch()) {
        std::fprintf(stderr, "tessaly-alpaca did not start: %s%s\n", qPrintable(line),
                     program.readAllStandardError().constData());
        return 0;
    }
    return quint16(where.captured(1).toUInt());
}

QString Figures(const ProcessFigures& f) {
    return QStringLiteral("%1 %2").arg(double(f.rssKb) / 1024, 9, 'f', 2).arg(f.fds, 4);
}

void PrintTable(const std::vector<Sample>& samples) {
    std::printf("\n%6s %8s | %-14s | %-14s | %-14s | %s\n", "frame", "seconds", "window program",
                "INDI driver", "Alpaca device", "images so far");
    std::printf("%6s %8s | %9s %4s | %9s %4s | %9s %4s | %6s %6s\n", "", "", "RSS MB", "fds",
                "RSS MB", "fds", "RSS MB", "fds", "INDI", "Alpaca");
    for (const Sample& s : samples)
        std::printf("%6d %8.1f | %s | %s | %s | %6d %6d\n", s.frame, s.seconds,
                    qPrintable(Figures(s.window)), qPrintable(Figures(s.driver)),
                    qPrintable(Figures(s.device)), s.indiImages, s.alpacaImages);
}

// The change of one program's figures from the first sample at or after frame 50 to the last.
void PrintGrowth(const char* name, const Sample& from, const Sample& to,
                 ProcessFigures Sample::*program) {
    const ProcessFigures& a = from.*program;
    const ProcessFigures& b = to.*program;
    const qint64 rss = b.rssKb - a.rssKb;
    const int fds = b.fds - a.fds;
    const bool flat = a.rssKb > 0 && b.rssKb > 0 && rss < kGrowthLimitKb && fds <= 0;
    Result(flat, QStringLiteral("%1: from frame %2 to %3, RSS %4%5 kB (%6 -> %7 kB), open files "
                                "%8%9 (%10 -> %11); limit: under 2048 kB and no file")
                     .arg(QString::fromLatin1(name))
                     .arg(from.frame)
                     .arg(to.frame)
                     .arg(rss >= 0 ? "+" : "")
                     .arg(rss)
                     .arg(a.rssKb)
                     .arg(b.rssKb)
                     .arg(fds >= 0 ? "+" : "")
                     .arg(fds)
                     .arg(a.fds)
                     .arg(b.fds));
}

QString States(const std::map<IPState, int>& seen) {
    QStringList parts;
    for (const auto& [state, count] : seen)
        parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(pstateStr(state))).arg(count);
    return parts.join(QStringLiteral(", "));
}

QString States(const std::map<int, int>& seen) {
    static const char* const names[] = {"Idle",    "Waiting",  "Exposing",
                                        "Reading", "Download", "Error"};
    QStringList parts;
    for (const auto& [state, count] : seen)
        parts << QStringLiteral("%1 %2")
                     .arg(state >= 0 && state < 6 ? QString::fromLatin1(names[state])
                                                  : QStringLiteral("(failed)"))
                     .arg(count);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const double clientSeconds = argc > 2 ? std::atof(argv[2]) : 1.0;

    // The programs' homes and the telescope computer the window program connects to (a server
    // on 127.0.0.1 that takes the link and sends no target).
    QTemporaryDir disk;
    QTcpServer telescope;
    if (!disk.isValid() || !telescope.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "no temporary directory or no port on 127.0.0.1\n");
        return 1;
    }
    QObject::connect(&telescope, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* link = telescope.nextPendingConnection())
            QObject::connect(link, &QTcpSocket::disconnected, link, &QObject::deleteLater);
    });
    const QString windowHome = disk.filePath(QStringLiteral("window"));
    const QString imageRoot = windowHome + QStringLiteral("/CCDImages");
    QDir().mkpath(imageRoot);

    bench::VirtualDisplay display(1920, 1080);
    if (!display.ready()) {
        std::fprintf(stderr, "Xvfb or xdotool did not start\n");
        return 1;
    }
    QProcess window;
    window.setProcessEnvironment(
        display.Environment(Home(windowHome, QProcessEnvironment::systemEnvironment())));
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QStringLiteral(TESSALY_PROGRAM),
                 {"--camera", "sim:quick", "--skip-logon", "--telescope", "127.0.0.1",
                  "--telescope-port", QString::number(telescope.serverPort()), "--image-root",
                  imageRoot, "--data-dir", windowHome + QStringLiteral("/data")});
    const auto main = display.WaitFor(QStringLiteral("Tessaly"), 30);
    bench::NightLogReader log(imageRoot);
    QElapsedTimer waited;
    waited.start();
    while (!log.started() && waited.elapsed() < 30000) {
        Pump(100ms);
        log.Read();
    }
    if (!main || !log.started()) {
        std::fprintf(stderr, "the window program did not start its night: %s\n",
                     qPrintable(display.Titles().join(QStringLiteral(", "))));
        return 1;
    }
    const QPoint corner = main->geometry.topLeft();

    IndiServer indiserver{QStringLiteral(INDI_DRIVER)};
    if (!indiserver.Start()) {
        std::fprintf(stderr, "indiserver did not start\n");
        return 1;
    }
    bench::IndiPoller indi("Star 1 CCD");
    if (const auto problem = indi.Open(indiserver.port(), QStringLiteral("sim:quick"))) {
        std::fprintf(stderr, "INDI: %s\n", qPrintable(*problem));
        return 1;
    }
    QProcess alpacaProgram;
    const quint16 alpacaPort = StartAlpaca(alpacaProgram, disk.filePath(QStringLiteral("alpaca")));
    if (alpacaPort == 0) return 1;
    bench::AlpacaPoller alpaca(alpacaPort);
    if (const auto problem = alpaca.Connect()) {
        std::fprintf(stderr, "Alpaca: %s\n", qPrintable(*problem));
        return 1;
    }
    const qint64 windowPid = window.processId();
    const qint64 driverPid = indiserver.DriverPid();
    const qint64 devicePid = alpacaProgram.processId();

    // The preview opens beside the main window, where nothing covers it.
    display.Click(corner + kPreviewButton);
    const auto preview = display.WaitFor(QStringLiteral("Image Preview"), 20);
    if (!preview) {
        std::fprintf(stderr, "the image preview did not open: %s\n",
                     qPrintable(display.Titles().join(QStringLiteral(", "))));
        return 1;
    }
    display.Move(*preview, corner + QPoint(main->geometry.width() + 8, 0));

    std::printf(
        "bench_long_night: %d frames; the window program is the real tessaly process (pid %lld) "
        "on Xvfb %s, worked with xdotool; INDI driver pid %lld under indiserver; Alpaca device "
        "pid %lld on 127.0.0.1:%u; each client polls every %lld ms and takes %.2f s lights "
        "(quick time scale)\n",
        frames, windowPid, qPrintable(display.name()), driverPid, devicePid, alpacaPort,
        static_cast<long long>(kPollPeriod.count()), clientSeconds);
    std::fflush(stdout);

    std::atomic<bool> stop{false};
    std::thread indiThread([&] { indi.Run(stop, clientSeconds, kPollPeriod); });
    std::thread alpacaThread([&] { alpaca.Run(stop, clientSeconds, kPollPeriod); });

    QElapsedTimer night;
    night.start();
    std::vector<Sample> samples;
    const auto sample = [&](int frame) {
        samples.push_back({.frame = frame,
                           .seconds = double(night.elapsed()) / 1000,
                           .window = bench::ReadProcessFigures(windowPid),
                           .driver = bench::ReadProcessFigures(driverPid),
                           .device = bench::ReadProcessFigures(devicePid),
                           .indiImages = indi.tally().images,
                           .alpacaImages = alpaca.tally().images});
    };
    sample(0);

    // The operator's series: the count typed over the box's text, then Start.
    display.Click(corner + kNumExp);
    display.Key(QStringLiteral("ctrl+a"));
    display.Type(QString::number(frames));
    display.Click(corner + kStartAuto);

    bool previewOpen = true;
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    int seen = 0;
    while (sinceFrame.elapsed() < qint64(kStallSeconds * 1000)) {
        Pump(kPollPeriod);
        log.Read();
        const int now = int(log.saved().size());
        if (now != seen) sinceFrame.restart();
        for (int mark = (seen / kSampleEvery + 1) * kSampleEvery; mark <= now;
             mark += kSampleEvery) {
            sample(now);
            previewOpen = previewOpen && display.Find(QStringLiteral("Image Preview"));
            std::printf("frame %d at %.0f s\n", now, samples.back().seconds);
            std::fflush(stdout);
        }
        seen = now;
        if (seen >= frames && sinceFrame.elapsed() > 5000) break;  // a frame more would be seen
    }
    // The end of the series is a row of its own when it falls between two marks.
    if (samples.back().frame != seen) sample(seen);
    const double seriesSeconds = double(night.elapsed()) / 1000;
    const QStringList standing = display.Titles();
    stop = true;
    indiThread.join();
    alpacaThread.join();
    log.Read();

    std::printf("\nseries: %d frames logged in %.0f s (%.2f frames/s)\n", int(log.saved().size()),
                seriesSeconds, double(log.saved().size()) / seriesSeconds);
    if (int(log.saved().size()) < frames)
        std::printf("the series stopped early; windows on the screen: %s\n",
                    qPrintable(standing.join(QStringLiteral(", "))));
    for (const QString& line : log.otherLines()) std::printf("night log: %s\n", qPrintable(line));

    const bench::NightLogReader::Check files = log.CheckFiles(frames);
    Result(files.problems.isEmpty(),
           QStringLiteral("saved: %1 files in the night directory, names %2 to %3 each once and "
                          "whole%4")
               .arg(files.count)
               .arg(files.first, files.last,
                    files.problems.isEmpty() ? QString()
                                             : QStringLiteral(": ") + files.problems.join("; ")));
    const bench::NightLogReader::Check logged = log.CheckLog(frames);
    Result(logged.problems.isEmpty(),
           QStringLiteral("logged: %1 save lines, each file once%2")
               .arg(logged.count)
               .arg(logged.problems.isEmpty() ? QString()
                                              : QStringLiteral(": ") + logged.problems.join("; ")));
    Result(previewOpen && window.state() == QProcess::Running,
           QStringLiteral("the window program ran throughout with the preview open"));

    const bench::IndiPoller::Tally i = indi.tally();
    std::printf("INDI: %d polls (%s)\n", i.polls, qPrintable(States(i.seen)));
    Result(
        i.asked > 0 && i.images == i.asked && i.whole == i.asked && i.refused == 0 && i.lost == 0,
        QStringLiteral("INDI client: %1 images asked, %2 received, %3 whole FITS of %4 bytes; "
                       "%5 refused, %6 lost%7")
            .arg(i.asked)
            .arg(i.images)
            .arg(i.whole)
            .arg(i.bytes)
            .arg(i.refused)
            .arg(i.lost)
            .arg(i.firstProblem.isEmpty() ? QString() : QStringLiteral("; ") + i.firstProblem));

    const bench::AlpacaPoller::Tally a = alpaca.tally();
    std::printf(
        "Alpaca: %d polls of three members, %d failed (camerastate: %s; last "
        "ccdtemperature %.1f C); %d starts refused while the camera was busy\n",
        a.polls, a.pollErrors, qPrintable(States(a.states)), a.celsius.value_or(0.0 / 0.0), a.busy);
    Result(a.asked > 0 && a.images == a.asked && a.whole == a.asked && a.refused == 0 &&
               a.lost == 0 && a.staleReady == 0 && a.pollErrors == 0,
           QStringLiteral("Alpaca client: %1 images asked, %2 received, %3 whole ImageBytes of "
                          "%4 bytes; %5 refused, %6 lost, %7 stale imageready%8")
               .arg(a.asked)
               .arg(a.images)
               .arg(a.whole)
               .arg(a.bytes)
               .arg(a.refused)
               .arg(a.lost)
               .arg(a.staleReady)
               .arg(a.firstProblem.isEmpty() ? QString() : QStringLiteral("; ") + a.firstProblem));

    PrintTable(samples);
    const auto from = std::find_if(samples.begin(), samples.end(),
                                   [](const Sample& s) { return s.frame >= kSampleEvery; });
    if (from != samples.end() && from != samples.end() - 1) {
        std::printf("\nchange from frame %d to the end (frame %d):\n", from->frame,
                    samples.back().frame);
        PrintGrowth("window program (tessaly)", *from, samples.back(), &Sample::window);
        PrintGrowth("INDI driver (indi_tessaly_ccd)", *from, samples.back(), &Sample::driver);
        PrintGrowth("Alpaca device (tessaly-alpaca)", *from, samples.back(), &Sample::device);
    } else {
        Result(false, QStringLiteral("too few samples to measure a change"));
    }

    window.terminate();
    window.waitForFinished(10000);
    alpacaProgram.terminate();
    alpacaProgram.waitForFinished(10000);
    return 0;
}
