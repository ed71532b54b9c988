// Measures the processor time a responsive wait uses: CPU seconds per wall second of a
// 10-second wait (goal: below 0.01). Usage: bench_wait_cpu [seconds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>

#include "core/Wait.h"

namespace {
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    core::Lifetime lifetime;
    core::Waiter waiter(core::SystemClock(), lifetime);
    QElapsedTimer wall;
    const double cpuBefore = CpuSeconds();
    wall.start();
    waiter.WaitSeconds(seconds);
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf(
        "responsive wait of %.1f s: wall %.3f s, cpu %.4f s, cpu per wall second %.5f "
        "(goal < 0.01)\n",
        seconds, wallSeconds, cpu, cpu / wallSeconds);
    return 0;
}
