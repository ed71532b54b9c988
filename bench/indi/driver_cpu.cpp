// Measures the processor time of the driver process (indi_tessaly_ccd, simulated camera) under
// indiserver on 127.0.0.1, a libindi client connected:
//  1. idle, connected, over 60 s;
//  2. during a 30 s light exposure, from 1 s after its Busy answer to 1 s before its time is
//     over (the camera's wait; the image is read later).
// Processor time is utime + stime of /proc/PID/stat (all threads, in clock ticks) over wall
// time, and, finer, the sum of the threads' run time in /proc/PID/task/*/schedstat; wake-ups
// are the threads' voluntary context switches per second. Goal: 0.1 % of a core or less. Each
// run starts a fresh server; each figure is the median of the runs.
// Usage: bench_indi_driver_cpu [runs, default 3] [idle seconds, default 60] [exposure seconds,
// default 30] [driver, default the one built here; e.g. indi_simulator_ccd for comparison]

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>

#include "IndiRig.h"
#include "IndiServer.h"

namespace {

struct Sample {
    double wallSeconds = 0;
    double tickSeconds = 0;  // utime + stime
    double runSeconds = 0;   // schedstat, nanosecond resolution
    qint64 wakes = 0;        // voluntary context switches of all threads
};

struct Rate {
    double tickPercent = 0;
    double runPercent = 0;
    double wakesPerSecond = 0;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Sample Read(qint64 pid) {
    Sample sample;
    sample.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name, which is in parentheses and may hold blanks; utime and
    // stime are the 14th and 15th fields of the line.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        sample.tickSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) /
                             double(sysconf(_SC_CLK_TCK));
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = tasks + u'/' + task + u'/';
        sample.runSeconds +=
            double(ReadAll(base + QStringLiteral("schedstat")).split(' ').value(0).toLongLong()) /
            1e9;
        for (const QByteArray& line : ReadAll(base + QStringLiteral("status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sample.wakes += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return sample;
}

Rate Between(const Sample& from, const Sample& to) {
    const double wall = to.wallSeconds - from.wallSeconds;
    return {100 * (to.tickSeconds - from.tickSeconds) / wall,
            100 * (to.runSeconds - from.runSeconds) / wall, double(to.wakes - from.wakes) / wall};
}

void Sleep(double seconds) {
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

struct Run {
    Rate idle;
    Rate exposing;
};

std::optional<Run> MeasureOnce(const QString& driver, double idleSeconds, double exposureSeconds) {
    IndiServer server{driver};
    if (!server.Start()) {
        std::fprintf(stderr, "indiserver did not start\n");
        return std::nullopt;
    }
    const bool ours = driver.endsWith(QStringLiteral("indi_tessaly_ccd"));
    const std::string device = ours ? "Star 1 CCD" : "CCD Simulator";
    bench::Client client;
    if (!client.Open(server.port(), device)) return std::nullopt;
    size_t from = client.Mark();
    if (ours && !client.SetText("CAMERA_BUS", "BACKEND", "sim")) return std::nullopt;
    client.SetSwitch("CONNECTION", "CONNECT");
    const auto connected = client.WaitState(from, "CONNECTION", {IPS_OK, IPS_ALERT}, 20);
    const qint64 pid = server.DriverPid();
    if (!connected || connected->state != IPS_OK || pid == 0) {
        std::fprintf(stderr, "%s did not connect: %s\n", device.c_str(),
                     client.Messages(0).c_str());
        return std::nullopt;
    }
    Sleep(2);

    Run run;
    const Sample idleStart = Read(pid);
    Sleep(idleSeconds);
    run.idle = Between(idleStart, Read(pid));

    from = client.Mark();
    client.RequestExposure(exposureSeconds);
    const auto busy = client.WaitState(from, "CCD_EXPOSURE", {IPS_BUSY, IPS_ALERT}, 10);
    if (!busy || busy->state != IPS_BUSY) {
        std::fprintf(stderr, "the exposure was not started: %s\n", client.Messages(0).c_str());
        return std::nullopt;
    }
    Sleep(1);
    const Sample exposureStart = Read(pid);
    Sleep(exposureSeconds - 2);
    run.exposing = Between(exposureStart, Read(pid));
    const auto done = client.WaitState(from, "CCD_EXPOSURE", {IPS_OK, IPS_ALERT}, 30);
    if (!done || done->state != IPS_OK) {
        std::fprintf(stderr, "the exposure did not end well: %s\n", client.Messages(0).c_str());
        return std::nullopt;
    }
    return run;
}

std::vector<double> Column(const std::vector<Rate>& rates, double Rate::*field) {
    std::vector<double> values;
    for (const Rate& rate : rates) values.push_back(rate.*field);
    return values;
}

void Print(const char* what, const std::vector<Rate>& rates) {
    std::printf("%-9s", what);
    for (const Rate& rate : rates)
        std::printf(" [%.4f%% %.4f%% %.2f/s]", rate.tickPercent, rate.runPercent,
                    rate.wakesPerSecond);
    std::printf(
        "\n          median: utime+stime %.4f %% of a core, run time %.4f %%, %.2f "
        "voluntary context switches/s (goal <= 0.1 %%)\n",
        bench::Median(Column(rates, &Rate::tickPercent)),
        bench::Median(Column(rates, &Rate::runPercent)),
        bench::Median(Column(rates, &Rate::wakesPerSecond)));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const double exposureSeconds = argc > 3 ? std::atof(argv[3]) : 30.0;
    const QString driver = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral(INDI_DRIVER);
    std::printf(
        "%s: %d runs, idle %.0f s, exposure %.0f s; each run [utime+stime, run time, "
        "wake-ups]\n",
        qPrintable(driver), runs, idleSeconds, exposureSeconds);
    std::fflush(stdout);
    std::vector<Rate> idle;
    std::vector<Rate> exposing;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = MeasureOnce(driver, idleSeconds, exposureSeconds);
        if (!run) return 1;
        idle.push_back(run->idle);
        exposing.push_back(run->exposing);
    }
    Print("idle", idle);
    Print("exposing", exposing);
    return 0;
}
