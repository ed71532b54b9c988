#include <fitsio.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "StoreRig.h"
#include "files/DiskSpace.h"
#include "files/Logs.h"

using files::kFitsFileBytes;
using files::kImageBytes;

namespace {

// Pixel j of the stored frame (FITS order, big-endian): the camera's frame turned by 180 degrees.
quint16 StoredPixel(const QByteArray& file, int j) {
    const int at = files::kBlockLength + 2 * j;
    return quint16((uchar(file[at]) << 8) | uchar(file[at + 1]));
}

constexpr int kPixels = kImageBytes / 2;

}  // namespace

class TestSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeSave() {
        StoreRig rig;
        rig.StartUp();
        rig.view.setExposureTimeText("30");
        QVERIFY(!rig.save.SaveImage());

        const QByteArray file = rig.read(rig.inNight("Test_1.fit"));
        QCOMPARE(file.size(), kFitsFileBytes);
        QCOMPARE(file.left(80).trimmed(),
                 QByteArray("SIMPLE  =                    T / CONFORMS TO FITS"));
        QCOMPARE(file.mid(10 * 80, 80).trimmed(), QByteArray("OBJECT  = 'Test'"));
        QCOMPARE(file.mid(19 * 80, 80).trimmed(), QByteArray("EXPTIME = 30"));
        QCOMPARE(file.mid(23 * 80, 80).trimmed(), QByteArray("TEMPERAT= '-45.3'"));
        for (int j : {0, 1, 383, 384, 100000, kPixels - 1})
            QCOMPARE(StoredPixel(file, j), CameraPixel(kPixels - 1 - j));
        QCOMPARE(file.right(1152), QByteArray(1152, ' '));

        QCOMPARE(rig.camera.commands, QList<QByteArray>{":J"});
        QCOMPARE(rig.camera.reads, 1);
        QVERIFY(rig.messages.shown.isEmpty());
        QCOMPARE(rig.view.statusHistory,
                 QStringList({"Status: Writing File...", "Status: Writing File....",
                              "Status: Writing File.....", "Status: Converting to Fits...",
                              "Status: Ready"}));
        QCOMPARE(rig.view.savingProgress, QList<int>({25, 50, 75, 100}));
        QCOMPARE(rig.view.Text1, QStringLiteral("2880"));
        QCOMPARE(rig.view.text2History, QStringList({"2880", "445248", "446400"}));
        QCOMPARE(rig.view.txtGPIBStatus,
                 QStringLiteral("GPIB Status: ") + QString::number(gpib::END | gpib::CMPL));
        QVERIFY(!rig.view.savingOpen);
        QCOMPARE(rig.view.greyed, 1);
        QCOMPARE(rig.view.restored, 1);
        QVERIFY(rig.view.operationsEnabled);
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_2.fit"));
        QCOMPARE(rig.entries(), QStringList{"Test_1.fit"});  // no hidden leftovers
        QVERIFY(QFileInfo(rig.disk.path() + "/data/star.img").isFile());
        QCOMPARE(QFileInfo(rig.disk.path() + "/data/star.img").size(), 0);
        QCOMPARE(rig.logLines().last(),
                 QStringLiteral("2024-03-05 20:59:30   Test_1.fit   Exp. Time: 30"));

        // The next save takes the next number and leaves the first file alone.
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.read(rig.inNight("Test_1.fit")), file);
        QCOMPARE(QFileInfo(rig.inNight("Test_2.fit")).size(), kFitsFileBytes);
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_3.fit"));
    }

    void readBackWithCfitsio() {
        StoreRig rig;
        rig.StartUp();
        rig.view.setObjectName("Barnard's Star      ");
        QVERIFY(!rig.save.SaveImage());
        const QByteArray path = QFile::encodeName(rig.inNight("Barna_1.fit"));

        fitsfile* fits = nullptr;
        int status = 0;
        QCOMPARE(fits_open_file(&fits, path.constData(), READONLY, &status), 0);
        int naxis = 0;
        long size[2] = {0, 0};
        fits_get_img_dim(fits, &naxis, &status);
        fits_get_img_size(fits, 2, size, &status);
        QCOMPARE(naxis, 2);
        QCOMPARE(size[0], 384L);
        QCOMPARE(size[1], 576L);

        char object[FLEN_VALUE] = {};
        fits_read_key(fits, TSTRING, "OBJECT", object, nullptr, &status);
        QCOMPARE(QString::fromLatin1(object), QStringLiteral("Barnard's Star"));
        double exptime = -1;
        fits_read_key(fits, TDOUBLE, "EXPTIME", &exptime, nullptr, &status);
        QCOMPARE(exptime, 1.0);

        // Row 2, column 5 (1-based): stored pixel 384 + 4.
        long first[2] = {5, 2};
        short pixel = 0;
        fits_read_pix(fits, TSHORT, first, 1, nullptr, &pixel, nullptr, &status);
        QCOMPARE(status, 0);
        QCOMPARE(quint16(pixel), CameraPixel(kPixels - 1 - (384 + 4)));
        fits_close_file(fits, &status);
        QCOMPARE(status, 0);
    }

    // fitsverify finds exactly the two departures the stored files have always had: the
    // day-first DATE-OBS and the blank (not zero) fill after the data.
    void fitsverifyFindsOnlyTheKnownDepartures() {
        const QString fitsverify = QStandardPaths::findExecutable("fitsverify");
        if (fitsverify.isEmpty()) QSKIP("fitsverify is not installed");
        StoreRig rig;
        rig.StartUp();
        QVERIFY(!rig.save.SaveImage());

        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(fitsverify, {rig.inNight("Test_1.fit")});
        QVERIFY(run.waitForFinished(30000));
        const QString report = QString::fromLocal8Bit(run.readAll());
        QStringList errors;
        for (const QString& line : report.split(u'\n'))
            if (line.contains("*** Error:")) errors << line.trimmed();
        qInfo().noquote() << errors.join(u'\n');
        QVERIFY2(errors.size() == 2, qPrintable(report));
        QVERIFY2(errors[0].contains("DATE-OBS"), qPrintable(report));
        QVERIFY2(errors[1].contains("fill", Qt::CaseInsensitive), qPrintable(report));
    }

    // Whatever the read brings, the file is whole: missing bytes stay blanks, and after the
    // reversal they come first. Only an error bit raises the report, once. A frame with fewer
    // bytes than the image, whatever ended the read, is never passed as good: its save line is
    // followed by the INCOMPLETE line with the full count, and the status says so.
    void readOutcomes_data() {
        QTest::addColumn<long>("sent");
        QTest::addColumn<bool>("fails");
        QTest::newRow("whole frame at EOI") << long(kImageBytes) << false;
        QTest::newRow("whole frame, then time-out") << long(kImageBytes) << true;
        QTest::newRow("short frame at EOI") << 100000L << false;
        QTest::newRow("timeout midway") << 100000L << true;
        QTest::newRow("one byte short") << long(kImageBytes - 1) << false;
        QTest::newRow("nothing arrives") << 0L << true;
    }
    void readOutcomes() {
        QFETCH(long, sent);
        QFETCH(bool, fails);
        StoreRig rig;
        rig.StartUp();
        rig.camera.imageBytes = sent;
        rig.camera.readFails = fails;
        QVERIFY(!rig.save.SaveImage());

        const QByteArray file = rig.read(rig.inNight("Test_1.fit"));
        QCOMPARE(file.size(), kFitsFileBytes);
        const qsizetype blanks = kImageBytes - sent;
        QCOMPARE(file.mid(files::kBlockLength, blanks), QByteArray(blanks, ' '));
        QByteArray arrived = rig.camera.frame.left(sent);
        std::reverse(arrived.begin(), arrived.end());
        QCOMPARE(file.mid(files::kBlockLength + blanks, sent), arrived);
        QCOMPARE(rig.messages.shown.size(), fails ? 1 : 0);
        if (fails) {
            QCOMPARE(rig.messages.shown[0].title, QStringLiteral("Error"));
            QVERIFY(rig.messages.shown[0].text.startsWith(
                "Error reading  . from device during save.\r\n"));
        }
        const QStringList lines = rig.logLines();
        const bool incomplete = sent < kImageBytes;
        QCOMPARE(lines.size(), incomplete ? 3 : 2);  // the start line, the save line, and...
        QVERIFY(lines[1].endsWith(QStringLiteral("   Test_1.fit   Exp. Time: 1")));
        if (incomplete)
            QCOMPARE(lines[2], QStringLiteral("2024-03-05 21:00:00 INCOMPLETE IMAGE Test_1.fit: "
                                              "%1 of 442368 bytes received")
                                   .arg(sent));
        QCOMPARE(rig.view.txtStatus, incomplete ? QStringLiteral("Status: Image incomplete")
                                                : QStringLiteral("Status: Ready"));
    }

    // A telescope message arriving during the bus read is handled at the name search: the file,
    // its cards and its log line carry the new target.
    void targetChangeDuringTheRead() {
        StoreRig rig;
        rig.StartUp();
        rig.camera.duringRead = [&] {
            QTimer::singleShot(0, [&] {
                rig.state.TargetRA = "05 35 17.300";
                rig.view.setObjectName("M 42                ");
            });
        };
        QVERIFY(!rig.save.SaveImage());
        const QByteArray file = rig.read(rig.inNight("M42_1.fit"));
        QCOMPARE(file.size(), kFitsFileBytes);
        QCOMPARE(file.mid(10 * 80, 80).trimmed(), QByteArray("OBJECT  = 'M 42                '"));
        QCOMPARE(file.mid(24 * 80, 80).trimmed(), QByteArray("OBJCTRA = '05 35 17.300'"));
        QVERIFY(rig.logLines().last().contains("   M42_1.fit   "));
        QCOMPARE(rig.view.txtFilename, QStringLiteral("M42_2.fit"));
    }

    void hostileTargetStaysInside() {
        StoreRig rig;
        rig.StartUp();
        rig.view.setObjectName("../../etc/passwd");
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.entries(), QStringList{"_._.._1.fit"});
        QCOMPARE(QDir(rig.disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The name shown was taken after the search (another program, or a directory of that name,
    // which the search ignores): the file goes to the next free name and replaces nothing.
    void nameTakenMeanwhile() {
        StoreRig rig;
        rig.StartUp();
        QVERIFY(QDir().mkdir(rig.inNight("Test_1.fit")));
        rig.fileSystem.beforePublish = [&](const QString& to) {
            if (to.endsWith("Test_2.fit") && !QFile::exists(to)) rig.touch("Test_2.fit");
        };
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.read(rig.inNight("Test_2.fit")), QByteArray("x"));
        QCOMPARE(QFileInfo(rig.inNight("Test_3.fit")).size(), kFitsFileBytes);
        QVERIFY(rig.logLines().last().contains("   Test_3.fit   "));
        QCOMPARE(rig.entries(), QStringList({"Test_1.fit", "Test_2.fit", "Test_3.fit"}));
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));
    }

    // Each failure leaves no file, full or partial, tells the operator the path and the reason,
    // logs the failed save, never shows success, and gives the controls back.
    void failures_data() {
        using Call = FaultyFileSystem::Call;
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full in the image")
            << int(Call::Write) << int(std::errc::no_space_on_device) << qint64(100000)
            << "No space left on device";
        QTest::newRow("disk full at the fill")
            << int(Call::Write) << int(std::errc::no_space_on_device)
            << qint64(files::kBlockLength + kImageBytes) << "No space left on device";
        QTest::newRow("read-only directory")
            << int(Call::CreateNew) << int(std::errc::permission_denied) << qint64(0)
            << "Permission denied";
        QTest::newRow("read-only file system")
            << int(Call::CreateNew) << int(std::errc::read_only_file_system) << qint64(0)
            << "Read-only file system";
        QTest::newRow("flush fails")
            << int(Call::Sync) << int(std::errc::io_error) << qint64(0) << "Input/output error";
        QTest::newRow("name refused") << int(Call::Publish) << int(std::errc::invalid_argument)
                                      << qint64(0) << "Invalid argument";
    }
    void failures() {
        QFETCH(int, call);
        QFETCH(int, error);
        QFETCH(qint64, budget);
        QFETCH(QString, reason);
        StoreRig rig;
        rig.StartUp();
        rig.fileSystem.failing = FaultyFileSystem::Call(call);
        rig.fileSystem.error = std::errc(error);
        rig.fileSystem.writeBudget = budget;

        const core::Outcome outcome = rig.save.SaveImage();
        QVERIFY(outcome);
        QCOMPARE(rig.entries(), QStringList());
        QCOMPARE(rig.messages.shown.size(), 1);
        const QString text = rig.messages.shown[0].text;
        QCOMPARE(text, outcome->message);
        QVERIFY2(text.contains(rig.inNight("Test_1.fit")) && text.contains(reason),
                 qPrintable(text));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Save failed"));
        QVERIFY(!rig.view.statusHistory.contains("Status: Ready"));
        QVERIFY(!rig.view.savingOpen);
        QVERIFY(rig.view.operationsEnabled);
        // Marked from its first character and without "Exp. Time:", so a script that reads
        // save lines never counts it.
        QCOMPARE(rig.logLines().last(),
                 QStringLiteral("SAVE FAILED 2024-03-05 20:59:30 Test_1.fit (exposure time 1): ") +
                     reason);
        QVERIFY(files::SaveLineFileName(rig.logLines().last()).isEmpty());
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));

        // The next save, with the disk fine again, works under the same name.
        rig.fileSystem.failing = FaultyFileSystem::Call::None;
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.entries(), QStringList{"Test_1.fit"});
    }

    // The frame stands complete under its name but its directory could not be flushed: it is
    // saved (told so, with the power-cut risk), logged as saved, never called lost.
    void directoryFlushFails() {
        StoreRig rig;
        rig.StartUp();
        rig.fileSystem.failing = FaultyFileSystem::Call::SyncDirectory;
        rig.fileSystem.error = std::errc::io_error;
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.entries(), QStringList{"Test_1.fit"});
        QCOMPARE(rig.messages.shown.size(), 1);
        const QString text = rig.messages.shown[0].text;
        QVERIFY2(text.contains(rig.inNight("Test_1.fit")) && text.contains("saved") &&
                     text.contains("power cut") && text.contains("Input/output error") &&
                     !text.contains("NOT"),
                 qPrintable(text));
        QCOMPARE(rig.logLines().last(),
                 QStringLiteral("2024-03-05 20:59:30   Test_1.fit   Exp. Time: 1"));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
        QCOMPARE(rig.store.lastSavedPath(), rig.inNight("Test_1.fit"));
    }

    // A root that is not the default one is never made: its absence is told once at start-up
    // (the path, and that a data disk may not be mounted); saves fail without reading the
    // camera until it exists, then work, the night directory made one level only.
    void missingImageRootIsToldNotMade() {
        StoreRig rig(QString(), StoreRig::ImageRoot::MustExist);
        const QString root = rig.disk.path() + "/CCDImages";
        rig.StartUp();
        QCOMPARE(rig.messages.shown.size(), 1);
        const QString told = rig.messages.shown[0].text;
        QVERIFY2(told.contains(root) && told.contains("data disk may not be mounted"),
                 qPrintable(told));
        QVERIFY(!QFileInfo::exists(root));

        for (int save = 0; save < 2; ++save) {
            const core::Outcome outcome = rig.save.SaveImage();
            QVERIFY(outcome);
            QVERIFY2(outcome->message.contains("NOT saved") && outcome->message.contains(root),
                     qPrintable(outcome->message));
        }
        QCOMPARE(rig.camera.reads, 0);  // the frame stays in the camera
        QCOMPARE(rig.messages.shown.size(), 3);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Save failed"));
        QVERIFY(!QFileInfo::exists(root));

        QVERIFY(QDir().mkdir(root));  // the disk is mounted
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(QFileInfo(rig.inNight("Test_1.fit")).size(), kFitsFileBytes);
    }

    // The default root (and only it) is made on first use, with the night directory in it.
    void defaultRootIsMade() {
        StoreRig rig;
        rig.StartUp();
        QVERIFY(QFileInfo(rig.night()).isDir());
        QVERIFY(rig.messages.shown.isEmpty());
        // One level only: a root whose parent is missing is not made.
        StoreRig deep(rig.disk.path() + "/no/such");
        deep.StartUp();
        QCOMPARE(deep.messages.shown.size(), 1);
        QVERIFY(!QFileInfo::exists(rig.disk.path() + "/no"));
    }

    // The disk-space label shows the room left while it is short, against what is to come.
    void diskSpaceLabel_data() {
        QTest::addColumn<qint64>("frames");  // frames that fit before the save
        QTest::addColumn<bool>("task");      // a task of 30 saving frames runs
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("plenty") << qint64(500) << false << ""
                                << "";
        QTest::newRow("twenty fit, then nineteen") << qint64(20) << false << ""
                                                   << "Disk space: room for 19 more frames";
        QTest::newRow("task does not fit")
            << qint64(25) << true << "Disk space: room for 25 of the 30 frames still to take"
            << "Disk space: room for 24 of the 29 frames still to take";  // the first is saved
        QTest::newRow("full") << qint64(0) << false << "Disk space: room for 0 more frames"
                              << "Disk space: room for 0 more frames";
    }
    void diskSpaceLabel() {
        QFETCH(qint64, frames);
        QFETCH(bool, task);
        QFETCH(QString, before);
        QFETCH(QString, after);
        StoreRig rig;
        rig.fileSystem.freeBytes = files::kLogMarginBytes + frames * files::kFrameDiskBytes;
        rig.StartUp();
        rig.view.setNumExp("30");
        rig.state.AutoRunning = task;
        rig.state.AutoCount = 1;
        rig.store.UpdateDiskSpace();
        QCOMPARE(rig.view.lblDiskSpace, before);
        rig.fileSystem.freeBytes = *rig.fileSystem.freeBytes - files::kFrameDiskBytes;
        rig.save.SaveImage();
        QCOMPARE(rig.view.lblDiskSpace, after);
    }

    void readOnlyNightDirectory() {
        if (::geteuid() == 0) QSKIP("root writes into read-only directories");
        StoreRig rig;
        rig.StartUp();
        QFile::setPermissions(rig.night(), QFile::ReadOwner | QFile::ExeOwner);
        const core::Outcome outcome = rig.save.SaveImage();
        QFile::setPermissions(rig.night(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(outcome);
        QVERIFY(outcome->message.contains("Permission denied"));
        QCOMPARE(rig.entries(), QStringList());
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Save failed"));
    }

    // A night directory that could not be made is told once at start-up (not again for its log);
    // every save then fails clearly.
    void nightDirectoryCannotBeMade() {
        StoreRig rig;
        QFile blocker(rig.disk.path() + "/CCDImages");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rig.StartUp();
        QCOMPARE(rig.messages.shown.size(), 1);
        QVERIFY(rig.messages.shown[0].text.contains(rig.night()));
        QVERIFY(rig.messages.shown[0].text.contains("Not a directory"));
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));

        for (int save = 0; save < 2; ++save) {
            const core::Outcome outcome = rig.save.SaveImage();
            QVERIFY(outcome);
            QVERIFY(outcome->message.contains(rig.inNight("Test_1.fit")));
        }
        QCOMPARE(rig.messages.shown.size(), 3);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Save failed"));
    }

    void nightDirectoryRemovedLater() {
        StoreRig rig;
        rig.StartUp();
        QVERIFY(QDir(rig.night()).removeRecursively());
        const core::Outcome outcome = rig.save.SaveImage();
        QVERIFY(outcome);
        QVERIFY(outcome->message.contains("No such file or directory"));
        QVERIFY(!QFileInfo::exists(rig.night()));
        // The log is gone with the directory: the operator first learns that the image was not
        // saved, and the log's box that follows does not claim it was.
        QCOMPARE(rig.messages.texts().size(), 2);
        QCOMPARE(rig.messages.texts().first(), outcome->message);
        QVERIFY2(!rig.messages.texts().last().contains("still saved"),
                 qPrintable(rig.messages.texts().last()));
    }

    void saveRefusedWhileOneRuns() {
        StoreRig rig;
        rig.StartUp();
        core::Outcome nested;
        rig.camera.duringRead = [&] {
            if (rig.camera.reads == 1) nested = rig.save.SaveImage();
        };
        QVERIFY(!rig.save.SaveImage());
        QVERIFY(nested);
        QCOMPARE(rig.camera.reads, 1);
        QCOMPARE(rig.entries(), QStringList{"Test_1.fit"});
    }
};

QTEST_GUILESS_MAIN(TestSave)
#include "test_save.moc"
