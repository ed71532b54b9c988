// Measures how often the program's main thread wakes up and how much processor time it takes,
// with its windows drawn on a virtual X server (Xvfb) and the focus in the exposure-time box:
//  1. idle, over 60 s (goal: at most 3 wake-ups a second);
//  2. during a 30 s exposure with its progress window, over the 30 s of the countdown (goal:
//     at most 4 a second).
// Processor time goal: at most 0.1 % of a core. A wake-up is a voluntary context switch of the
// main thread (/proc/PID/task/PID/status). Each figure is the median of the runs; each run
// starts the program afresh (simulated camera, no log-on window, its own home directory).
// Needs Xvfb and xdotool. Usage: bench_idle_wakeups [program, default: the one built here]
// [runs, default 3] [idle seconds, default 60]

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "XSession.h"

namespace {

struct Sample {
    qint64 wakes = 0;       // voluntary context switches so far
    double cpuSeconds = 0;  // time on the processor so far
    double wallSeconds = 0;
};

struct Rate {
    double wakesPerSecond = 0;
    double cpuPercent = 0;
};

Sample Read(qint64 pid, const QElapsedTimer& wall) {
    Sample sample;
    sample.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const QString task = QStringLiteral("/proc/%1/task/%1/").arg(pid);
    QFile status(task + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sample.wakes = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    // The time on the processor in nanoseconds where the kernel keeps it (schedstat); the
    // user and system times of stat come in whole clock ticks (10 ms), too coarse for a
    // thread that runs about a millisecond a second.
    QFile schedstat(task + QStringLiteral("schedstat"));
    if (schedstat.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 nanoseconds = schedstat.readAll().split(' ').value(0).toLongLong(&ok);
        if (ok) {
            sample.cpuSeconds = double(nanoseconds) / 1e9;
            return sample;
        }
    }
    QFile stat(task + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The fields after the command name, which is in parentheses and may hold blanks;
        // utime and stime are the 14th and 15th fields of the line.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            sample.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) /
                                double(sysconf(_SC_CLK_TCK));
    }
    return sample;
}

Rate Between(const Sample& from, const Sample& to) {
    const double seconds = to.wallSeconds - from.wallSeconds;
    return {double(to.wakes - from.wakes) / seconds,
            100.0 * (to.cpuSeconds - from.cpuSeconds) / seconds};
}

struct Run {
    Rate idle;
    Rate exposing;
};

// One run: the program started afresh, measured idle, then through an exposure.
std::optional<Run> MeasureOnce(const QString& program, double idleSeconds) {
    bench::XSession x;
    QProcess app;
    app.setProcessEnvironment(x.environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program,
              {QStringLiteral("--camera"), QStringLiteral("sim"), QStringLiteral("--skip-logon"),
               QStringLiteral("--image-root"), x.imageRoot()});
    std::optional<Run> result;
    if (app.waitForStarted(10000)) {
        const qint64 pid = app.processId();
        // Start-up: the camera's queries and its 3 s settling, then the window drawn.
        bench::Sleep(8);
        // The focus in the exposure-time box, as after start-up; the window is given the
        // input focus first, since there is no window manager to do it.
        x.Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), QStringLiteral("."), QStringLiteral("windowfocus")});
        bench::Sleep(2);
        QElapsedTimer wall;
        wall.start();
        Run run;
        const Sample idleStart = Read(pid, wall);
        bench::Sleep(idleSeconds);
        run.idle = Between(idleStart, Read(pid, wall));

        // 30 typed into the box, then Tab to Expose and Space to press it.
        x.Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("type"),
                   QStringLiteral("30")});
        x.Xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
        // The countdown begins 1.5 s after the click.
        bench::Sleep(2);
        const Sample exposureStart = Read(pid, wall);
        bench::Sleep(30);
        run.exposing = Between(exposureStart, Read(pid, wall));
        if (app.state() == QProcess::Running) result = run;
        app.terminate();
        if (!app.waitForFinished(5000)) app.kill();
        app.waitForFinished(5000);
    }
    return result;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const char* what, const std::vector<Rate>& rates, double goalWakes) {
    std::vector<double> wakes;
    std::vector<double> cpu;
    std::printf("%-9s wake-ups/s:", what);
    for (const Rate& rate : rates) {
        wakes.push_back(rate.wakesPerSecond);
        cpu.push_back(rate.cpuPercent);
        std::printf(" %.2f", rate.wakesPerSecond);
    }
    std::printf("  median %.2f (goal <= %.0f);  cpu %%:", Median(wakes), goalWakes);
    for (const double percent : cpu) std::printf(" %.3f", percent);
    std::printf("  median %.3f (goal <= 0.1)\n", Median(cpu));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TESSALY_PROGRAM);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double idleSeconds = argc > 3 ? std::atof(argv[3]) : 60.0;
    std::printf("program %s, %d runs\n", qPrintable(program), runs);
    std::vector<Rate> idle;
    std::vector<Rate> exposing;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = MeasureOnce(program, idleSeconds);
        if (!run) {
            std::fprintf(stderr, "run %d: the program did not start or did not last\n", i + 1);
            return 1;
        }
        idle.push_back(run->idle);
        exposing.push_back(run->exposing);
        std::fflush(stdout);
    }
    Print("idle", idle, 3);
    Print("exposing", exposing, 4);
    return 0;
}
