// Times the night's graph on first and second opening: a night directory of saved frames (twenty
// distinct star fields, copied with their exposure times moved on), read and measured by the
// preview's workers until the graph is complete, the series kept on this (the UI) thread as
// the preview keeps it. The second opening is a new reader and a new series over the same
// files, which the program's cache of measures serves. While it reads, a 1 ms timer on the UI
// thread records the longest gap between its ticks: the most a save or an exposure could be
// held up. Then times one repaint of the full graph.
//
// bench_night [frames] [directory]   (default 5000, a temporary directory)

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <tuple>

#include "analysis/NightReader.h"
#include "preview/NightGraph.h"
#include "preview/samples/SampleFits.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    namespace samples = preview::samples;
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    QTemporaryDir temporary;
    const QString night = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    QDir().mkpath(night);

    // Twenty fields going in and out of focus, saved by the program's writer.
    std::vector<QByteArray> fields;
    for (int f = 0; f < 20; ++f) {
        std::vector<samples::Star> stars;
        for (int i = 0; i < 40 + f; ++i) {
            stars.push_back({double(10 + (i * 97) % 364), double(10 + (i * 223) % 556),
                             100.0 + 300.0 * (i % 9), 1.3 + 0.08 * std::abs(f - 10)});
        }
        const QString name = QStringLiteral("Seed_%1.fit").arg(f);
        if (auto e =
                samples::saveFrame(temporary.path(), name,
                                   samples::starField(samples::kWidth, samples::kHeight,
                                                      1000 + 10 * f, 10, stars, unsigned(f)))) {
            std::fprintf(stderr, "%s\n", qPrintable(e->message));
            return 1;
        }
        fields.push_back(samples::readFile(temporary.filePath(name)));
        QFile::remove(temporary.filePath(name));
    }
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = fields[std::size_t(i % 20)];
        const QTime t = QTime(20, 0).addSecs(30 * i);
        const QByteArray hms = t.toString(QStringLiteral("HH:mm:ss")).toLatin1();
        bytes.replace(QByteArray("21:30:05"), hms);  // UT and TIME-OBS
        if (auto e =
                samples::writeFile(night + QStringLiteral("/M42Or_%1.fit").arg(i + 1), bytes)) {
            std::fprintf(stderr, "%s\n", qPrintable(e->message));
            return 1;
        }
    }

    auto cpuMs = [] {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
               (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
    };
    struct Opening {
        qint64 ms = 0;
        double cpuMs = 0;
        qint64 longestGap = 0;
        int filesRead = 0;
    };
    // One opening of the graph: a reader and a series of its own, the records queued to this
    // thread (the series is never touched by the reading threads).
    auto open = [&](analysis::NightSeries& series) {
        analysis::NightReader reader;
        QEventLoop loop;
        QObject::connect(&reader, &analysis::NightReader::measured, &loop,
                         [&](int, const analysis::FrameRecord& r) { series.add(r); });
        QObject::connect(&reader, &analysis::NightReader::finished, &loop, &QEventLoop::quit);
        Opening result;
        QElapsedTimer tick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &loop,
                         [&] { result.longestGap = std::max(result.longestGap, tick.restart()); });
        const double cpuBefore = cpuMs();
        QElapsedTimer clock;
        clock.start();
        tick.start();
        ticker.start();
        reader.start(night);
        loop.exec();
        result.ms = clock.elapsed();
        result.cpuMs = cpuMs() - cpuBefore;
        result.filesRead = reader.filesRead();
        return result;
    };
    analysis::NightSeries first;
    const Opening cold = open(first);
    analysis::NightSeries series;
    const Opening warm = open(series);

    preview::NightGraph graph;
    graph.setSeries(&series);
    graph.resize(1000, 300);
    QElapsedTimer paint;
    paint.start();
    const QPixmap picture = graph.grab();
    const qint64 drawn = paint.elapsed();

    for (const auto& [name, o, points] :
         {std::tuple{"first opening", cold, first.frames().size()},
          std::tuple{"second opening", warm, series.frames().size()}}) {
        std::printf(
            "%s: %d frames in %s: graph built in %lld ms (%zu points, %d files read; %.0f ms of "
            "processor time, all threads), longest UI-thread gap %lld ms\n",
            name, count, qPrintable(night), o.ms, points, o.filesRead, o.cpuMs, o.longestGap);
    }
    std::printf("one repaint %lld ms\n", drawn);
    std::printf("goal 1 s on the second opening: %s\n", warm.ms < 1000 ? "met" : "NOT met");
    return picture.isNull() ? 1 : 0;
}
