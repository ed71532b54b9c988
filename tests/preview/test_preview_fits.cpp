/*
 * Checks readImage on FITS files written by the samples helpers with cfitsio's type and
 * compression constants: every common BITPIX, scaled and tile-compressed images and a cube come
 * back pixel for pixel with their limit, OBJECT card and expected notes. This program's own frame
 * is read with the notes on its departures from the standard, undefined pixels are replaced, and
 * damaged, cut or missing files give a FitsError with a fault kind and a message naming the file.
 * Randomly damaged headers are read in process 300 times to show that a value always comes back.
 * The sample pixels are rounded whole numbers, so each integer type stores them exactly.
 */
#include <fitsio.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <random>

#include "analysis/ImageRead.h"
#include "analysis/Statistics.h"
#include "fitsread/FitsImage.h"
#include "preview/samples/SampleFits.h"

using namespace analysis;
using namespace fitsread;
namespace samples = preview::samples;

// Lets the fault kind and the sample image be QTest data columns.
Q_DECLARE_METATYPE(fitsread::FitsFault)
Q_DECLARE_METATYPE(preview::samples::SampleImage)

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// A small star field in whole numbers between `sky` and `top`, so that every integer type
// holds it exactly.
std::vector<double> field(double sky, double noise, double top, int planes = 1) {
    std::vector<double> v;
    for (int p = 0; p < planes; ++p) {
        auto plane = samples::starValues(kW, kH, sky + p * 7, noise,
                                         {{20, 15, top - sky - 4 * noise, 1.5}, {45, 30, 40, 2.0}},
                                         unsigned(p + 1));
        for (double& x : plane) x = std::clamp(std::round(x), sky - 5 * noise, top);
        v.insert(v.end(), plane.begin(), plane.end());
    }
    return v;
}

// Every sample carries the same OBJECT and DATE-OBS cards, and the reading must keep OBJECT.
samples::SampleImage image(int bitpix, std::vector<double> values, double bscale = 1,
                           double bzero = 0, int compression = 0, int planes = 1) {
    samples::SampleImage s;
    s.bitpix = bitpix;
    s.width = kW;
    s.height = kH;
    s.planes = planes;
    s.values = std::move(values);
    s.bscale = bscale;
    s.bzero = bzero;
    s.compression = compression;
    s.strings = {{"OBJECT", "NGC 2392"}, {"DATE-OBS", "2026-12-12T21:30:05"}};
    return s;
}

}  // namespace

class TestPreviewFits : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // limit is what FitsImage::limit() must report; per the rows it is the type's top for 8 and 16
    // bits without scaling, and 65535 otherwise.
    void opensEveryCommonImage_data() {
        QTest::addColumn<samples::SampleImage>("image");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("note");  // a note expected beside the picture, or ""
        QTest::newRow("BITPIX 8") << image(BYTE_IMG, field(40, 3, 250)) << 255.0 << "";
        QTest::newRow("BITPIX 16") << image(SHORT_IMG, field(1000, 10, 32000)) << 32767.0 << "";
        QTest::newRow("BITPIX 16, BZERO 32768 (unsigned)")
            << image(SHORT_IMG, field(30000, 20, 65000), 1, 32768) << 65535.0 << "";
        // Values are made 100 plus an even number so that BSCALE 2 and BZERO 100 store them
        // exactly, e.g. 1003 becomes 2 * round(451.5) + 100 = 1004.
        auto even = field(1000, 10, 30000);
        for (double& v : even) v = 2 * std::round((v - 100) / 2) + 100;
        QTest::newRow("BITPIX 16, BSCALE 2 BZERO 100")
            << image(SHORT_IMG, even, 2, 100) << 65535.0 << "";
        QTest::newRow("BITPIX 32") << image(LONG_IMG, field(5000, 30, 200000)) << 65535.0 << "";
        QTest::newRow("BITPIX -32") << image(FLOAT_IMG, field(0.25, 0.01, 3.5)) << 65535.0 << "";
        QTest::newRow("BITPIX -64") << image(DOUBLE_IMG, field(1e4, 50, 6e4)) << 65535.0 << "";
        QTest::newRow("Rice-compressed unsigned 16-bit (.fz)")
            << image(SHORT_IMG, field(30000, 20, 65000), 1, 32768, RICE_1) << 65535.0 << "";
        QTest::newRow("gzip-compressed 32-bit float (.fz)")
            << image(FLOAT_IMG, field(500, 5, 9000), 1, 0, GZIP_1) << 65535.0 << "";
        QTest::newRow("cube of 3 planes") << image(SHORT_IMG, field(1000, 10, 20000, 3), 1, 0, 0, 3)
                                          << 32767.0 << "3 planes; the first is shown";
    }
    void opensEveryCommonImage() {
        QFETCH(samples::SampleImage, image);
        QFETCH(double, limit);
        QFETCH(QString, note);
        // The .fz name marks the tile-compressed samples.
        const QString path = m_dir.filePath(image.compression ? "image.fits.fz" : "image.fits");
        if (auto e = samples::writeImage(path, image)) QFAIL(qPrintable(e->message));

        auto r = readImage(path);
        if (auto* e = std::get_if<FitsError>(&r)) QFAIL(qPrintable(e->message));
        const FitsImage& read = std::get<FitsImage>(r);
        QCOMPARE(read.width(), kW);
        QCOMPARE(read.height(), kH);
        QCOMPARE(read.limit(), limit);
        QCOMPARE(read.text("OBJECT"), QStringLiteral("NGC 2392"));
        for (std::size_t i = 0; i < read.values().size(); ++i) {
            // Read values are floats, so each written value is compared after the same conversion.
            if (read.values()[i] != float(image.values[i])) {
                QFAIL(qPrintable(QStringLiteral("pixel %1: %2, written %3")
                                     .arg(i)
                                     .arg(read.values()[i])
                                     .arg(image.values[i])));
            }
        }
        if (note.isEmpty()) {
            QCOMPARE(read.notes(), QStringList());
        } else {
            QCOMPARE(read.notes().size(), 1);
            QVERIFY2(read.notes()[0].contains(note), qPrintable(read.notes()[0]));
        }
        // Counting stored values and sorting physical ones agree on every type.
        const Statistics counted = Statistics::of(read);
        const Statistics sorted = Statistics::of(read.values());
        QCOMPARE(counted.median, sorted.median);
        QCOMPARE(counted.max, sorted.max);
    }

    // This program's own frame: written by its own writer, read back whole, with its
    // departures from the standard told as notes.
    void opensOwnFrameWithNotes() {
        // A frame in this program's own format, 384 by 576, with a faint and a bright star.
        const auto pixels = samples::starField(samples::kWidth, samples::kHeight, 1000, 10,
                                               {{100, 150, 60, 1.5}, {250, 400, 30000, 2.5}});
        QVERIFY(!samples::saveFrame(m_dir.path(), "M42Or_1.fit", pixels));
        auto r = readImage(m_dir.filePath("M42Or_1.fit"));
        if (auto* e = std::get_if<FitsError>(&r)) QFAIL(qPrintable(e->message));
        const FitsImage& image = std::get<FitsImage>(r);
        QCOMPARE(image.width(), 384);
        QCOMPARE(image.height(), 576);
        // stored() holds the raw pixels exactly as written, before any scaling.
        QVERIFY(image.stored() == pixels);
        QCOMPARE(image.value(250, 400), float(pixels[400 * 384 + 250]));
        QCOMPARE(image.limit(), 32767.0);
        QCOMPARE(image.text("OBJECT"), QStringLiteral("M 42 Orion"));
        QCOMPARE(image.text("DATE-OBS"), QStringLiteral("12/12/2026"));
        QCOMPARE(image.number("TEMPERAT"), -45.3);
        QCOMPARE(image.number("EXPTIME"), 0.2);
        // The notes name the non-FITS DATE-OBS form and the 1152 blank bytes after the pixels.
        QCOMPARE(image.notes().size(), 2);
        QVERIFY2(image.notes()[0].startsWith("DATE-OBS '12/12/2026' is not a FITS date"),
                 qPrintable(image.notes()[0]));
        QVERIFY2(image.notes()[1].contains("1152 bytes after the pixels are blanks"),
                 qPrintable(image.notes()[1]));
    }

    void undefinedPixels() {
        auto values = field(500, 5, 9000);
        // A NaN at index 7 in a float image stands for a pixel with no value.
        values[7] = std::nan("");
        QVERIFY(!samples::writeImage(m_dir.filePath("nan.fits"), image(FLOAT_IMG, values)));
        auto r = readImage(m_dir.filePath("nan.fits"));
        QVERIFY(std::holds_alternative<FitsImage>(r));
        const FitsImage& image = std::get<FitsImage>(r);
        // The NaN is replaced, by the median according to the expected note, so later statistics
        // see only finite values.
        QVERIFY(std::isfinite(image.values()[7]));
        QCOMPARE(image.notes(),
                 QStringList{"1 pixels have no value; they are shown at the median."});
    }

    void refusesWhatItCannotShow_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FitsFault>("fault");
        QTest::addColumn<QString>("reason");
        QVERIFY(!samples::saveFrame(
            m_dir.path(), "Good_1.fit",
            samples::starField(samples::kWidth, samples::kHeight, 1000, 10, {})));
        const QByteArray frame = samples::readFile(m_dir.filePath("Good_1.fit"));
        // The frame's size is fixed, so the byte offsets used below stay valid.
        QCOMPARE(frame.size(), 446400);
        // Overwrites the 80-byte card at the given index with the text padded with blanks to 80.
        auto card = [&](int index, const QByteArray& text) {
            return QByteArray(frame).replace(index * 80, 80, text.leftJustified(80, ' '));
        };
        QTest::newRow("text file") << QByteArray("Night log 12/12/2026\nExposure 30 s\n")
                                   << FitsFault::NotFits << "not a FITS file";
        QTest::newRow("empty file") << QByteArray() << FitsFault::NotFits << "not a FITS file";
        // The header takes the first 2880 bytes, so a 100000-byte file holds 100000 - 2880 = 97120
        // bytes of pixels.
        QTest::newRow("pixels cut short") << frame.left(100000) << FitsFault::Truncated
                                          << "442368 bytes of pixels, the file holds 97120";
        QTest::newRow("header only")
            << frame.left(2880) << FitsFault::Truncated << "holds 0 of them";
        // 1000 bytes do not even complete the header block.
        QTest::newRow("header cut short")
            << frame.left(1000) << FitsFault::NotFits << "not a FITS file";
        // Blanking the first 3 bytes of card 26 removes END from the header.
        QTest::newRow("no END card") << QByteArray(frame).replace(26 * 80, 3, "   ")
                                     << FitsFault::NotFits << "not a FITS file";
        QTest::newRow("broken NAXIS1 card")
            << card(3, "NAXIS1  = 'wide'") << FitsFault::NotFits << "NAXIS1";
        QTest::newRow("no image (NAXIS 0)")
            << card(2, "NAXIS   =                    0") << FitsFault::Unsupported
            << "no image of two or more axes";
    }
    void refusesWhatItCannotShow() {
        QFETCH(QByteArray, bytes);
        QFETCH(FitsFault, fault);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath("Broken_1.fit");
        QVERIFY(!samples::writeFile(path, bytes));
        auto r = readImage(path);
        QVERIFY(std::holds_alternative<FitsError>(r));
        const FitsError& e = std::get<FitsError>(r);
        qInfo("%s", qPrintable(e.message));
        QCOMPARE(e.fault, fault);
        // Every message starts with the file's name, so a message shown alone tells which file
        // failed.
        QVERIFY2(e.message.startsWith("Broken_1.fit: "), qPrintable(e.message));
        QVERIFY2(e.message.contains(reason, Qt::CaseInsensitive), qPrintable(e.message));
    }

    void missingFile() {
        // A missing file is Unreadable, and its message holds the full path, not only the name.
        auto r = readImage(QStringLiteral("/nonexistent/dir/Test_1.fit"));
        QVERIFY(std::holds_alternative<FitsError>(r));
        QCOMPARE(std::get<FitsError>(r).fault, FitsFault::Unreadable);
        QVERIFY(std::get<FitsError>(r).message.contains("/nonexistent/dir/Test_1.fit"));
    }

    // Whatever a damaged header holds, reading returns a value (ASan checks the memory side in
    // the sanitizer build). Read in this process, so the sanitizers see the reading itself.
    void damagedHeadersNeverCrash() {
        QVERIFY(!samples::saveFrame(
            m_dir.path(), "Fuzz_1.fit",
            samples::starField(samples::kWidth, samples::kHeight, 1000, 10, {})));
        const QByteArray frame = samples::readFile(m_dir.filePath("Fuzz_1.fit"));
        // A fixed seed makes every run build the same 300 damaged files.
        std::mt19937 random(3);
        // Positions fall inside the first 2880 bytes, the header block.
        std::uniform_int_distribution<int> at(0, 2879);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> digit('0', '9');
        int images = 0;
        const QString path = m_dir.filePath("Fuzz_2.fit");
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes = frame;
            // Each round changes 1 to 4 bytes: any byte in odd rounds, a digit in even rounds, so
            // that numbers in cards take other values.
            for (int i = 0; i < 1 + round % 4; ++i) {
                bytes[at(random)] = char(round % 2 ? byte(random) : digit(random));
            }
            // Every third round is cut to between 2880 and 5759 bytes, which leaves the pixels
            // short.
            if (round % 3 == 0) bytes.truncate(at(random) + 2880);
            QVERIFY(!samples::writeFile(path, bytes));
            // readInProcess reads in this process, so the sanitizers watch the reading itself.
            images += std::holds_alternative<FitsImage>(FitsImage::readInProcess(path));
        }
        QVERIFY(images > 0);  // harmless changes (in comments, blanks) still read
    }
};

// QTEST_GUILESS_MAIN, since nothing here shows a widget.
QTEST_GUILESS_MAIN(TestPreviewFits)
#include "test_preview_fits.moc"
