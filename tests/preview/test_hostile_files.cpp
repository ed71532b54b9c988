// Files in the night directory that the program did not write, made to hurt: each is read
// through the preview's reading and the night's reading threads, gives a clear result, and this
// process goes on. Files are made here, byte by byte where the header is the point.

#include <fitsio.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "QueuedSpy.h"
#include "analysis/ImageRead.h"
#include "analysis/NightReader.h"
#include "analysis/Statistics.h"
#include "fitsread/FitsImage.h"
#include "fitsread/ReaderProcess.h"
#include "preview/ImagePreview.h"
#include "preview/samples/SampleFits.h"

using namespace preview;
using namespace analysis;
using namespace fitsread;
namespace samples = preview::samples;

Q_DECLARE_METATYPE(fitsread::FitsFault)

namespace {

// A FITS header of these cards and END, filled to whole blocks.
QByteArray header(const QList<QByteArray>& cards) {
    QByteArray h;
    for (const QByteArray& card : cards) h += card.leftJustified(80, ' ', true);
    h += QByteArray("END").leftJustified(80);
    return h.leftJustified((h.size() + 2879) / 2880 * 2880, ' ');
}

QByteArray card(const char* key, const QByteArray& value) {
    return QByteArray(key).leftJustified(8) + "= " + value.rightJustified(20);
}

QByteArray primaryWithoutData() {
    return header(
        {card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"), card("EXTEND", "T")});
}

// An image extension of 32 x 24 16-bit pixels (one block of data) with the given counts.
QByteArray imageExtension(const QByteArray& pcount, const QByteArray& gcount) {
    return primaryWithoutData() +
           header({card("XTENSION", "'IMAGE   '"), card("BITPIX", "16"), card("NAXIS", "2"),
                   card("NAXIS1", "32"), card("NAXIS2", "24"), card("PCOUNT", pcount),
                   card("GCOUNT", gcount)}) +
           QByteArray(2880, '\0');
}

samples::SampleImage smallImage(int bitpix, std::vector<double> values, int compression = 0) {
    samples::SampleImage s;
    s.bitpix = bitpix;
    s.width = 32;
    s.height = 24;
    s.values = std::move(values);
    s.compression = compression;
    if (bitpix == SHORT_IMG) s.bzero = 32768;
    return s;
}

std::vector<double> sky(double level, double peak) {
    auto v = samples::starValues(32, 24, level, 3, {{10, 8, peak, 1.5}});
    for (double& x : v) x = std::round(x);
    return v;
}

enum class Kind { Bytes, Sparse, Fifo, Directory, LinkToDevZero, Image, DamagedTiles, OwnFrame };

struct Hostile {
    const char* name;  // the file's name in the night directory
    Kind kind;
    QByteArray bytes;  // for Kind::Bytes
    std::vector<double> values = {};
};

}  // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_night;

    // Makes the file; the path, or "" with a failure recorded.
    QString make(const Hostile& h) {
        const QString path = m_night.filePath(QLatin1String(h.name));
        const QByteArray name = QFile::encodeName(path);
        switch (h.kind) {
            case Kind::Bytes:
                if (auto e = samples::writeFile(path, h.bytes))
                    qFatal("%s", qPrintable(e->message));
                break;
            case Kind::Sparse: {
                // The header, then a hole to the length it declares: no disk space used.
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(h.bytes) != h.bytes.size() ||
                    !file.resize(h.bytes.size() + (qint64(2) << 30))) {
                    qFatal("sparse file failed");
                }
                break;
            }
            case Kind::Fifo:
                if (::mkfifo(name.constData(), 0644) != 0) qFatal("mkfifo failed");
                break;
            case Kind::Directory:
                if (!QDir().mkpath(path)) qFatal("mkdir failed");
                break;
            case Kind::LinkToDevZero:
                if (!QFile::link(QStringLiteral("/dev/zero"), path)) qFatal("link failed");
                break;
            case Kind::Image:
                if (auto e = samples::writeImage(path, smallImage(FLOAT_IMG, h.values)))
                    qFatal("%s", qPrintable(e->message));
                break;
            case Kind::DamagedTiles: {
                auto image = smallImage(SHORT_IMG, sky(30000, 35000), RICE_1);
                image.strings = {{"OBJECT", "NGC 2392"}, {"DATE-OBS", "2026-12-12T21:30:05"}};
                if (auto e = samples::writeImage(path, image)) qFatal("%s", qPrintable(e->message));
                // A changed byte in the first compressed tile, where the fuzzer found CFITSIO's
                // Rice decoder running past its buffer (fuzz/regressions/): an error, or a
                // crash of the reader program, depending on what lies beyond.
                QByteArray bytes = samples::readFile(path);
                bytes[6030] = char(0x6c);
                if (auto e = samples::writeFile(path, bytes)) qFatal("%s", qPrintable(e->message));
                break;
            }
            case Kind::OwnFrame: {
                auto values = samples::frameHeader();
                values.chipTemperature = QStringLiteral("NaN");
                const auto pixels = samples::starField(samples::kWidth, samples::kHeight, 1000, 10,
                                                       {{100, 150, 3000, 1.5}});
                if (auto e =
                        samples::saveFrame(m_night.path(), QLatin1String(h.name), pixels, values))
                    qFatal("%s", qPrintable(e->message));
                break;
            }
        }
        return path;
    }

    static QList<Hostile> hostiles() {
        std::vector<double> odd(32 * 24, 100);
        odd[3] = INFINITY;
        odd[4] = -INFINITY;
        odd[5] = NAN;
        odd[40] = 5000;
        // Values at the ends of single precision: sums, squares and positions made from them
        // overflow unless computed with care.
        std::vector<double> extreme(32 * 24, 100);
        for (int y = 10; y < 13; ++y)
            for (int x = 10; x < 13; ++x) extreme[std::size_t(y * 32 + x)] = 3.4e38;
        extreme[0] = -3.4e38;
        return {
            {"HugeGcount_1.fit", Kind::Bytes, imageExtension("0", "100000000")},
            {"HugePcount_1.fit", Kind::Bytes, imageExtension("1000000000000000", "1")},
            {"AxesOverflow_1.fit", Kind::Bytes,
             header({card("SIMPLE", "T"), card("BITPIX", "16"), card("NAXIS", "4"),
                     card("NAXIS1", "32"), card("NAXIS2", "24"), card("NAXIS3", "4294967296"),
                     card("NAXIS4", "4294967296")}) +
                 QByteArray(2880, '\0')},
            {"DamagedTiles_1.fits.fz", Kind::DamagedTiles, {}},
            {"Sparse2GB_1.fit", Kind::Sparse,
             header({card("SIMPLE", "T"), card("BITPIX", "-32"), card("NAXIS", "2"),
                     card("NAXIS1", "32768"), card("NAXIS2", "16384")})},
            {"Empty_1.fit", Kind::Bytes, QByteArray()},
            {"Fifo_1.fit", Kind::Fifo, {}},
            {"Directory_1.fit", Kind::Directory, {}},
            {"DevZero_1.fit", Kind::LinkToDevZero, {}},
            {"InfNan_1.fits", Kind::Image, {}, odd},
            {"Extreme_1.fits", Kind::Image, {}, extreme},
            {"NanTemperature_1.fit", Kind::OwnFrame, {}},
        };
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_night.isValid());
        for (const Hostile& h : hostiles()) make(h);
    }

    void eachFileGivesAClearResult_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<FitsFault>("fault");
        QTest::addColumn<QString>("reason");
        const auto row = [](const char* name, bool shown, FitsFault fault, const char* reason) {
            QTest::newRow(name) << QString::fromLatin1(name) << shown << fault
                                << QString::fromLatin1(reason);
        };
        row("HugeGcount_1.fit", false, FitsFault::Truncated, "declares 153600001920 bytes");
        row("HugePcount_1.fit", false, FitsFault::Truncated, "declares");
        row("AxesOverflow_1.fit", false, FitsFault::Unsupported, "more pixels");
        row("DamagedTiles_1.fits.fz", false, FitsFault::Unreadable, "");
        row("Sparse2GB_1.fit", false, FitsFault::Unsupported, "too large to preview");
        row("Empty_1.fit", false, FitsFault::NotFits, "empty");
        row("Fifo_1.fit", false, FitsFault::Unreadable, "is a FIFO");
        row("Directory_1.fit", false, FitsFault::Unreadable, "is a directory");
        row("DevZero_1.fit", false, FitsFault::Unreadable, "is a device");
        row("InfNan_1.fits", true, FitsFault::Unreadable, "");
        row("Extreme_1.fits", true, FitsFault::Unreadable, "");
        row("NanTemperature_1.fit", true, FitsFault::Unreadable, "");
    }
    void eachFileGivesAClearResult() {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        QFETCH(FitsFault, fault);
        QFETCH(QString, reason);
        const auto result = readImage(m_night.filePath(name));
        if (const auto* e = std::get_if<FitsError>(&result)) {
            qInfo("%s", qPrintable(e->message));
            QVERIFY2(!shown, qPrintable(e->message));
            QCOMPARE(e->fault, fault);
            QVERIFY2(e->message.contains(name), qPrintable(e->message));
            QVERIFY2(e->message.size() > name.size() + 10, qPrintable(e->message));
            QVERIFY2(e->message.contains(reason), qPrintable(e->message));
            return;
        }
        QVERIFY(shown);
        const FitsImage& image = std::get<FitsImage>(result);
        for (float v : image.values()) QVERIFY(std::isfinite(v));
        const Statistics stats = Statistics::of(image);
        QVERIFY(std::isfinite(stats.mean) && std::isfinite(stats.stddev));
        QCOMPARE(image.number("TEMPERAT"), std::nullopt);
    }

    // The fuzzer's finds (fuzz/README.md), read as the program reads them.
    void fuzzFindsGiveAResult_data() {
        QTest::addColumn<QString>("path");
        const QDir finds(QStringLiteral(TESSALY_FUZZ_DIR "/regressions"));
        const QStringList names = finds.entryList(QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) QTest::newRow(qPrintable(name)) << finds.filePath(name);
    }
    void fuzzFindsGiveAResult() {
        QFETCH(QString, path);
        const auto result = readImage(path);
        if (const auto* e = std::get_if<FitsError>(&result)) {
            qInfo("%s", qPrintable(e->message));
            QVERIFY(e->message.startsWith(QFileInfo(path).fileName() + QStringLiteral(": ")));
        }
    }

    // The reader program's own failures: each costs the file, with its reason.
    void readerFailuresCostTheFile_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        QTest::newRow("crash") << QByteArray("kill -SEGV $$") << "the reader crashed on it";
        QTest::newRow("abort") << QByteArray("kill -ABRT $$") << "the reader crashed on it";
        QTest::newRow("no answer") << QByteArray("exit 3") << "exit status 3";
        QTest::newRow("garbage") << QByteArray("printf 'TSFR garbage'")
                                 << "the reader's answer is malformed";
        QTest::newRow("processor time") << QByteArray("kill -XCPU $$") << "processor time";
    }
    void readerFailuresCostTheFile() {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        const QString program = m_night.filePath("reader.sh");
        QVERIFY(!samples::writeFile(program, "#!/bin/sh\n" + script + "\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        const auto result = ReaderProcess::read(m_night.filePath("InfNan_1.fits"), program);
        QVERIFY(std::holds_alternative<FitsError>(result));
        const FitsError& e = std::get<FitsError>(result);
        QCOMPARE(e.fault, FitsFault::Unreadable);
        QVERIFY2(e.message.startsWith("InfNan_1.fits: unreadable: "), qPrintable(e.message));
        QVERIFY2(e.message.contains(reason), qPrintable(e.message));
        QVERIFY(QFile::remove(program));
    }

    // On the real clock: a reader that hangs is stopped at the time limit.
    void hangingReaderIsStopped() {
        const QString program = m_night.filePath("hang.sh");
        QVERIFY(!samples::writeFile(program, "#!/bin/sh\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        QList<bool> waits;
        const auto result = ReaderProcess::read(m_night.filePath("InfNan_1.fits"), program,
                                                std::chrono::milliseconds(200),
                                                [&](bool fresh) { waits << fresh; });
        // Meanwhile the waiting thread was called back to keep its windows drawn.
        QVERIFY(!waits.isEmpty());
        QCOMPARE(waits.count(true), 1);
        QVERIFY(waits.first());
        QVERIFY(std::holds_alternative<FitsError>(result));
        QVERIFY2(std::get<FitsError>(result).message.contains("took longer than 0.2 s"),
                 qPrintable(std::get<FitsError>(result).message));
        QVERIFY(QFile::remove(program));
    }

    // The night's reading threads read the whole directory: the images and our frame are
    // measured, the rest is passed over, and nothing blocks on the FIFO.
    void nightReaderReadsPastThem() {
        NightReader reader;
        // Both workers emit `measured`: received here, queued, never appended to from there.
        QueuedSpy measured(&reader, &NightReader::measured);
        QSignalSpy finished(&reader, &NightReader::finished);
        reader.start(m_night.path());
        QVERIFY(finished.wait(60000));
        QStringList paths;
        for (const auto& [read, record] : measured.calls()) {
            paths << QFileInfo(record.path).fileName();
            QCOMPARE(record.temperature, std::nullopt);
            QVERIFY(std::isfinite(record.sky) && std::isfinite(record.hfr));
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{"Extreme_1.fits", "InfNan_1.fits", "NanTemperature_1.fit"}));
    }

    // With the preview open on that night, frames saved one after another each appear, and a
    // hostile file shown says why it is not.
    void previewShowsEverySavedFrame() {
        ImagePreview w(m_night.path());
        QSignalSpy read(&w, &ImagePreview::nightRead);
        w.show();
        QVERIFY(read.wait(60000));
        const std::size_t before = w.night().frames().size();
        for (int i = 1; i <= 4; ++i) {
            const QString name = QStringLiteral("Series_%1.fit").arg(i);
            QVERIFY(
                !samples::saveFrame(m_night.path(), name,
                                    samples::starField(samples::kWidth, samples::kHeight, 1000, 10,
                                                       {{100, 150, 3000, 1.5}}, unsigned(i))));
            QSignalSpy shown(&w, &ImagePreview::fileShown);
            w.showFile(m_night.filePath(name));
            QVERIFY(shown.wait(60000));
            QVERIFY(w.hasImage());
            QCOMPARE(w.message(), QString());
            QCOMPARE(w.night().frames().size(), before + std::size_t(i));
        }
        for (const Hostile& h : hostiles()) {
            QSignalSpy shown(&w, &ImagePreview::fileShown);
            w.showFile(m_night.filePath(QLatin1String(h.name)));
            QVERIFY(shown.wait(60000));
            if (h.kind == Kind::Image || h.kind == Kind::OwnFrame) {
                QVERIFY2(w.hasImage(), qPrintable(w.message()));
                continue;
            }
            QVERIFY2(!w.hasImage(), h.name);
            QVERIFY2(w.message().contains(QLatin1String(h.name)), qPrintable(w.message()));
        }
        // The images among them were already the night's frames; nothing else joined.
        QCOMPARE(w.night().frames().size(), before + 4);
    }
};

QTEST_MAIN(TestHostileFiles)
#include "test_hostile_files.moc"
