#include <fitsio.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "preview/FitsImage.h"
#include "preview/Histogram.h"
#include "preview/Render.h"
#include "preview/Statistics.h"
#include "preview/Stretch.h"
#include "preview/samples/SampleFits.h"

using namespace preview;
namespace samples = preview::samples;

Q_DECLARE_METATYPE(preview::FitsFault)
Q_DECLARE_METATYPE(preview::Curve)

namespace {

constexpr double kSky = 1000;
constexpr double kNoise = 10;
const samples::Star kFaint{100, 150, 60, 1.5};      // six noise sigmas at its peak
const samples::Star kBright{250, 400, 30000, 2.5};  // near the top of the 16-bit range

std::vector<std::int16_t> skyWithStars() {
    return samples::starField(samples::kWidth, samples::kHeight, kSky, kNoise, {kFaint, kBright});
}

FitsImage parsed(const QByteArray& bytes) {
    auto r = FitsImage::parse(bytes);
    if (auto* e = std::get_if<FitsError>(&r)) qFatal("%s", qPrintable(e->message));
    return std::get<FitsImage>(std::move(r));
}

FitsImage frameOf(const std::vector<std::int16_t>& pixels, int w, int h) {
    return parsed(samples::fitsBytes(samples::savedHeaderCards(w, h), pixels));
}

// Grey level of the rendered picture at a file column and row (row 0 at the bottom).
int shown(const QImage& img, double column, double row) {
    return img.pixelIndex(int(column), img.height() - 1 - int(row));
}

}  // namespace

class TestPreviewLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsSavedFrame() {
        QTemporaryDir dir;
        const QString path = dir.filePath("M42Or_1.fit");
        const auto pixels = skyWithStars();
        const QByteArray bytes = samples::fitsBytes(
            samples::savedHeaderCards(samples::kWidth, samples::kHeight), pixels);
        QCOMPARE(bytes.size(), 446400);
        QVERIFY(!samples::writeFile(path, bytes));

        auto r = FitsImage::read(path);
        QVERIFY(std::holds_alternative<FitsImage>(r));
        const FitsImage& image = std::get<FitsImage>(r);
        QCOMPARE(image.width(), 384);
        QCOMPARE(image.height(), 576);
        QCOMPARE(image.value(0, 0), float(pixels[0]));
        QCOMPARE(image.value(250, 400), float(pixels[400 * 384 + 250]));
        QCOMPARE(image.header().text("DATE-OBS"), QStringLiteral("12/12/2026"));
        QCOMPARE(image.header().text("OBJECT"), QStringLiteral("M 42 Orion"));
        QCOMPARE(image.header().real("EXPTIME"), 0.2);

        // CFITSIO, the reference reader, sees the same pixels in the same order.
        fitsfile* f = nullptr;
        int status = 0;
        fits_open_file(&f, path.toLocal8Bit().constData(), READONLY, &status);
        std::vector<float> reference(pixels.size());
        int anynull = 0;
        fits_read_img(f, TFLOAT, 1, LONGLONG(reference.size()), nullptr, reference.data(), &anynull,
                      &status);
        fits_close_file(f, &status);
        QCOMPARE(status, 0);
        QVERIFY(reference == image.values());
    }

    void scaledValues() {
        QList<QByteArray> cards = samples::savedHeaderCards(2, 1);
        cards[5] = samples::card("BSCALE", "2.0D0");
        cards[6] = samples::card("BZERO", "32768");
        const FitsImage image = parsed(samples::fitsBytes(cards, {-32768, 5}));
        QCOMPARE(image.value(0, 0), float(2 * -32768 + 32768));
        QCOMPARE(image.value(1, 0), float(2 * 5 + 32768));
    }

    void headerStrings_data() {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quote inside") << QByteArray("OBJECT  = 'O''Hara'") << "O'Hara";
        QTest::newRow("closing quote cut off")
            << QByteArray("OBJECT  = '" + QByteArray(69, 'A')) << QString(69, u'A');
        QTest::newRow("slash inside")
            << QByteArray("COMMENT = 'http://x.org/a' / web") << "http://x.org/a";
    }
    void headerStrings() {
        QFETCH(QByteArray, card);
        QFETCH(QString, expected);
        QList<QByteArray> cards = samples::savedHeaderCards(1, 1);
        cards[8] = card.leftJustified(80, ' ', true);
        QCOMPARE(parsed(samples::fitsBytes(cards, {0})).header().text(card.left(7).trimmed()),
                 expected);
    }

    void brokenFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FitsFault>("fault");
        QTest::addColumn<QString>("reason");
        const QList<QByteArray> good = samples::savedHeaderCards(samples::kWidth, samples::kHeight);
        const QByteArray frame = samples::fitsBytes(good, skyWithStars());
        auto with = [&](int index, const QByteArray& card) {
            QList<QByteArray> cards = good;
            cards[index] = card.leftJustified(80, ' ');
            return samples::fitsBytes(cards, skyWithStars());
        };
        QTest::newRow("truncated data")
            << frame.left(100000) << FitsFault::Truncated << "truncated";
        QTest::newRow("header only") << frame.left(2880) << FitsFault::Truncated << "truncated";
        QTest::newRow("text file") << QByteArray("Night log 12/12/2026\nExposure 30 s\n")
                                   << FitsFault::NotFits << "not a FITS file";
        QTest::newRow("empty file") << QByteArray() << FitsFault::NotFits << "not a FITS file";
        QTest::newRow("no END card")
            << frame.left(2880).replace("END     ", "        ") << FitsFault::NotFits << "END";
        QTest::newRow("SIMPLE = F")
            << with(0, "SIMPLE  =                    F") << FitsFault::NotFits << "SIMPLE";
        QTest::newRow("BITPIX 8") << with(1, "BITPIX  =                    8")
                                  << FitsFault::Unsupported << "BITPIX = 8";
        QTest::newRow("BITPIX -32") << with(1, "BITPIX  =                  -32")
                                    << FitsFault::Unsupported << "BITPIX = -32";
        QTest::newRow("NAXIS 3") << with(2, "NAXIS   =                    3")
                                 << FitsFault::Unsupported << "NAXIS = 3";
        QTest::newRow("NAXIS2 missing")
            << with(4, "HISTORY no rows") << FitsFault::Unsupported << "NAXIS2";
        QTest::newRow("NAXIS1 zero")
            << with(3, "NAXIS1  =                    0") << FitsFault::Unsupported << "NAXIS1";
    }
    void brokenFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(FitsFault, fault);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("Broken_1.fit");
        QVERIFY(!samples::writeFile(path, bytes));
        auto r = FitsImage::read(path);
        QVERIFY(std::holds_alternative<FitsError>(r));
        const FitsError& e = std::get<FitsError>(r);
        QCOMPARE(e.fault, fault);
        QVERIFY2(e.message.startsWith("Broken_1.fit: "), qPrintable(e.message));
        QVERIFY2(e.message.contains(reason), qPrintable(e.message));
    }

    // Whatever a foreign or damaged header holds, reading returns a value (ASan checks the
    // memory side in the sanitizer build).
    void damagedHeadersNeverCrash() {
        const QByteArray frame = samples::fitsBytes(samples::savedHeaderCards(40, 30),
                                                    samples::starField(40, 30, 1000, 10, {}));
        std::mt19937 random(3);
        std::uniform_int_distribution<int> at(0, 2879);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> digit('0', '9');
        int images = 0;
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes = frame;
            for (int i = 0; i < 1 + round % 4; ++i) {
                bytes[at(random)] = char(round % 2 ? byte(random) : digit(random));
            }
            if (round % 3 == 0) bytes.truncate(at(random) + 2880);
            images += std::holds_alternative<FitsImage>(FitsImage::parse(bytes));
        }
        // Every cut short of header plus pixels (the fill may go) is refused.
        for (qsizetype length = 0; length < 2880 + 40 * 30 * 2; length += 80) {
            QVERIFY(std::holds_alternative<FitsError>(FitsImage::parse(frame.left(length))));
        }
        QVERIFY(images > 0);  // harmless changes (in comments, blanks) still read
    }

    void missingFile() {
        auto r = FitsImage::read(QStringLiteral("/nonexistent/dir/Test_1.fit"));
        QVERIFY(std::holds_alternative<FitsError>(r));
        QCOMPARE(std::get<FitsError>(r).fault, FitsFault::Unreadable);
        QVERIFY(std::get<FitsError>(r).message.contains("/nonexistent/dir/Test_1.fit"));
    }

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
        auto near = [](double a, double b) {
            return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
        };

        QList<QByteArray> cards = samples::savedHeaderCards(int(n), 1);
        cards[5] = samples::card("BSCALE", QByteArray::number(scale));
        cards[6] = samples::card("BZERO", QByteArray::number(zero));
        const FitsImage image = parsed(samples::fitsBytes(cards, pixels));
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
        if (lo < 0) {
            const Statistics s = Statistics::of(values);
            lo = s.min;
            hi = s.max;
        }
        const Histogram h = Histogram::of(values, lo, hi, bins);
        QCOMPARE(h.bins(), bins);
        QCOMPARE(std::accumulate(h.counts().begin(), h.counts().end(), 0LL),
                 (long long)values.size());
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
    void autoStretchShowsFaintAndBrightStars() {
        QFETCH(Curve, curve);
        const FitsImage image = frameOf(skyWithStars(), samples::kWidth, samples::kHeight);
        const Stretch stretch = Stretch::automatic(Statistics::of(image), curve);
        const QImage shownImage = render(image, stretch, Ramp::Grey);

        // Sky: a patch away from both stars, mid-dark rather than black or washed out.
        double sky = 0;
        double squares = 0;
        for (int y = 20; y < 40; ++y) {
            for (int x = 20; x < 40; ++x) {
                sky += shown(shownImage, x, y);
                squares += shown(shownImage, x, y) * shown(shownImage, x, y);
            }
        }
        sky /= 400;
        const double skyNoise = std::sqrt(squares / 400 - sky * sky);
        QVERIFY2(sky > 30 && sky < 110, qPrintable(QString::number(sky)));

        // The faint star's centre (six noise sigmas in the data) stands clear of the sky and
        // of the sky's own grain on screen.
        const int faint = shown(shownImage, kFaint.x, kFaint.y);
        QVERIFY2(faint > sky + std::max(20.0, 2.5 * skyNoise),
                 qPrintable(
                     QStringLiteral("faint %1 sky %2 noise %3").arg(faint).arg(sky).arg(skyNoise)));

        // The bright star keeps a shape: at most its one brightest pixel is full white, and a
        // ring one sigma out is bright but below white.
        int white = 0;
        for (int y = -8; y <= 8; ++y)
            for (int x = -8; x <= 8; ++x)
                white += shown(shownImage, kBright.x + x, kBright.y + y) == 255;
        QVERIFY2(white <= 1, qPrintable(QString::number(white)));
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
        Stretch s(100, 200, curve, 50);
        QCOMPARE(s.level(50), 0.0);
        QCOMPARE(s.level(100), 0.0);
        QCOMPARE(s.level(200), 1.0);
        QCOMPARE(s.level(1e6), 1.0);
        double previous = 0;
        for (int v = 101; v < 200; ++v) {
            QVERIFY(s.level(v) > previous);
            previous = s.level(v);
        }
        // Moving the points moves the picture; a white point below black is kept above it.
        const double mid = s.level(150);
        s.setBlack(140);
        QVERIFY(s.level(150) < mid);
        s.setWhite(10);
        QCOMPARE(s.white(), 141.0);
        QCOMPARE(s.level(141), 1.0);
    }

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
        const QImage img =
            render(frameOf(pixels, 6, 4), Stretch(0, 1000, Curve::Linear, 1), Ramp::Grey);
        QCOMPARE(img.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(img.pixelIndex(x, y), QPoint(x, y) == where ? 255 : 0);
    }

    void redRamp() {
        const QImage img =
            render(frameOf({0, 1000}, 2, 1), Stretch(0, 1000, Curve::Linear, 1), Ramp::Red);
        QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(img.pixel(1, 0), qRgb(255, 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestPreviewLogic)
#include "test_preview_logic.moc"
