// The export of a night of 5,000 frames (tessaly-export's work): a night of biases, darks,
// flats and lights crossing midnight is written by the program's own writer, then exported
// once through the real file system, each copy flushed to the disk as the program's saves are.
// Prints the wall time, the rate and the longest wait between two progress reports.
//
//   bench_export_night [FRAMES] [ROOT]   (5000 frames under the system's temporary directory)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "NightFixture.h"
#include "export/NightExport.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    const int frames = arguments.size() > 1 ? arguments[1].toInt() : 5000;
    QTemporaryDir root(arguments.size() > 2 ? arguments[2] + QStringLiteral("/bench-XXXXXX")
                                            : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    if (!root.isValid() || frames < 1) {
        out << "usage: bench_export_night [FRAMES] [ROOT]\n";
        return 2;
    }

    // The night: a tenth each biases, darks and flats, the rest lights, one every 8 s from
    // 19:00 so that 5,000 frames run past midnight. One camera image per kind, made once.
    const QDate night(2026, 12, 13);
    QList<nightfixture::Frame> list;
    for (int i = 0; i < frames; ++i) {
        nightfixture::Frame f;
        const int kind = i * 10 / frames;  // 0 bias, 1 dark, 2 flat, 3.. lights
        f.object = kind == 0   ? QStringLiteral("Bias")
                   : kind == 1 ? QStringLiteral("Dark")
                   : kind == 2 ? QStringLiteral("Flat")
                               : QStringLiteral("M 42 Orion");
        f.exposureText = kind == 0 ? QStringLiteral("0") : QStringLiteral("5");
        const QDateTime start = QDateTime(night, QTime(19, 0)).addSecs(8 * qint64(i));
        f.exposureDate = f.saveDate = start.date();
        f.start = start.time();
        f.name = QStringLiteral("%1_%2.fit").arg(f.object.left(4)).arg(i + 1);
        f.seed = quint32(kind);
        list << f;
    }
    QElapsedTimer timer;
    timer.start();
    QHash<QString, QByteArray> images;
    const QString directory = root.path() + u'/' + files::NightDirectoryName(night);
    QDir().mkpath(directory);
    QStringList lines{files::StartLine(QDateTime(night, QTime(18, 59)))};
    for (const nightfixture::Frame& f : std::as_const(list)) {
        if (!images.contains(f.object)) images.insert(f.object, nightfixture::CameraImage(f));
        const QString line = nightfixture::SaveFrame(directory, f, images.value(f.object));
        if (line.isEmpty()) {
            out << "the night could not be written\n";
            return 1;
        }
        lines << line;
    }
    nightfixture::AppendLines(directory + u'/' + files::NightLogFileName(night), lines);
    out << "night of " << frames << " frames written in " << timer.elapsed() / 1000.0 << " s\n";

    exporting::ExportOptions options;
    options.nightDirectory = directory;
    options.outDirectory = root.path() + QStringLiteral("/out");
    options.zone.offsetSeconds = 3600;
    qint64 last = 0, longestGap = 0;
    timer.restart();
    const exporting::ExportReport report =
        exporting::ExportNight(options, files::SystemFileSystem(), [&](int, int, const QString&) {
            const qint64 now = timer.nsecsElapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
        });
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int written = report.Count(exporting::FileOutcome::Result::Written);
    out << written << " of " << frames << " frames exported in " << seconds << " s ("
        << written / seconds << " frames/s); longest wait between progress reports "
        << longestGap / 1e6 << " ms\n";
    return written == frames ? 0 : 1;
}
