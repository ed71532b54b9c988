// Measures a light exposure over the simulated controller: the processor time used while the
// exposure waits (goal: under 1% of a core), and the time from an interrupt click to
// "Status: Ready" (goal: under 20 ms). Usage: bench_exposure [exposure seconds, default 30]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "CameraRig.h"

namespace {
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Rig : CameraRig {
    Rig() : CameraRig({}, &core::SystemClock()) {}
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString seconds = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("30");

    {
        Rig rig;
        rig.view.setExposureTimeText(seconds);
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuSeconds();
        rig.camera.Expose();
        const double cpu = CpuSeconds() - cpu0;
        const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        std::printf(
            "light exposure of %s s: wall %.2f s, cpu %.4f s, cpu per wall second %.5f "
            "(goal < 0.01)\n",
            qPrintable(seconds), wallSeconds, cpu, cpu / wallSeconds);
    }

    double worstMs = 0;
    double totalMs = 0;
    const int runs = 5;
    for (int i = 0; i < runs; ++i) {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("30"));
        QElapsedTimer sinceClick;
        QTimer::singleShot(1700, [&] {
            sinceClick.start();
            rig.camera.Interrupt();
        });
        rig.camera.Expose();
        const double ms = double(sinceClick.nsecsElapsed()) / 1e6;
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
    }
    std::printf(
        "interrupt to \"Status: Ready\": mean %.3f ms, worst %.3f ms over %d runs "
        "(goal < 20 ms)\n",
        totalMs / runs, worstMs, runs);
    return 0;
}
