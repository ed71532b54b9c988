// The driver's plain parts, without indiserver: its FITS image against the program's own file,
// INDI's upload names, the camera lock and the bus report as a message.
#include <fitsio.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "core/Frame.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "gpib/BusLock.h"
#include "gpib/Channel.h"
#include "gpib/SimImage.h"
#include "indi/DriverSeams.h"
#include "indi/FrameFits.h"
#include "indi/UploadName.h"

namespace {

struct Image {
    std::vector<short> pixels;
    QMap<QString, QString> keys;
};

Image ReadFits(const QString& path) {
    Image image;
    fitsfile* file = nullptr;
    int status = 0;
    const QByteArray name = QFile::encodeName(path);
    if (fits_open_file(&file, name.constData(), READONLY, &status)) return image;
    image.pixels.resize(size_t(core::kFrameColumns) * core::kFrameRows);
    int anyNull = 0;
    fits_read_img(file, TSHORT, 1, long(image.pixels.size()), nullptr, image.pixels.data(),
                  &anyNull, &status);
    int cards = 0;
    fits_get_hdrspace(file, &cards, nullptr, &status);
    for (int i = 1; i <= cards; ++i) {
        char key[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {};
        int length = 0;
        char card[FLEN_CARD] = {};
        fits_read_record(file, i, card, &status);
        fits_get_keyname(card, key, &length, &status);
        fits_parse_value(card, value, nullptr, &status);
        image.keys.insert(QString::fromLatin1(key),
                          QString::fromLatin1(value).remove(u'\'').trimmed());
    }
    fits_close_file(file, &status);
    if (status != 0) image.pixels.clear();
    return image;
}

}  // namespace

class TestIndiParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The same readout, as the driver sends it and as the program saves it: the same values
    // in the same order, whatever the frame kind (bias pixels sit near the offset, lights
    // carry stars above 32767 in the raw values' high bit).
    void imageMatchesProgramFile_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("seconds");
        QTest::newRow("light") << int(gpib::FrameKind::Light) << 30.0;
        QTest::newRow("dark") << int(gpib::FrameKind::Dark) << 300.0;
        QTest::newRow("bias") << int(gpib::FrameKind::Bias) << 0.0;
    }

    void imageMatchesProgramFile() {
        QFETCH(int, kind);
        QFETCH(double, seconds);
        QTemporaryDir dir;
        const QByteArray readout = gpib::SimImage(7).Make(gpib::FrameKind(kind), seconds, 3) +
                                   QByteArray(core::kReadBufferBytes - core::kImageBytes, ' ');

        indi::FrameFacts facts;
        facts.frameType = QStringLiteral("Dark");
        facts.exposureSeconds = seconds;
        facts.startUtc = QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3, 450), Qt::UTC);
        facts.chipTemperature = -45.3;
        facts.gainSetting = 4;
        facts.raDegrees = 83.8221;
        facts.decDegrees = -5.3911;
        const indi::FitsResult fits = indi::MakeFrameFits(readout, facts);
        QVERIFY(!fits.error);
        QFile sent(dir.filePath(QStringLiteral("sent.fits")));
        QVERIFY(sent.open(QIODevice::WriteOnly));
        sent.write(fits.bytes);
        sent.close();

        QByteArray buffer = readout;
        const files::ImageFileResult saved = files::WriteImageFile(
            files::SystemFileSystem(), dir.path(), QStringLiteral("M42_1.fit"),
            files::FitsHeader({}), buffer, {}, {});
        QVERIFY(!saved.error);

        const Image ours = ReadFits(sent.fileName());
        const Image program = ReadFits(saved.path);
        QVERIFY(!ours.pixels.empty());
        QVERIFY(ours.pixels == program.pixels);
        QCOMPARE(ours.keys.value("BZERO").toDouble(), 0.0);
        QCOMPARE(ours.keys.value("GAIN"), program.keys.value("GAIN"));
        QCOMPARE(ours.keys.value("RNOISE"), program.keys.value("RNOISE"));
        QCOMPARE(ours.keys.value("IMAGETYP"), QStringLiteral("Dark Frame"));
        QCOMPARE(ours.keys.value("DATE-OBS"), QStringLiteral("2026-12-13T01:02:03.450"));
        QCOMPARE(ours.keys.value("CAMGAIN"), QStringLiteral("4"));
        QCOMPARE(ours.keys.value("OBJCTRA"), QStringLiteral("05 35 17.30"));
        QCOMPARE(ours.keys.value("OBJCTDEC"), QStringLiteral("-05 23 27.96"));
    }

    void shortImageRefused() {
        const indi::FitsResult fits = indi::MakeFrameFits(QByteArray(1000, 'x'), {});
        QVERIFY(fits.error);
        QVERIFY(fits.bytes.isEmpty());
    }

    void uploadNames_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty directory") << QStringList() << "IMAGE_XXX"
                                         << "IMAGE_001.fits";
        QTest::newRow("after the highest")
            << QStringList({"IMAGE_002.fits", "IMAGE_010.fits"}) << "IMAGE_XXX"
            << "IMAGE_011.fits";
        QTest::newRow("other prefixes ignored")
            << QStringList({"Dark_005.fits", "IMAGE_1.fit"}) << "IMAGE_XXX"
            << "IMAGE_001.fits";
        QTest::newRow("past three digits") << QStringList({"L_999.fits"}) << "L_XXX"
                                           << "L_1000.fits";
        QTest::newRow("text after the number") << QStringList({"M42_004_R.fits"}) << "M42_XXX_R"
                                               << "M42_005_R.fits";
        QTest::newRow("no number") << QStringList() << "flat"
                                   << "flat.fits";
        QTest::newRow("separators stay inside") << QStringList() << "../up/XXX"
                                                << "_.._up_001.fits";
    }

    void uploadNames() {
        QFETCH(QStringList, present);
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        QTemporaryDir dir;
        for (const QString& file : present) {
            QFile touch(dir.filePath(file));
            QVERIFY(touch.open(QIODevice::WriteOnly));
        }
        QCOMPARE(indi::UploadFileName(dir.path(), prefix), name);
        QCOMPARE(indi::UploadNumber(name, prefix) > 0, prefix.contains(QStringLiteral("XXX")));
    }

    // The lock is per address: a second holder of one address is refused and told who holds
    // it; another address, a released lock, or a simulator is free.
    void busLock() {
        QTemporaryDir dir;
        gpib::BusLock first(QStringLiteral("gpib"), dir.path());
        QVERIFY(!first.Take(QStringLiteral("tessaly")));
        gpib::BusLock same(QStringLiteral("gpib:0:1"), dir.path());
        const core::Outcome refused = same.Take(QStringLiteral("indi_tessaly_ccd"));
        QVERIFY(refused);
        QVERIFY2(
            refused->message.contains(
                QStringLiteral("process %1 (tessaly)").arg(QCoreApplication::applicationPid())),
            qPrintable(refused->message));
        gpib::BusLock other(QStringLiteral("gpib:0:2"), dir.path());
        QVERIFY(!other.Take(QStringLiteral("tessaly")));
        first.Release();
        QVERIFY(!same.Take(QStringLiteral("indi_tessaly_ccd")));
        QVERIFY(!gpib::BusLock::NeedsLock(QStringLiteral("sim:absent")));
        QVERIFY(gpib::BusLock::NeedsLock(QStringLiteral("prologix:192.0.2.1")));
    }

    void reportAsMessage() {
        const QString report =
            gpib::GpibErrorText(QStringLiteral("Error clearing device."), qint16(0x8000), 2, 0);
        const QString text = indi::ReportText(report);
        QVERIFY2(text.startsWith(QStringLiteral("Error clearing device.; ibsta = &H8000 < ERR>")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("ENOL")));
        QVERIFY(!text.contains(QStringLiteral("quitting")));
        QVERIFY(!text.contains(u'\r') && !text.contains(u'\n'));
    }
};

QTEST_GUILESS_MAIN(TestIndiParts)
#include "test_indi_parts.moc"
