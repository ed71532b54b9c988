// Measures one whole image save (camera read over a stand-in bus, the two name searches, the
// durable write, the log line) in an empty night directory against one that already holds
// 10,000 frames of the same target, alternating, and prints the medians of processor time and
// of elapsed time and their ratios (goal: the crowded save within 1.5 times the empty one).
// Usage: bench_save_crowded [directory on the disk to measure] [rounds] [frames]
// The default directory is made under the current one (not /tmp, which may live in memory).
// The crowd's files are empty: the search looks at names only.

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "StoreRig.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ProcessorMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Sample {
    double processorMs;
    double elapsedMs;
};

Sample TimedSave(StoreRig& rig) {
    // Each save starts with nothing of the other's left to flush.
    ::sync();
    QElapsedTimer timer;
    const double cpu = ProcessorMs();
    timer.start();
    if (rig.save.SaveImage()) {
        std::fputs("a save failed\n", stderr);
        std::exit(1);
    }
    return {ProcessorMs() - cpu, double(timer.nsecsElapsed()) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const int frames = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10000;
    QTemporaryDir emptyBase(base + QStringLiteral("/bench_empty_XXXXXX"));
    QTemporaryDir crowdedBase(base + QStringLiteral("/bench_crowded_XXXXXX"));
    if (!emptyBase.isValid() || !crowdedBase.isValid()) {
        std::fprintf(stderr, "cannot make directories under %s\n", qPrintable(base));
        return 1;
    }

    StoreRig empty(emptyBase.path());
    StoreRig crowded(crowdedBase.path());
    empty.StartUp();
    crowded.StartUp();
    for (int n = 1; n <= frames; ++n) crowded.touch(QStringLiteral("Test_%1.fit").arg(n));
    crowded.store.NextFreeFileName();
    std::printf("crowded directory: next name %s\n", qPrintable(crowded.view.txtFilename));

    std::vector<double> emptyCpu, emptyWall, crowdedCpu, crowdedWall;
    TimedSave(empty);  // warm-up, not counted
    QFile::remove(empty.inNight(QStringLiteral("Test_1.fit")));
    TimedSave(crowded);
    for (int round = 0; round < rounds; ++round) {
        const Sample e = TimedSave(empty);
        // Emptied again outside the timing, so every save meets an empty directory.
        QFile::remove(empty.inNight(QStringLiteral("Test_1.fit")));
        const Sample c = TimedSave(crowded);
        emptyCpu.push_back(e.processorMs);
        emptyWall.push_back(e.elapsedMs);
        crowdedCpu.push_back(c.processorMs);
        crowdedWall.push_back(c.elapsedMs);
    }
    const double ec = Median(emptyCpu), ew = Median(emptyWall);
    const double cc = Median(crowdedCpu), cw = Median(crowdedWall);
    std::printf("%d rounds; %d frames of the target in the crowded directory\n", rounds, frames);
    std::printf("empty directory:   processor %.3f ms, elapsed %.3f ms (medians)\n", ec, ew);
    std::printf("crowded directory: processor %.3f ms, elapsed %.3f ms (medians)\n", cc, cw);
    std::printf("ratio crowded/empty: processor %.2f, elapsed %.2f (goal: at most 1.5)\n", cc / ec,
                cw / ew);
    return 0;
}
