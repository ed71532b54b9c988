// The camera's frame as an Alpaca image: the orientation against the INDI driver's FITS image
// (read back with CFITSIO) and the program's own file order, the ImageBytes form byte for byte,
// and the JSON form equal to it.

#include <fitsio.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "alpaca/Image.h"
#include "core/Chip.h"
#include "core/Frame.h"
#include "files/ImageFile.h"
#include "files/StandardFits.h"

namespace {

constexpr int kColumns = core::chip::kColumns;
constexpr int kRows = core::chip::kRows;
constexpr int kPixels = kColumns * kRows;

// A readout whose every pixel differs from its neighbours, low byte first as the camera sends it,
// with a few words whose top bit is set when `negatives`.
QByteArray Readout(bool negatives = false) {
    QByteArray bytes(core::kReadBufferBytes, ' ');
    for (int k = 0; k < kPixels; ++k) {
        quint16 value = quint16((k * 7919u + 13) % 30000);
        if (negatives && k % 1000 == 0) value = quint16(0x8000 | k % 0x7fff);
        bytes[2 * k] = char(value & 0xff);
        bytes[2 * k + 1] = char(value >> 8);
    }
    return bytes;
}

// The pixels of a FITS file in the order stored, read with CFITSIO.
std::vector<short> ReadFits(const QString& path, long& width, long& height) {
    fitsfile* file = nullptr;
    int status = 0;
    std::vector<short> pixels;
    if (fits_open_file(&file, QFile::encodeName(path).constData(), READONLY, &status)) return {};
    long axes[2] = {0, 0};
    int naxis = 0;
    fits_get_img_dim(file, &naxis, &status);
    fits_get_img_size(file, 2, axes, &status);
    width = axes[0];
    height = axes[1];
    pixels.resize(std::size_t(axes[0] * axes[1]));
    int anyNull = 0;
    fits_read_img(file, TSHORT, 1, long(pixels.size()), nullptr, pixels.data(), &anyNull, &status);
    fits_close_file(file, &status);
    if (status) return {};
    return pixels;
}

qint32 Int32At(const QByteArray& bytes, int index) {
    return qFromLittleEndian<qint32>(bytes.constData() + 4 * index);
}

}  // namespace

Q_DECLARE_METATYPE(alpaca::Subframe)

class TestAlpacaImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ImageArray[x][y] is the INDI driver's FITS pixel (column x, row y as stored), which KStars
    // draws with row 0 at the top, and the program's own file's pixel at the same place.
    void orientationMatchesTheFitsImages() {
        const QByteArray readout = Readout(true);
        const alpaca::Image image = alpaca::ImageFromReadout(readout, {});
        QCOMPARE(image.width, kColumns);
        QCOMPARE(image.height, kRows);

        files::StandardFacts facts;
        QByteArray fileOrder = readout;
        files::ToFileOrder(fileOrder);
        const files::StandardFitsResult fits = files::MakeStandardFits(fileOrder, facts);
        QVERIFY(!fits.error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frame.fits"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(fits.bytes);
        out.close();
        long width = 0;
        long height = 0;
        const std::vector<short> stored = ReadFits(path, width, height);
        QCOMPARE(width, long(kColumns));
        QCOMPARE(height, long(kRows));
        QCOMPARE(stored.size(), std::size_t(kPixels));

        int mismatches = 0;
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                const int j = y * kColumns + x;
                const qint16 own = qFromBigEndian<qint16>(fileOrder.constData() + 2 * j);
                if (image.at(x, y) != stored[j] || image.at(x, y) != own) ++mismatches;
            }
        }
        QCOMPARE(mismatches, 0);
        // The first pixel the camera reads is the picture's last: bottom right.
        QCOMPARE(image.at(kColumns - 1, kRows - 1),
                 qint16(quint8(readout[0]) | quint8(readout[1]) << 8));
    }

    // A subframe is the same rectangle cut from the whole picture.
    void subframeIsCutFromTheWhole() {
        const QByteArray readout = Readout();
        const alpaca::Image whole = alpaca::ImageFromReadout(readout, {});
        const alpaca::Subframe area{.startX = 10, .startY = 500, .numX = 374, .numY = 76};
        const alpaca::Image part = alpaca::ImageFromReadout(readout, area);
        QCOMPARE(part.width, 374);
        QCOMPARE(part.height, 76);
        int mismatches = 0;
        for (int x = 0; x < part.width; ++x)
            for (int y = 0; y < part.height; ++y)
                if (part.at(x, y) != whole.at(x + 10, y + 500)) ++mismatches;
        QCOMPARE(mismatches, 0);
        QVERIFY(alpaca::ImageFromReadout(
                    readout, {.startX = 1, .startY = 0, .numX = kColumns, .numY = kRows})
                    .pixels.empty());
        QVERIFY(alpaca::ImageFromReadout(readout.left(1000), {}).pixels.empty());
    }

    void subframeInsideChip_data() {
        QTest::addColumn<alpaca::Subframe>("area");
        QTest::addColumn<bool>("inside");
        QTest::newRow("whole") << alpaca::Subframe{} << true;
        QTest::newRow("one pixel, last corner")
            << alpaca::Subframe{.startX = 383, .startY = 575, .numX = 1, .numY = 1} << true;
        QTest::newRow("one column too wide")
            << alpaca::Subframe{.startX = 1, .startY = 0, .numX = 384, .numY = 1} << false;
        QTest::newRow("one row too tall")
            << alpaca::Subframe{.startX = 0, .startY = 1, .numX = 1, .numY = 576} << false;
        QTest::newRow("empty") << alpaca::Subframe{.startX = 0, .startY = 0, .numX = 0, .numY = 5}
                               << false;
        QTest::newRow("negative start")
            << alpaca::Subframe{.startX = -1, .startY = 0, .numX = 5, .numY = 5} << false;
        QTest::newRow("overflowing sum")
            << alpaca::Subframe{.startX = 2147483000, .startY = 0, .numX = 2000, .numY = 5}
            << false;
    }
    void subframeInsideChip() {
        QFETCH(alpaca::Subframe, area);
        QFETCH(bool, inside);
        QCOMPARE(area.insideChip(), inside);
    }

    // The header's eleven numbers and the pixels after it, as 16-bit words; the type says
    // whether a word is read signed.
    void imageBytes_data() {
        QTest::addColumn<bool>("negatives");
        QTest::addColumn<int>("transmission");
        QTest::newRow("all positive: UInt16") << false << alpaca::element::kUInt16;
        QTest::newRow("a word with its top bit: Int16") << true << alpaca::element::kInt16;
    }
    void imageBytes() {
        QFETCH(bool, negatives);
        QFETCH(int, transmission);
        const alpaca::Image image = alpaca::ImageFromReadout(
            Readout(negatives), {.startX = 3, .startY = 4, .numX = 50, .numY = 60});
        const QByteArray bytes = alpaca::ImageBytes(image, 4000000000u, 77);
        QCOMPARE(bytes.size(), 44 + 2 * 50 * 60);
        const QList<qint32> header{1,  0, qint32(4000000000u), 77, 44, 2, transmission, 2, 50,
                                   60, 0};
        for (int i = 0; i < header.size(); ++i) QCOMPARE(Int32At(bytes, i), header[i]);
        int mismatches = 0;
        for (int x = 0; x < 50; ++x) {
            for (int y = 0; y < 60; ++y) {
                const char* at = bytes.constData() + 44 + 2 * (x * 60 + y);
                const qint32 value = transmission == alpaca::element::kUInt16
                                         ? qint32(qFromLittleEndian<quint16>(at))
                                         : qint32(qFromLittleEndian<qint16>(at));
                if (value != image.at(x, y)) ++mismatches;
            }
        }
        QCOMPARE(mismatches, 0);
    }

    void imageBytesError() {
        const QString message = QStringLiteral("No image is ready \u00B0");
        const QByteArray bytes = alpaca::ImageBytesError(0x40B, message, 5, 6);
        const QList<qint32> header{1, 0x40B, 5, 6, 44, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < header.size(); ++i) QCOMPARE(Int32At(bytes, i), header[i]);
        QCOMPARE(QString::fromUtf8(bytes.mid(44)), message);
    }

    // The JSON form: the envelope with Type 2, Rank 2, x outer and y inner, the same values.
    void jsonEqualsImageBytes() {
        const alpaca::Image image = alpaca::ImageFromReadout(Readout(true), {});
        QElapsedTimer timer;
        timer.start();
        const QByteArray json = alpaca::ImageArrayJson(image, 12, 34);
        qInfo("The whole frame as JSON: %lld bytes in %lld ms", qint64(json.size()),
              timer.elapsed());
        QJsonParseError parseError;
        const QJsonObject object = QJsonDocument::fromJson(json, &parseError).object();
        QCOMPARE(parseError.error, QJsonParseError::NoError);
        QCOMPARE(object.value("ClientTransactionID").toInt(), 12);
        QCOMPARE(object.value("ServerTransactionID").toInt(), 34);
        QCOMPARE(object.value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(object.value("Type").toInt(), 2);
        QCOMPARE(object.value("Rank").toInt(), 2);
        const QJsonArray columns = object.value("Value").toArray();
        QCOMPARE(columns.size(), kColumns);
        int mismatches = 0;
        for (int x = 0; x < kColumns; ++x) {
            const QJsonArray column = columns.at(x).toArray();
            if (column.size() != kRows) ++mismatches;
            for (int y = 0; y < column.size(); ++y)
                if (column.at(y).toInt() != image.at(x, y)) ++mismatches;
        }
        QCOMPARE(mismatches, 0);
        QVERIFY(json.contains("-"));  // the negative words are there, as numbers
    }
};

QTEST_GUILESS_MAIN(TestAlpacaImage)
#include "test_alpaca_image.moc"
