// The driver's plain parts, without indiserver: its FITS image against the program's own file,
// INDI's upload names and local saves with their recovery, the camera lock, and messages (the
// bus report, texts fitted to libindi's limit).
#include <fitsio.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "core/Frame.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "gpib/BusLock.h"
#include "gpib/SimImage.h"
#include "indi/FrameFits.h"
#include "indi/LocalUpload.h"
#include "indi/MessageText.h"
#include "indi/UploadName.h"

namespace {

// Holds what ReadFits got back from a FITS file; empty pixels mean the file could not be read
// whole.
struct Image {
    std::vector<short> pixels;
    QMap<QString, QString> keys;
};

// Reads a full frame of kFrameColumns × kFrameRows values as TSHORT, then walks header cards 1 to
// the card count and maps each keyword to its value with quotes stripped and spaces trimmed.
// cfitsio calls do nothing once status is nonzero, so one failure anywhere carries through to the
// end and clears the pixels. A file that will not open gives an empty image at once.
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
        // Zeroed so that a card whose read fails stores an empty key and value, not stack garbage.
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
    // This also catches a failed close, so a caller's empty() check covers every cfitsio step.
    if (status != 0) image.pixels.clear();
    return image;
}

// A whole frame as the driver makes it.
QByteArray DriverFrame(int seed = 7) {
    // A fixed start time makes every call with the same seed give the same bytes. Tests tell
    // frames apart by their seed.
    indi::FrameFacts facts;
    facts.startUtc = QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3), Qt::UTC);
    return indi::MakeFrameFits(gpib::SimImage(seed).Make(gpib::FrameKind::Light, 1, 1), facts)
        .bytes;
}

// True only if the file opens and every byte is written. A short write counts as failure.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array, so comparing it with a frame fails instead of throwing.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden dot-files and system entries are included so leftover .part files show up. Sorting by
// name keeps list comparisons stable.
QStringList Entries(const QString& directory) {
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestIndiParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The same readout, as the driver sends it and as the program saves it: the same values
    // in the same order, whatever the frame kind (bias pixels sit near the offset, lights
    // carry stars above 32767 in the raw values' high bit).
    void imageMatchesProgramFile_data() {
        // The kind is carried as an int and cast back to gpib::FrameKind in the test.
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
        // Pads the image with spaces from kImageBytes up to kReadBufferBytes. Both writers then
        // get the same full-length buffer.
        const QByteArray readout = gpib::SimImage(7).Make(gpib::FrameKind(kind), seconds, 3) +
                                   QByteArray(core::kReadBufferBytes - core::kImageBytes, ' ');

        indi::FrameFacts facts;
        // Every row is labelled "Dark" whatever its kind, so IMAGETYP is expected as "Dark Frame"
        // on all three rows.
        facts.frameType = QStringLiteral("Dark");
        facts.exposureSeconds = seconds;
        // The 450 ms show up as ".450" in DATE-OBS.
        facts.startUtc = QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3, 450), Qt::UTC);
        facts.chipTemperature = -45.3;
        facts.gainSetting = 4;
        // RA 83.8221° / 15 = 5.58814 h, giving 5 h 35 m 17.30 s. Dec −5.3911° gives −5° 23′
        // 27.96″. These are the sexagesimal strings checked below.
        facts.raDegrees = 83.8221;
        facts.decDegrees = -5.3911;
        const indi::FitsResult fits = indi::MakeFrameFits(readout, facts);
        QVERIFY(!fits.error);
        QFile sent(dir.filePath(QStringLiteral("sent.fits")));
        QVERIFY(sent.open(QIODevice::WriteOnly));
        sent.write(fits.bytes);
        sent.close();

        // WriteImageFile gets a separate copy, so `readout` as given to MakeFrameFits is untouched
        // whatever the writer does with its buffer.
        QByteArray buffer = readout;
        const files::ImageFileResult saved = files::WriteImageFile(
            files::SystemFileSystem(), dir.path(), QStringLiteral("M42_1.fit"),
            files::FitsHeader({}), buffer, {}, {});
        QVERIFY(!saved.error);

        // Both files are read back through the same TSHORT path. Each file's own scaling is
        // applied before the pixels are compared.
        const Image ours = ReadFits(sent.fileName());
        const Image program = ReadFits(saved.path);
        QVERIFY(!ours.pixels.empty());
        // Vector equality checks the length and every value in order.
        QVERIFY(ours.pixels == program.pixels);
        // An absent BZERO also passes, since an empty value converts to 0.0.
        QCOMPARE(ours.keys.value("BZERO").toDouble(), 0.0);
        // If GAIN or RNOISE were missing from both files, they would still compare equal as empty
        // strings.
        QCOMPARE(ours.keys.value("GAIN"), program.keys.value("GAIN"));
        QCOMPARE(ours.keys.value("RNOISE"), program.keys.value("RNOISE"));
        QCOMPARE(ours.keys.value("IMAGETYP"), QStringLiteral("Dark Frame"));
        QCOMPARE(ours.keys.value("DATE-OBS"), QStringLiteral("2026-12-13T01:02:03.450"));
        QCOMPARE(ours.keys.value("CAMGAIN"), QStringLiteral("4"));
        QCOMPARE(ours.keys.value("OBJCTRA"), QStringLiteral("05 35 17.30"));
        QCOMPARE(ours.keys.value("OBJCTDEC"), QStringLiteral("-05 23 27.96"));
    }

    void shortImageRefused() {
        // 1000 bytes is far short of a frame. The result must carry an error and no bytes.
        const indi::FitsResult fits = indi::MakeFrameFits(QByteArray(1000, 'x'), {});
        QVERIFY(fits.error);
        QVERIFY(fits.bytes.isEmpty());
    }

    // Each row gives the files already present, the prefix (XXX marks where the number goes) and
    // the name expected. The number is one above the highest number of the same prefix and
    // extension, at least three digits wide, and grows past 999.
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
        // Path separators in the prefix must not reach the file name, so the name stays inside the
        // upload directory.
        QTest::newRow("separators stay inside") << QStringList() << "../up/XXX"
                                                << "_.._up_001.fits";
        // A prefix without a number's place still gives each frame a name of its own.
        QTest::newRow("no number, name taken") << QStringList({"flat.fits"}) << "flat"
                                               << "flat_001.fits";
        QTest::newRow("no number, series going on")
            << QStringList({"flat.fits", "flat_001.fits", "flat_002.fits"}) << "flat"
            << "flat_003.fits";
        // Numbers past 32 bits go on counting; one too long to count cannot stop the series.
        QTest::newRow("past 32 bits") << QStringList({"IMAGE_2147483647.fits"}) << "IMAGE_XXX"
                                      << "IMAGE_2147483648.fits";
        // A 20-digit number exceeds even an unsigned 64-bit count, about 1.8e19. It is passed
        // over, and the series continues from IMAGE_004.
        QTest::newRow("too long to count")
            << QStringList({"IMAGE_99999999999999999999.fits", "IMAGE_004.fits"}) << "IMAGE_XXX"
            << "IMAGE_005.fits";
        // A trailing slash marks an entry made as a directory. A directory named IMAGE_003.fits
        // still takes that number.
        QTest::newRow("a folder holds a name") << QStringList({"IMAGE_003.fits/"}) << "IMAGE_XXX"
                                               << "IMAGE_004.fits";
    }

    // Creates each listed entry empty, then checks the chosen name.
    void uploadNames() {
        QFETCH(QStringList, present);
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        QTemporaryDir dir;
        for (const QString& file : present) {
            if (file.endsWith(u'/')) {
                QVERIFY(QDir(dir.path()).mkdir(file));
                continue;
            }
            QFile touch(dir.filePath(file));
            QVERIFY(touch.open(QIODevice::WriteOnly));
        }
        QCOMPARE(indi::UploadFileName(dir.path(), prefix), name);
        // UploadNumber must be positive exactly when the name carries a number. For prefix "flat",
        // the name "flat.fits" has none, while "flat_001.fits" does.
        QCOMPARE(indi::UploadNumber(name, prefix) > 0, name != prefix + QStringLiteral(".fits"));
    }

    // Each frame saved gets a name of its own, whatever the prefix and whatever is in the
    // directory; none is thrown away.
    void localSavesNeverCollide_data() {
        // Each row saves one frame per expected name, in that order, into a directory holding the
        // present files.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("numbered") << "Light_XXX" << QStringList({"Light_007.fits"})
                                  << QStringList({"Light_008.fits", "Light_009.fits"});
        QTest::newRow("no number") << "flat" << QStringList()
                                   << QStringList({"flat.fits", "flat_001.fits", "flat_002.fits"});
        QTest::newRow("stray number at 32 bits")
            << "IMAGE_XXX" << QStringList({"IMAGE_2147483647.fits"})
            << QStringList({"IMAGE_2147483648.fits", "IMAGE_2147483649.fits"});
    }

    void localSavesNeverCollide() {
        QFETCH(QString, prefix);
        QFETCH(QStringList, present);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        // Placeholders hold one byte ("x"), so only their names matter.
        for (const QString& name : present) QVERIFY(Write(dir.filePath(name), "x"));
        // One LocalUpload serves every save in the row, so each save must see the files the
        // earlier ones made.
        indi::LocalUpload upload(files::SystemFileSystem());
        const QByteArray frame = DriverFrame();
        for (const QString& name : names) {
            const indi::LocalSave saved = upload.Save(dir.path(), prefix, frame);
            // The ternary avoids dereferencing an empty error when building the failure text.
            QVERIFY2(!saved.error, qPrintable(saved.error ? saved.error->message : QString()));
            QCOMPARE(saved.path, dir.filePath(name));
            QCOMPARE(Read(saved.path), frame);
        }
        // Adds up to one entry per present file and per save. An overwrite would make the count
        // smaller; a leftover hidden temporary would make it larger.
        QCOMPARE(Entries(dir.path()).size(), present.size() + names.size());
    }

    // A directory that cannot be made says what is in the way.
    void uploadDirectoryRefused_data() {
        // setup is "file:NAME" or "link:NAME", made inside the temporary directory. reason is a
        // fragment of the expected message, with {dir} for that directory.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file in the way") << "file:data"
                                           << "data/night"
                                           << "{dir}/data is a file, not a directory.";
        QTest::newRow("the directory is a file") << "file:data"
                                                 << "data"
                                                 << "could not be made: it is a file";
        // The link points at "disk", which is never created, so the link dangles.
        QTest::newRow("a root linked to nothing")
            << "link:root"
            << "root/night"
            << "{dir}/root is a link to {dir}/disk, which does not exist";
    }

    void uploadDirectoryRefused() {
        QFETCH(QString, setup);
        QFETCH(QString, directory);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Takes the text after the colon, the entry's name.
        const QString name = setup.section(u':', 1);
        if (setup.startsWith(QStringLiteral("file:")))
            QVERIFY(Write(dir.filePath(name), "x"));
        else
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("disk")), dir.filePath(name)));
        indi::LocalUpload upload(files::SystemFileSystem());
        const indi::LocalSave saved =
            upload.Save(dir.filePath(directory), "IMAGE_XXX", DriverFrame());
        QVERIFY(saved.error);
        // {dir} is replaced because the temporary directory's path changes on every run.
        QVERIFY2(saved.error->message.contains(QString(reason).replace("{dir}", dir.path())),
                 qPrintable(saved.error->message));
    }

    // Before the first frame goes into a directory, what a crashed save left there is
    // resolved: whole frames are published under a free name, incomplete ones removed, and
    // the window program's hidden images and other files left alone.
    void recoveryBeforeFirstFrame() {
        // Expected result: IMAGE_005's hidden copy is whole and its name is free, so it becomes
        // IMAGE_005. IMAGE_002's name is held by an older file, so its copy takes the lowest free
        // number, 003. The 100000-byte cut of 006 is removed. The hidden hard link of IMAGE_001 is
        // dropped and the named file kept. The new frame then gets 005 + 1 = 006.
        QTemporaryDir dir;
        const QByteArray whole = DriverFrame(3);
        const QByteArray other = DriverFrame(4);
        // Its own name free; its own name taken since; cut short; named before the crash.
        QVERIFY(Write(dir.filePath(".IMAGE_005.fits.0123abcd.part"), whole));
        QVERIFY(Write(dir.filePath(".IMAGE_002.fits.0123abce.part"), other));
        QVERIFY(Write(dir.filePath("IMAGE_002.fits"), "an older file"));
        QVERIFY(Write(dir.filePath(".IMAGE_006.fits.0123abcf.part"), whole.left(100000)));
        QVERIFY(Write(dir.filePath("IMAGE_001.fits"), whole));
        const QByteArray named = QFile::encodeName(dir.filePath("IMAGE_001.fits"));
        const QByteArray hidden = QFile::encodeName(dir.filePath(".IMAGE_001.fits.01234560.part"));
        // A hard link puts the same bytes under the hidden name, like a crash after the frame was
        // named but before its hidden name was removed.
        QCOMPARE(::link(named.constData(), hidden.constData()), 0);
        // Not the driver's: the window program's hidden image, a file of another kind.
        QVERIFY(Write(dir.filePath(".M42_3.fit.0a1b2c3d.part"), "window"));
        QVERIFY(Write(dir.filePath("notes.txt"), "notes"));

        indi::LocalUpload upload(files::SystemFileSystem());
        const QByteArray frame = DriverFrame(5);
        const indi::LocalSave saved = upload.Save(dir.path(), "IMAGE_XXX", frame);
        QVERIFY(!saved.error);
        QCOMPARE(Entries(dir.path()),
                 QStringList({".M42_3.fit.0a1b2c3d.part", "IMAGE_001.fits", "IMAGE_002.fits",
                              "IMAGE_003.fits", "IMAGE_005.fits", "IMAGE_006.fits", "notes.txt"}));
        QCOMPARE(Read(dir.filePath("IMAGE_005.fits")), whole);
        QCOMPARE(Read(dir.filePath("IMAGE_003.fits")), other);
        QCOMPARE(Read(dir.filePath("IMAGE_002.fits")), QByteArray("an older file"));
        QCOMPARE(saved.path, dir.filePath("IMAGE_006.fits"));
        QCOMPARE(Read(saved.path), frame);
        const QString notes = saved.notes.join(u'\n');
        QVERIFY2(notes.contains("IMAGE_005.fits") && notes.contains("IMAGE_003.fits") &&
                     notes.contains(".IMAGE_006.fits.0123abcf.part, was removed"),
                 qPrintable(notes));
        // Recovery reports through notes only; no warnings are expected.
        QVERIFY(saved.warnings.isEmpty());

        // Once per directory: a hidden file that appears later is another save's, not a
        // leftover.
        QVERIFY(Write(dir.filePath(".IMAGE_009.fits.0123abcd.part"), "being written"));
        // The next number is 007, not 010. The fresh .IMAGE_009 part neither counts for numbering
        // nor is recovered.
        const indi::LocalSave next = upload.Save(dir.path(), "IMAGE_XXX", frame);
        QCOMPARE(next.path, dir.filePath("IMAGE_007.fits"));
        QVERIFY(next.notes.isEmpty());
        QVERIFY(QFile::exists(dir.filePath(".IMAGE_009.fits.0123abcd.part")));
    }

    // Only a whole frame of the driver's own layout counts as complete.
    void completeFrames() {
        // Each row pairs file contents with whether IsCompleteFrameFits should accept them. 2880
        // bytes is one FITS block.
        QTemporaryDir dir;
        const QByteArray whole = DriverFrame();
        QByteArray otherSize = whole;
        // Replaces 30 bytes with a 30-character card start declaring 575 rows. The file size stays
        // the same and only the declared layout differs.
        otherSize.replace(otherSize.indexOf("NAXIS2  ="), 30, "NAXIS2  =                  575");
        const QList<QPair<QByteArray, bool>> rows{{whole, true},
                                                  {whole.left(whole.size() - 2880), false},
                                                  {whole.left(2880), false},
                                                  {QByteArray(), false},
                                                  {whole + QByteArray(2880, '\0'), false},
                                                  {otherSize, false}};
        for (int i = 0; i < rows.size(); ++i) {
            // Files are named by row index, and the index is also the failure message.
            const QString path = dir.filePath(QString::number(i));
            QVERIFY(Write(path, rows[i].first));
            QVERIFY2(indi::IsCompleteFrameFits(path) == rows[i].second,
                     qPrintable(QString::number(i)));
        }
    }

    // A client's object name outside printable ASCII still gives a valid frame.
    void objectNameOfAnyText() {
        indi::FrameFacts facts;
        // Holds a non-ASCII letter, a tab and printf-style sequences.
        facts.object = QStringLiteral("M31 Androm\u00e8de\t%p%s%n");
        const indi::FitsResult fits =
            indi::MakeFrameFits(gpib::SimImage(1).Make(gpib::FrameKind::Light, 1, 1), facts);
        QVERIFY(!fits.error);
        QTemporaryDir dir;
        QVERIFY(Write(dir.filePath("o.fits"), fits.bytes));
        // The é and the tab become '?', while "%p%s%n" is kept literally as text.
        QCOMPARE(ReadFits(dir.filePath("o.fits")).keys.value("OBJECT"),
                 QStringLiteral("M31 Androm?de?%p%s%n"));
    }

    // Paths give way in their middle; the reason is kept whole; a text too long for one
    // message goes out in several, none cut inside a character.
    void messagesFitLibindi() {
        // A 300-character folder name makes the path far longer than one message allows.
        const QString path = QStringLiteral("/home/observer/") + QString(300, u'd') +
                             QStringLiteral("/IMAGE_001.fits");
        const QString reason = QStringLiteral(": No space left on device.");
        // indi::Path marks which piece may be shortened. The reason piece stays whole, and the
        // result fits kMessageBytes in UTF-8 bytes.
        const QString fitted = indi::FitMessage(
            {QStringLiteral("The image could not be saved as "), indi::Path(path), reason});
        QVERIFY(fitted.toUtf8().size() <= indi::kMessageBytes);
        QVERIFY2(fitted.startsWith(QStringLiteral("The image could not be saved as /home/obs")),
                 qPrintable(fitted));
        QVERIFY2(fitted.endsWith(QStringLiteral("/IMAGE_001.fits") + reason), qPrintable(fitted));
        QVERIFY(fitted.contains(QStringLiteral("...")));
        // 43 characters to 30: the first 9 ("/home/obs") plus "..." plus the last 18
        // ("der/IMAGE_001.fits").
        QCOMPARE(indi::MiddleShortened("/home/obs/a/very/long/folder/IMAGE_001.fits", 30),
                 QStringLiteral("/home/obs...der/IMAGE_001.fits"));
        // A message that already fits comes back unchanged.
        QCOMPARE(indi::FitMessage({QStringLiteral("Saved to "), indi::Path("/a/b.fits")}),
                 QStringLiteral("Saved to /a/b.fits"));
        // Multi-byte characters are never split.
        const QString wide = QString(200, QChar(0x00e9)) + QStringLiteral("\U0001F52D") +
                             QString(200, QChar(0x00e9));
        const QString shortened = indi::MiddleShortened(wide, 101);
        QVERIFY(shortened.toUtf8().size() <= 101);
        // A split character or a lone surrogate would not survive the UTF-8 round trip unchanged.
        QCOMPARE(QString::fromUtf8(shortened.toUtf8()), shortened);

        // The text runs well past one message, so it must be split.
        const QString report =
            QStringLiteral(
                "The image did not arrive whole (0 of 442368 bytes): Error reading "
                "the image.; ibsta = &H8000 < ERR>; iberr = EABO <Operation aborted "
                "(timeout)>; ibcnt = 0; ") +
            QString(160, u'x') + QStringLiteral(" the end");
        const QStringList parts = indi::MessageParts(report);
        QVERIFY(parts.size() > 1);
        QString joined;
        for (const QString& part : parts) {
            QVERIFY(part.toUtf8().size() <= indi::kMessageBytes);
            // Parts after the first start with a 4-character lead that is dropped before
            // rejoining. simplified() ignores the spacing where the cuts fell.
            joined += (joined.isEmpty() ? part : part.mid(4)) + u' ';
        }
        QCOMPARE(joined.simplified(), report.simplified());
        // The first cut falls right after "ibcnt = 0;", not inside a field.
        QVERIFY(parts[0].endsWith(QStringLiteral("ibcnt = 0;")));
        // A short text comes back as a single part, unchanged.
        QCOMPARE(indi::MessageParts(QStringLiteral("short")), QStringList({"short"}));
    }

    // The lock is per address: a second holder of one address is refused and told who holds
    // it; another address, a released lock, or a simulator is free.
    void busLock() {
        // Take returns an empty Outcome on success. "gpib" and "gpib:0:1" count as the same
        // address here, while "gpib:0:2" does not. All three locks live in one directory, inside
        // this one process.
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
        // After Release, the address held by the first lock can be taken.
        QVERIFY(!same.Take(QStringLiteral("indi_tessaly_ccd")));
        // "sim:" addresses need no lock; "prologix:" ones do.
        QVERIFY(!gpib::BusLock::NeedsLock(QStringLiteral("sim:absent")));
        QVERIFY(gpib::BusLock::NeedsLock(QStringLiteral("prologix:192.0.2.1")));
    }
};

// Runs with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestIndiParts)
#include "test_indi_parts.moc"
