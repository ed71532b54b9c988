/*
 * Tests the preview's analysis layer without a window: statistics, histograms, stretches and
 * rendering, each checked against values the test works out itself. Frames start as signed 16-bit
 * stored values. frameOf writes them to a temporary FITS file through the sample writer, with a
 * given scale and offset, and reads them back with readImage, so every check runs on what the
 * reader returns. A shared synthetic field holds sky, noise, one faint star and one bright star;
 * the histogram and auto-stretch tests use it. Rendered pictures are indexed images, and shown
 * maps a file row to a picture row, because the picture puts file row 0 at the bottom.
 */
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "analysis/Histogram.h"
#include "analysis/ImageRead.h"
#include "analysis/Render.h"
#include "analysis/Statistics.h"
#include "analysis/Stretch.h"
#include "fitsread/FitsImage.h"
#include "preview/samples/SampleFits.h"

using namespace analysis;
using namespace fitsread;
namespace samples = preview::samples;

// Registers Curve with the meta-type system so it can be a QTest data column, as in
// addColumn<Curve>.
Q_DECLARE_METATYPE(analysis::Curve)

namespace {

// Sky level and per-pixel noise sigma of the shared field; the histogram test also requires its
// fullest bin to be the one holding kSky.
constexpr double kSky = 1000;
constexpr double kNoise = 10;
// Fields are x, y, peak and sigma in file pixels; the auto-stretch test reads the rendered picture
// at these centres.
const samples::Star kFaint{100, 150, 60, 1.5};      // six noise sigmas at its peak
const samples::Star kBright{250, 400, 30000, 2.5};  // near the top of the 16-bit range

// Stored 16-bit values of a kWidth by kHeight field made of the sky, its noise and the two stars.
std::vector<std::int16_t> skyWithStars() {
    return samples::starField(samples::kWidth, samples::kHeight, kSky, kNoise, {kFaint, kBright});
}

// A 16-bit image of the given stored values, scale and offset, written by CFITSIO and read
// back by the preview.
FitsImage frameOf(const std::vector<std::int16_t>& pixels, int w, int h, double scale = 1,
                  double zero = 0) {
    // One directory for the whole run, and each call writes over the same frame.fits, so each
    // frame is read back before the next call writes.
    static QTemporaryDir dir;
    samples::SampleImage image;
    image.width = w;
    image.height = h;
    image.bscale = scale;
    image.bzero = zero;
    // The writer is given physical values, stored value times scale plus offset; for example,
    // stored 3 with scale -2 and offset 100 gives 94.
    for (auto p : pixels) image.values.push_back(scale * p + zero);
    const QString path = dir.filePath(QStringLiteral("frame.fits"));
    // A failed write or read stops the whole run with qFatal rather than failing one data row,
    // since no later check would mean anything.
    if (auto e = samples::writeImage(path, image)) qFatal("%s", qPrintable(e->message));
    auto r = readImage(path);
    if (auto* e = std::get_if<FitsError>(&r)) qFatal("%s", qPrintable(e->message));
    // readImage returns either a FitsError or a FitsImage, and the error case has already been
    // ruled out above.
    return std::get<FitsImage>(std::move(r));
}

// Grey level of the rendered picture at a file column and row (row 0 at the bottom).
int shown(const QImage& img, double column, double row) {
    // int() truncates a fractional position, so 252.5 reads column 252; in a 4-row picture, file
    // row 0 is picture row 3.
    return img.pixelIndex(int(column), img.height() - 1 - int(row));
}

}  // namespace

class TestPreviewLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Odd and even counts test both median forms. In "repeats" the median is 2 and four of six
    // deviations are 0, so the MAD is 0. "range ends" uses the 16-bit extremes. An offset of 32768
    // turns -32768 into 0, and a negative scale reverses the order of the values.
    void statistics_data() {
        QTest::addColumn<std::vector<std::int16_t>>("pixels");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("zero");
        QTest::newRow("odd count") << std::vector<std::int16_t>{5, 1, 9, 3, 7} << 1.0 << 0.0;
        QTest::newRow("even count") << std::vector<std::int16_t>{4, 1, 3, 2} << 1.0 << 0.0;
        QTest::newRow("one value") << std::vector<std::int16_t>{42} << 1.0 << 0.0;
        QTest::newRow("repeats") << std::vector<std::int16_t>{2, 2, 2, 8, 8, 2} << 1.0 << 0.0;
        QTest::newRow("range ends")
            << std::vector<std::int16_t>{-32768, 32767, 0, -1} << 1.0 << 0.0;
        QTest::newRow("unsigned offset")
            << std::vector<std::int16_t>{-32768, 100, -5, 7} << 1.0 << 32768.0;
        QTest::newRow("negative scale")
            << std::vector<std::int16_t>{3, -8, 5, 1, 0} << -2.0 << 100.0;
        QTest::newRow("star field") << skyWithStars() << 1.0 << 0.0;
    }
    // Expected values come from a plain sort: with n = 4 and values 1 to 4, the median is (2 + 3)
    // / 2 = 2.5. The standard deviation divides by n, not n - 1, and the MAD is the median of
    // absolute distances from the median.
    void statistics() {
        QFETCH(std::vector<std::int16_t>, pixels);
        QFETCH(double, scale);
        QFETCH(double, zero);
        std::vector<double> sorted;
        for (auto p : pixels) sorted.push_back(scale * p + zero);
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / n;
        double squares = 0;
        for (double v : sorted) squares += (v - mean) * (v - mean);
        std::vector<double> deviations;
        for (double v : sorted) deviations.push_back(std::fabs(v - median));
        std::sort(deviations.begin(), deviations.end());
        const double mad =
            n % 2 ? deviations[n / 2] : (deviations[n / 2 - 1] + deviations[n / 2]) / 2;
        // Relative tolerance, with an absolute floor of 1e-9 for values below 1. Mean and
        // deviation depend on summing order, while min, max, median and MAD must match exactly.
        auto near = [](double a, double b) {
            return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
        };

        // The values form one row n pixels wide, so each count in the data table becomes the
        // frame's width.
        const FitsImage image = frameOf(pixels, int(n), 1, scale, zero);
        // The counting path (used for frames) and the general path (any values) agree with
        // a plain sort.
        for (const Statistics& s : {Statistics::of(image), Statistics::of(image.values())}) {
            QCOMPARE(s.count, n);
            QCOMPARE(s.min, sorted.front());
            QCOMPARE(s.max, sorted.back());
            QCOMPARE(s.median, median);
            QCOMPARE(s.mad, mad);
            QVERIFY2(near(s.mean, mean), qPrintable(QString::number(s.mean)));
            QVERIFY2(near(s.stddev, std::sqrt(squares / n)), qPrintable(QString::number(s.stddev)));
        }
    }

    // Every row requires the bin counts to add up to the number of pixels. That holds even when
    // stars lie above a narrow range or the range is empty, so values outside lo to hi must still
    // be counted somewhere.
    void histogramCountsEveryPixel_data() {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<int>("bins");
        QTest::newRow("frame range") << -1.0 << -1.0 << 256;  // -1: the frame's min and max
        QTest::newRow("narrower than the frame") << 900.0 << 1100.0 << 64;
        QTest::newRow("empty range") << 5.0 << 5.0 << 16;
    }
    void histogramCountsEveryPixel() {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(int, bins);
        const auto field = skyWithStars();
        const std::vector<float> values(field.begin(), field.end());
        // The sentinel -1 is replaced by the field's own minimum and maximum before the histogram
        // is built.
        if (lo < 0) {
            const Statistics s = Statistics::of(values);
            lo = s.min;
            hi = s.max;
        }
        const Histogram h = Histogram::of(values, lo, hi, bins);
        QCOMPARE(h.bins(), bins);
        QCOMPARE(std::accumulate(h.counts().begin(), h.counts().end(), 0LL),
                 (long long)values.size());
        // Skipped for the empty range, where no bin position says anything about the sky.
        if (hi > lo) {
            // The sky's peak, not an end bin, holds the most pixels.
            const auto peak = std::max_element(h.counts().begin(), h.counts().end());
            QCOMPARE(int(peak - h.counts().begin()), h.binOf(kSky));
        }
    }

    void autoStretchShowsFaintAndBrightStars_data() {
        QTest::addColumn<Curve>("curve");
        QTest::newRow("asinh") << Curve::Asinh;
        QTest::newRow("logarithmic") << Curve::Logarithmic;
    }
    // Each curve gets an automatic stretch from the frame's statistics and is judged by the grey
    // levels it produces on screen.
    void autoStretchShowsFaintAndBrightStars() {
        QFETCH(Curve, curve);
        const FitsImage image = frameOf(skyWithStars(), samples::kWidth, samples::kHeight);
        const Stretch stretch = Stretch::automatic(Statistics::of(image), curve);
        const QImage shownImage = render(image, stretch, Ramp::Grey);

        // Sky: a patch away from both stars, mid-dark rather than black or washed out.
        double sky = 0;
        double squares = 0;
        // A 20 by 20 patch, 400 pixels, far from both stars. The screen noise is the population
        // deviation of its grey levels, the square root of the mean square minus the squared mean.
        for (int y = 20; y < 40; ++y) {
            for (int x = 20; x < 40; ++x) {
                sky += shown(shownImage, x, y);
                squares += shown(shownImage, x, y) * shown(shownImage, x, y);
            }
        }
        sky /= 400;
        const double skyNoise = std::sqrt(squares / 400 - sky * sky);
        // Out of 0 to 255: brighter than pure black, well short of full white.
        QVERIFY2(sky > 30 && sky < 110, qPrintable(QString::number(sky)));

        // The faint star's centre (six noise sigmas in the data) stands clear of the sky and
        // of the sky's own grain on screen.
        const int faint = shown(shownImage, kFaint.x, kFaint.y);
        // The margin is at least 20 grey levels, or 2.5 times the sky's screen noise if that is
        // larger.
        QVERIFY2(faint > sky + std::max(20.0, 2.5 * skyNoise),
                 qPrintable(
                     QStringLiteral("faint %1 sky %2 noise %3").arg(faint).arg(sky).arg(skyNoise)));

        // The bright star keeps a shape: at most its one brightest pixel is full white, and a
        // ring one sigma out is bright but below white.
        int white = 0;
        // Counts full-white pixels in a 17 by 17 box centred on the bright star.
        for (int y = -8; y <= 8; ++y)
            for (int x = -8; x <= 8; ++x)
                white += shown(shownImage, kBright.x + x, kBright.y + y) == 255;
        QVERIFY2(white <= 1, qPrintable(QString::number(white)));
        // At 2.5 pixels right of centre, truncated to column 252, the star must still outshine the
        // faint star's centre and stay under 250.
        const int ring = shown(shownImage, kBright.x + kBright.sigma, kBright.y);
        QVERIFY2(ring > faint && ring < 250, qPrintable(QString::number(ring)));
    }

    void blackAndWhitePoints_data() {
        QTest::addColumn<Curve>("curve");
        QTest::newRow("linear") << Curve::Linear;
        QTest::newRow("asinh") << Curve::Asinh;
        QTest::newRow("logarithmic") << Curve::Logarithmic;
    }
    void blackAndWhitePoints() {
        QFETCH(Curve, curve);
        // Black point 100 and white point 200, checked for each curve.
        Stretch s(100, 200, curve, 50);
        // Levels are clamped: anything at or below black gives 0, and anything at or above white
        // gives 1.
        QCOMPARE(s.level(50), 0.0);
        QCOMPARE(s.level(100), 0.0);
        QCOMPARE(s.level(200), 1.0);
        QCOMPARE(s.level(1e6), 1.0);
        double previous = 0;
        // Between the points, each whole value must give a strictly higher level than the one
        // before, for all three curves.
        for (int v = 101; v < 200; ++v) {
            QVERIFY(s.level(v) > previous);
            previous = s.level(v);
        }
        // Moving the points moves the picture; a white point below black is kept above it.
        const double mid = s.level(150);
        // Raising black from 100 to 140 lowers the level at 150, because 150 now sits nearer the
        // black point.
        s.setBlack(140);
        QVERIFY(s.level(150) < mid);
        // A white point of 10, below black at 140, is stored as 141, one above black, and 141 then
        // renders as full white.
        s.setWhite(10);
        QCOMPARE(s.white(), 141.0);
        QCOMPARE(s.level(141), 1.0);
    }

    // A 6 by 4 frame: index 5 is the last pixel of file row 0, and index 23 is column 5 of file
    // row 3, which is picture row 0.
    void orientation_data() {
        QTest::addColumn<int>("marked");    // index in the file's pixel order
        QTest::addColumn<QPoint>("where");  // position in the rendered QImage
        QTest::newRow("first pixel: bottom left") << 0 << QPoint(0, 3);
        QTest::newRow("end of first row: bottom right") << 5 << QPoint(5, 3);
        QTest::newRow("last pixel: top right") << 23 << QPoint(5, 0);
    }
    void orientation() {
        QFETCH(int, marked);
        QFETCH(QPoint, where);
        std::vector<std::int16_t> pixels(6 * 4, 0);
        pixels[std::size_t(marked)] = 1000;
        // A linear stretch from 0 to 1000, so the marked 1000 renders as 255 and every other pixel
        // as 0.
        const QImage img =
            render(frameOf(pixels, 6, 4), Stretch(0, 1000, Curve::Linear, 1), Ramp::Grey);
        QCOMPARE(img.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(img.pixelIndex(x, y), QPoint(x, y) == where ? 255 : 0);
    }

    // Two pixels, 0 and 1000: the red ramp must give pure black and pure red, with no green or
    // blue.
    void redRamp() {
        const QImage img =
            render(frameOf({0, 1000}, 2, 1), Stretch(0, 1000, Curve::Linear, 1), Ramp::Red);
        QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(1, 0), qRgb(255, 0, 0));
    }
};

// Runs without a GUI application, since these tests create no widgets.
QTEST_GUILESS_MAIN(TestPreviewLogic)
#include "test_preview_logic.moc"
