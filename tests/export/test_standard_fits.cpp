// The standard header profile as the INDI driver uses it: the same bytes as before the export's
// cards were added to it. The digests are of files made by the driver's own header code before
// it moved to files/StandardFits, from the same image and facts; a change here changes what
// every INDI client receives.
#include <QCryptographicHash>
#include <QTest>

#include "core/Chip.h"
#include "files/ImageFile.h"
#include "files/StandardFits.h"

namespace {

// The camera's frame: pixel p little-endian, a value that differs between neighbours and rows.
QByteArray CameraImage() {
    QByteArray image(core::chip::kImageBytes, '\0');
    for (int p = 0; p < core::chip::kImageBytes / 2; ++p) {
        const quint16 v = quint16((p * 37 + p / 384 * 11) % 65521);
        image[2 * p] = char(v & 0xFF);
        image[2 * p + 1] = char(v >> 8);
    }
    return image;
}

}  // namespace

class TestStandardFits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void driverBytesUnchanged_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("md5");
        QTest::newRow("defaults, no start") << 0 << QByteArray("c8c427dcb4279996c9b3ea0efa8f0b96");
        QTest::newRow("dark with position, gain, odd object")
            << 1 << QByteArray("df92ce4f7abf564262d6d257d0ec60fd");
        QTest::newRow("flat of 0.25 s") << 2 << QByteArray("4c217b8a329c270e30b6a67c547ae5a6");
    }

    void driverBytesUnchanged() {
        QFETCH(int, row);
        QFETCH(QByteArray, md5);
        files::StandardFacts facts;
        if (row == 1) {
            facts.frameType = QStringLiteral("Dark");
            facts.exposureSeconds = 300;
            facts.startUtc = QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3, 450), Qt::UTC);
            facts.chipTemperature = -45.3;
            facts.gainSetting = 4;
            facts.raDegrees = 83.8221;
            facts.decDegrees = -5.3911;
            facts.object = QString::fromUtf8("M42 \xc3\xa9'x");
        } else if (row == 2) {
            facts.frameType = QStringLiteral("Flat");
            facts.exposureSeconds = 0.25;
            facts.startUtc = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        }
        QByteArray ordered = CameraImage();
        files::ToFileOrder(ordered);
        const files::StandardFitsResult fits = files::MakeStandardFits(ordered, facts);
        QVERIFY(!fits.error);
        QCOMPARE(fits.bytes.size(), 446400);
        QCOMPARE(QCryptographicHash::hash(fits.bytes, QCryptographicHash::Md5).toHex(), md5);
    }

    void shortImageRefused() {
        const files::StandardFitsResult fits = files::MakeStandardFits(QByteArray(1000, 'x'), {});
        QVERIFY(fits.error);
        QVERIFY(fits.error->message.contains("1000 of 442368"));
        QVERIFY(fits.bytes.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStandardFits)
#include "test_standard_fits.moc"
