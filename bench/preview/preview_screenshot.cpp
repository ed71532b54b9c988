// Writes two pictures for the README: the preview window on a saved star field with its star
// measures and the stars marked, and the night's graph of a synthetic night of frames (focus
// drifting and corrected, thin cloud passing, the sky brightening at moonrise, the chip's
// temperature steady). Run with QT_QPA_PLATFORM=offscreen:
//   preview_screenshot docs/preview-stars.png docs/preview-night.png

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <random>

#include "preview/ImagePreview.h"
#include "preview/NightGraph.h"
#include "preview/samples/SampleFits.h"

namespace {

namespace samples = preview::samples;

// The sky of frame i of n: stars blurred by focus drift, dimmed by cloud, sky brighter after
// moonrise.
std::vector<std::int16_t> nightFrame(int i, int n, const std::vector<samples::Star>& field) {
    const double hours = 8.0 * i / n;
    const double focus = 1.3 + 0.25 * std::fmod(hours, 3.0);  // refocused every three hours
    const double cloud = 1 - 0.8 * std::exp(-std::pow((hours - 4.5) / 0.4, 2));
    const double sky = 900 + (hours > 5.5 ? 700 * (hours - 5.5) : 0);
    std::vector<samples::Star> stars;
    for (const samples::Star& s : field) stars.push_back({s.x, s.y, s.peak * cloud, focus});
    return samples::starField(samples::kWidth, samples::kHeight, sky, 10 + sky / 200, stars,
                              unsigned(i + 1));
}

bool waitFor(QSignalSpy& spy) {
    return spy.count() > 0 || spy.wait(60000);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: preview_screenshot <stars.png> <night.png>\n");
        return 2;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(8, samples::kWidth - 8);
    std::uniform_real_distribution<double> down(8, samples::kHeight - 8);
    std::exponential_distribution<double> brightness(1.0 / 500);
    std::vector<samples::Star> field;
    for (int i = 0; i < 90; ++i)
        field.push_back({across(random), down(random), 80 + brightness(random), 1.6});
    field.push_back({190, 300, 30500, 2.2});

    QTemporaryDir dir;
    // Named like a night directory, since the window shows the path.
    const QString night = dir.filePath("20261212-18inch");
    QDir().mkpath(night);
    constexpr int kFrames = 64;
    QString last;
    for (int i = 0; i < kFrames; ++i) {
        files::FitsHeaderValues v = samples::frameHeader();
        v.saveDate = QDate(2026, 12, 12);
        v.exposureStart = QTime(20, 0).addSecs(450 * i);
        if (v.exposureStart < QTime(20, 0)) v.saveDate = v.saveDate.addDays(1);
        v.exposureDate = v.saveDate;
        v.chipTemperature = QString::number(-45.3 + 0.1 * (i / 16), 'f', 1);
        last = QStringLiteral("M42Or_%1.fit").arg(i + 1);
        if (auto e = samples::saveFrame(night, last, nightFrame(i, kFrames, field), v)) {
            std::fprintf(stderr, "%s\n", qPrintable(e->message));
            return 1;
        }
    }

    preview::ImagePreview window(night);
    window.resize(1040, 900);
    QSignalSpy read(&window, &preview::ImagePreview::nightRead);
    window.show();
    if (!waitFor(read)) return 1;
    QSignalSpy shown(&window, &preview::ImagePreview::fileShown);
    window.showFile(night + QStringLiteral("/M42Or_20.fit"));
    if (!waitFor(shown) || !window.hasImage()) {
        std::fprintf(stderr, "%s\n", qPrintable(window.message()));
        return 1;
    }
    window.findChild<QCheckBox*>(QStringLiteral("mark stars"))->setChecked(true);
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;

    preview::NightGraph* graph = window.graph();
    const QSize old = graph->size();
    graph->resize(900, 340);
    const bool saved = graph->grab().save(QString::fromLocal8Bit(argv[2]));
    graph->resize(old);
    std::printf("%zu frames on the graph\n", window.night().frames().size());
    return saved ? 0 : 1;
}
