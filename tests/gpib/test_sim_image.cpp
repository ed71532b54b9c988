#include <QTest>
#include <algorithm>
#include <cmath>

#include "gpib/SimImage.h"

using namespace gpib;

namespace {

// Decoded here, independently of the generator: low byte first.
int Pixel(const QByteArray& image, int x, int y) {
    const int i = 2 * (y * SimImage::kColumns + x);
    return quint8(image[i]) | (quint8(image[i + 1]) << 8);
}

double Mean(const QByteArray& image) {
    double sum = 0;
    for (int y = 0; y < SimImage::kRows; ++y)
        for (int x = 0; x < SimImage::kColumns; ++x) sum += Pixel(image, x, y);
    return sum / (SimImage::kRows * SimImage::kColumns);
}

// Mean of the ring between 8 and 12 pixels from a point.
double RingMean(const QByteArray& image, double cx, double cy) {
    double sum = 0;
    int n = 0;
    for (int y = int(cy) - 12; y <= int(cy) + 12; ++y) {
        for (int x = int(cx) - 12; x <= int(cx) + 12; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            if (r < 8 || r > 12 || x < 0 || y < 0 || x >= SimImage::kColumns ||
                y >= SimImage::kRows)
                continue;
            sum += Pixel(image, x, y);
            ++n;
        }
    }
    return sum / n;
}

}  // namespace

class TestSimImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sizeAndByteOrder() {
        const QByteArray bias = SimImage(3).Make(FrameKind::Bias, 0);
        QCOMPARE(bias.size(), 442368);
        QCOMPARE(SimImage::kBytes, 576 * 384 * 2);
        // Read low byte first the bias sits near its level; the other way round it would not.
        QVERIFY(std::abs(Mean(bias) - SimImage::kBiasLevel) < 2);
        for (int x = 0; x < SimImage::kColumns; ++x)
            QVERIFY(std::abs(Pixel(bias, x, 100) - SimImage::kBiasLevel) <
                    8 * SimImage::kReadNoise);
    }

    void framesOfOneTimeAreOrderedByKind() {
        const SimImage generator(5);
        const double bias = Mean(generator.Make(FrameKind::Bias, 30));
        const double dark = Mean(generator.Make(FrameKind::Dark, 30));
        const double light = Mean(generator.Make(FrameKind::Light, 30));
        QVERIFY2(bias < dark && dark < light,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(bias).arg(dark).arg(light)));
    }

    void darkGrowsWithTime() {
        const SimImage generator(5);
        const double shortDark = Mean(generator.Make(FrameKind::Dark, 5));
        const double longDark = Mean(generator.Make(FrameKind::Dark, 300));
        QVERIFY(longDark > shortDark + 100);
    }

    void valuesStayBelow32768() {
        // Ten minutes saturates the bright stars: they must clip, not wrap negative.
        const QByteArray image = SimImage(7).Make(FrameKind::Light, 600);
        int highest = 0;
        for (int i = 1; i < image.size(); i += 2)
            highest = std::max(highest, int(quint8(image[i])));
        QVERIFY(highest < 0x80);
        const SimImage::Star brightest = SimImage(7).stars().first();
        QCOMPARE(Pixel(image, int(std::lround(brightest.x)), int(std::lround(brightest.y))), 32767);
    }

    void starsStandAboveTheSky() {
        const SimImage generator(11);
        const double seconds = 10;
        const QByteArray image = generator.Make(FrameKind::Light, seconds);
        QVERIFY(generator.stars().size() >= 3);
        int seen = 0;
        for (const SimImage::Star& star : generator.stars()) {
            if (star.peakPerSecond * seconds < 20 * SimImage::kReadNoise) continue;
            const int centre = Pixel(image, int(std::lround(star.x)), int(std::lround(star.y)));
            QVERIFY(centre > RingMean(image, star.x, star.y) + 5 * SimImage::kReadNoise);
            ++seen;
        }
        QVERIFY(seen >= 2);
        // Different brightnesses, as in a real field.
        QVERIFY(generator.stars().first().peakPerSecond >
                10 * generator.stars().last().peakPerSecond);
    }

    void sameSeedSameFrame() {
        QCOMPARE(SimImage(9).Make(FrameKind::Light, 2, 4),
                 SimImage(9).Make(FrameKind::Light, 2, 4));
        QVERIFY(SimImage(9).Make(FrameKind::Light, 2, 4) !=
                SimImage(9).Make(FrameKind::Light, 2, 5));
        QVERIFY(SimImage(9).stars().first().x != SimImage(10).stars().first().x);
    }
};

QTEST_GUILESS_MAIN(TestSimImage)
#include "test_sim_image.moc"
