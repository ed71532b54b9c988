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
// Every connection goes to 127.0.0.1 or a local socket (Xvfb without TCP, Alpaca discovery
// off, the telescope link to a server here); each program has a home of its own in a temporary
// directory.
//
// Prints PASS/FAIL lines for: every frame saved once and whole, logged once, each client given
// every image it asked for and each image whole; and, every `kSampleEvery` frames, the resident
// memory (VmRSS) and open files of the three programs (the highest of ten readings over a
// second), with their change from frame 50 to the end (PASS while it stays under 2 MB and no
// file).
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
#include <algorithm>
#include <cstdio>
#include <iterator>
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

// One program at one mark: the highest resident memory and the fewest and most open files over
// the mark's readings.
struct Reading {
    qint64 rssKb = -1;
    int fds = -1;
    int mostFds = -1;
    bool gone = true;  // the process could not be read at some reading
};

struct Sample {
    int frame = 0;
    double seconds = 0;
    Reading window, driver, device;
    int indiImages = 0, alpacaImages = 0;  // images the clients had received by then
};

// A program's readings over a second at one mark, taken together.
void Add(Reading& into, const ProcessFigures& now, bool first) {
    if (first) into = {.rssKb = now.rssKb, .fds = now.fds, .mostFds = now.fds, .gone = false};
    into.gone = into.gone || now.rssKb < 0 || now.fds < 0;
    into.rssKb = std::max(into.rssKb, now.rssKb);
    into.fds = std::min(into.fds, now.fds);
    into.mostFds = std::max(into.mostFds, now.fds);
}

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

QString Figures(const Reading& f) {
    return QStringLiteral("%1 %2").arg(double(f.rssKb) / 1024, 9, 'f', 2).arg(f.fds, 4);
}

void PrintTable(const std::vector<Sample>& samples) {
    std::printf(
        "\nat each mark, over ten readings in a second: the highest RSS, the fewest open "
        "files\n");
    std::printf("%6s %8s | %-14s | %-14s | %-14s | %s\n", "frame", "seconds", "window program",
                "INDI driver", "Alpaca device", "images so far");
    std::printf("%6s %8s | %9s %4s | %9s %4s | %9s %4s | %6s %6s\n", "", "", "RSS MiB", "fds",
                "RSS MiB", "fds", "RSS MiB", "fds", "INDI", "Alpaca");
    for (const Sample& s : samples)
        std::printf("%6d %8.1f | %s | %s | %s | %6d %6d\n", s.frame, s.seconds,
                    qPrintable(Figures(s.window)), qPrintable(Figures(s.driver)),
                    qPrintable(Figures(s.device)), s.indiImages, s.alpacaImages);
}

// One program's figures over the marks from frame 50 (`marks`, in order) on: the change from the
// first mark to the last, the range between, and the change of the level, the highest of the
// second half of the marks against the highest of the first half. The window program's memory
// moves between two levels some 2 MB apart over minutes (the allocator keeps or returns the top
// of its heap as images come and go), so the first and the last mark alone may compare a low
// with a high; growth that stays raises the upper level, which the limit applies to.
void PrintGrowth(const char* name, const std::vector<Sample>& marks, Reading Sample::*program) {
    const Reading& a = marks.front().*program;
    const Reading& b = marks.back().*program;
    qint64 low = a.rssKb, high = a.rssKb, firstHalf = 0, secondHalf = 0;
    int steadyFds = a.fds, mostFds = a.mostFds;
    bool gone = false;
    for (size_t i = 0; i < marks.size(); ++i) {
        const Reading& f = marks[i].*program;
        gone = gone || f.gone;
        low = std::min(low, f.rssKb);
        high = std::max(high, f.rssKb);
        qint64& half = 2 * i < marks.size() ? firstHalf : secondHalf;
        half = std::max(half, f.rssKb);
        steadyFds = std::max(steadyFds, f.fds);
        mostFds = std::max(mostFds, f.mostFds);
    }
    const auto signedKb = [](qint64 kb) {
        return (kb >= 0 ? QStringLiteral("+") : QString()) + QString::number(kb);
    };
    std::printf(
        "%s: frame %d -> %d: RSS %s kB (%lld -> %lld kB, between %lld and %lld kB); "
        "open files %d -> %d, at most %d at a mark, %d at the busiest reading\n",
        name, marks.front().frame, marks.back().frame, qPrintable(signedKb(b.rssKb - a.rssKb)),
        a.rssKb, b.rssKb, low, high, a.fds, b.fds, steadyFds, mostFds);
    const qint64 growth = secondHalf - firstHalf;
    Result(!gone && growth < kGrowthLimitKb && steadyFds <= a.fds,
           QStringLiteral("%1: RSS level (highest mark of the second half against the first "
                          "half) %2 kB, limit under 2048 kB; open files never above frame %3's "
                          "%4")
               .arg(QString::fromLatin1(name), signedKb(growth))
               .arg(marks.front().frame)
               .arg(a.fds));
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
    // Ten readings over a second (two frames) at each mark: a mark lands anywhere in a frame's
    // work, and the window program holds some 2 MB and a file more while it saves and draws a
    // frame, so a single reading swings with the moment. The highest memory and the fewest open
    // files over the second do not; growth that stays raises both.
    const auto sample = [&](int frame) {
        Sample mark;
        mark.frame = frame;
        mark.seconds = double(night.elapsed()) / 1000;
        for (int reading = 0; reading < 10; ++reading) {
            if (reading > 0) Pump(100ms);
            Add(mark.window, bench::ReadProcessFigures(windowPid), reading == 0);
            Add(mark.driver, bench::ReadProcessFigures(driverPid), reading == 0);
            Add(mark.device, bench::ReadProcessFigures(devicePid), reading == 0);
        }
        mark.indiImages = indi.tally().images;
        mark.alpacaImages = alpaca.tally().images;
        samples.push_back(mark);
    };
    sample(0);

    // The operator's series: the count typed over the box's text, then Start.
    display.Click(corner + kNumExp);
    display.Key(QStringLiteral("ctrl+a"));
    display.Type(QString::number(frames));
    display.Click(corner + kStartAuto);

    QStringList previewMissing;  // the marks at which the preview could not be found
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
            // A search can fail while another window (the progress window) comes or goes;
            // the preview counts as gone only when it stays out of sight for two seconds.
            if (!display.WaitFor(QStringLiteral("Image Preview"), 2))
                previewMissing << QString::number(now);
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
    Result(window.state() == QProcess::Running,
           QStringLiteral("the window program ran throughout (still running at the end)"));
    Result(previewMissing.isEmpty(),
           QStringLiteral("the image preview stood open at every mark%1")
               .arg(previewMissing.isEmpty()
                        ? QString()
                        : QStringLiteral(": not found at frames ") + previewMissing.join(", ")));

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
    std::vector<Sample> marks;
    std::copy_if(samples.begin(), samples.end(), std::back_inserter(marks),
                 [](const Sample& s) { return s.frame >= kSampleEvery; });
    if (marks.size() >= 2) {
        std::printf("\nchange from frame %d to the end (frame %d):\n", marks.front().frame,
                    marks.back().frame);
        PrintGrowth("window program (tessaly)", marks, &Sample::window);
        PrintGrowth("INDI driver (indi_tessaly_ccd)", marks, &Sample::driver);
        PrintGrowth("Alpaca device (tessaly-alpaca)", marks, &Sample::device);
    } else {
        Result(false, QStringLiteral("too few samples to measure a change"));
    }

    window.terminate();
    window.waitForFinished(10000);
    alpacaProgram.terminate();
    alpacaProgram.waitForFinished(10000);
    return 0;
}
