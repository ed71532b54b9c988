// Times the night's graph on first opening: a night directory of 1,000 saved frames (twenty
// distinct star fields, copied with their exposure times moved on), read and measured by the
// preview's worker until the graph is complete. While it reads, a 1 ms timer on the UI thread
// records the longest gap between its ticks: the most a save or an exposure could be held up.
// Then times one repaint of the full graph.
//
// bench_night [frames] [directory]   (default 1000, a temporary directory)

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "preview/NightGraph.h"
#include "preview/NightReader.h"
#include "preview/samples/SampleFits.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    namespace samples = preview::samples;
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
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

    preview::NightSeries series;
    preview::NightReader reader;
    QEventLoop loop;
    QObject::connect(&reader, &preview::NightReader::measured,
                     [&](int, const preview::FrameRecord& r) { series.add(r); });
    QObject::connect(&reader, &preview::NightReader::finished, &loop, &QEventLoop::quit);
    QElapsedTimer tick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, tick.restart()); });

    auto cpuMs = [] {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
               (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
    };
    const double cpuBefore = cpuMs();
    QElapsedTimer clock;
    clock.start();
    tick.start();
    ticker.start();
    reader.start(night);
    loop.exec();
    const qint64 built = clock.elapsed();
    const double cpu = cpuMs() - cpuBefore;
    ticker.stop();

    preview::NightGraph graph;
    graph.setSeries(&series);
    graph.resize(1000, 300);
    QElapsedTimer paint;
    paint.start();
    const QPixmap picture = graph.grab();
    const qint64 drawn = paint.elapsed();

    std::printf(
        "%d frames in %s: graph built in %lld ms (%zu points; %.0f ms of processor "
        "time, both threads), longest UI-thread gap %lld ms, one repaint %lld ms\n",
        count, qPrintable(night), built, series.frames().size(), cpu, longestGap, drawn);
    std::printf("goal 2 s: %s\n", built < 2000 ? "met" : "NOT met");
    return picture.isNull() ? 1 : 0;
}
