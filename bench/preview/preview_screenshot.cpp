// Writes a picture of the preview window showing a synthetic star field, for the README.
// Run with QT_QPA_PLATFORM=offscreen: preview_screenshot docs/preview.png

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

#include "preview/ImagePreview.h"
#include "preview/samples/SampleFits.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_screenshot <output.png>\n");
        return 2;
    }
    namespace samples = preview::samples;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(0, samples::kWidth);
    std::uniform_real_distribution<double> down(0, samples::kHeight);
    std::exponential_distribution<double> brightness(1.0 / 400);
    std::vector<samples::Star> stars;
    for (int i = 0; i < 120; ++i) {
        stars.push_back({across(random), down(random), 30 + brightness(random), 1.6});
    }
    stars.push_back({190, 300, 28000, 3.0});
    QTemporaryDir dir;
    // Named like a night directory, since the window shows the path.
    const QString night = dir.filePath("20261212-18inch");
    QDir().mkpath(night);
    const QString path = night + "/M42Or_1.fit";
    const auto pixels = samples::starField(samples::kWidth, samples::kHeight, 1000, 10, stars);
    if (auto e = samples::writeFile(
            path, samples::fitsBytes(samples::savedHeaderCards(samples::kWidth, samples::kHeight),
                                     pixels))) {
        std::fprintf(stderr, "%s\n", qPrintable(e->message));
        return 1;
    }

    preview::ImagePreview window(night);
    window.resize(780, 640);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &preview::ImagePreview::fileShown, &loop, &QEventLoop::quit);
    window.showFile(path);
    loop.exec();
    if (!window.hasImage()) {
        std::fprintf(stderr, "%s\n", qPrintable(window.message()));
        return 1;
    }
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
    return 0;
}
