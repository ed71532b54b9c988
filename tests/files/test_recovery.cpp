#include <QTest>

#include "RecoveryChecks.h"
#include "StoreRig.h"
#include "files/ImageFile.h"
#include "files/Logs.h"
#include "files/Recovery.h"

using Call = FaultyFileSystem::Call;
using files::kBlockLength;
using files::kImageBytes;

namespace {

// The save lines of the night log, by file name.
QStringList SaveLineNames(const StoreRig& rig) {
    QStringList names;
    for (const QString& line : rig.logLines())
        if (const QString name = files::SaveLineFileName(line); !name.isEmpty()) names << name;
    return names;
}

}  // namespace

class TestRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A run killed at each stage of a save (after Test_1.fit was saved whole), then started
    // again on the same disk: start-up leaves no hidden file, every image complete and with
    // one save line, and tells in one box what it recovered and removed.
    void crashTable_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("before");  // what the test does to the disk before restart
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QStringList>("recovered");
        QTest::addColumn<bool>("removed");
        const QStringList one{"Test_1.fit"}, two{"Test_1.fit", "Test_2.fit"};
        QTest::newRow("empty file")
            << int(Call::Write) << qint64(0) << "" << one << QStringList() << true;
        QTest::newRow("header only")
            << int(Call::Write) << qint64(kBlockLength) << "" << one << QStringList() << true;
        QTest::newRow("half the image")
            << int(Call::Write) << qint64(kBlockLength + kImageBytes / 2) << "" << one
            << QStringList() << true;
        QTest::newRow("image without its fill")
            << int(Call::Write) << qint64(kBlockLength + kImageBytes) << "" << one << QStringList()
            << true;
        QTest::newRow("complete, not named")
            << int(Call::Publish) << qint64(0) << "" << two << QStringList{"Test_2.fit"} << false;
        QTest::newRow("complete, its name taken since")
            << int(Call::Publish) << qint64(0) << "take Test_2.fit"
            << QStringList{"Test_1.fit", "Test_2.fit", "Test_3.fit"} << QStringList{"Test_3.fit"}
            << false;
        QTest::newRow("complete, save line without its file")
            << int(Call::Publish) << qint64(0) << "log Test_2.fit" << two
            << QStringList{"Test_2.fit"} << false;
        QTest::newRow("named, no save line") << int(Call::SyncDirectory) << qint64(0) << "" << two
                                             << QStringList{"Test_2.fit"} << false;
        QTest::newRow("named and logged, hidden name left")
            << int(Call::Remove) << qint64(0) << "" << two << QStringList() << false;
    }
    void crashTable() {
        QFETCH(int, call);
        QFETCH(qint64, budget);
        QFETCH(QString, before);
        QFETCH(QStringList, images);
        QFETCH(QStringList, recovered);
        QFETCH(bool, removed);
        QTemporaryDir disk;
        {
            StoreRig run(disk.path());
            run.StartUp();
            QVERIFY(!run.save.SaveImage());
            run.state.ExposureStart = QTime(21, 30, 5);
            run.view.setExposureTimeText("30");
            run.fileSystem.failing = Call(call);
            run.fileSystem.kill = true;
            run.fileSystem.writeBudget = budget;
            bool killed = false;
            try {
                run.save.SaveImage();
            } catch (const Killed&) {
                killed = true;
            }
            QVERIFY(killed);
            QCOMPARE(run.entries().filter(QRegularExpression("^\\..*\\.part$")).size(), 1);
            if (before == "take Test_2.fit") run.touch("Test_2.fit");
            if (before == "log Test_2.fit")
                QVERIFY(!files::AppendLogLine(
                    run.state.LogPath,
                    files::SaveLine(QDate(2024, 3, 5), QTime(21, 30, 5), "Test_2.fit", "30")));
        }

        StoreRig restart(disk.path());
        restart.clock.time = QDateTime(QDate(2024, 3, 5), QTime(22, 15, 0));
        restart.StartUp();
        QCOMPARE(restart.entries(), images);
        const QStringList breaches = NightDirectoryBreaches(restart.night(), restart.state.LogPath);
        if (before == "take Test_2.fit")  // the stranger's file has no line and is no image
            QCOMPARE(breaches,
                     QStringList({"short file Test_2.fit", "0 save lines for Test_2.fit"}));
        else
            QVERIFY2(breaches.isEmpty(), qPrintable(breaches.join(u'\n')));

        const QStringList lines = restart.logLines();
        for (const QString& name : recovered) {
            // The save line is the frame's own, from its header; the recovery has a line of its
            // own.
            QVERIFY2(lines.contains("2024-03-05 21:30:05   " + name + "   Exp. Time: 30"),
                     qPrintable(lines.join(u'\n')));
            QCOMPARE(lines.filter(" Recovered at start-up: " + name + " (from .Test_2.fit.").size(),
                     1);
        }
        QCOMPARE(lines.filter("Recovered at start-up").size(), recovered.size());
        QCOMPARE(lines.last(), QStringLiteral("2024-03-05 22:15:00 Program Start"));

        // Told once, in one box, only when something was recovered or removed.
        const bool told = removed || !recovered.isEmpty();
        QCOMPARE(restart.messages.shown.size(), told ? 1 : 0);
        if (told) {
            const QString text = restart.messages.shown[0].text;
            QVERIFY2(text.contains(restart.night()), qPrintable(text));
            for (const QString& name : recovered) QVERIFY2(text.contains(name), qPrintable(text));
            QCOMPARE(text.contains("Removed, incomplete"), removed);
            QVERIFY2(!removed || text.contains(".Test_2.fit."), qPrintable(text));
        }
        QCOMPARE(restart.view.txtFilename, QStringLiteral("Test_%1.fit").arg(images.size() + 1));

        // A second start finds nothing more to do.
        StoreRig again(disk.path());
        again.StartUp();
        QVERIFY(again.messages.shown.isEmpty());
        QCOMPARE(again.logLines().size(), lines.size() + 1);
    }

    // Only hidden files of the save's own pattern are resolved; everything else stays.
    void nothingElseIsTouched() {
        StoreRig rig;
        rig.StartUp();
        const QStringList others{".Test_1.fit.part",         ".notes",
                                 ".M42_1.fit.1234567.part",  ".M42_1.fit.ABCDEF12.part",
                                 "Test_1.fit.0a1b2c3d.part", "readme.txt"};
        for (const QString& name : others) rig.touch(name);
        QVERIFY(QDir().mkdir(rig.inNight(".Dir_1.fit.0a1b2c3d.part")));
        StoreRig restart(rig.basePath);
        restart.StartUp();
        QVERIFY(restart.messages.shown.isEmpty());
        QStringList expected = others;
        expected << ".Dir_1.fit.0a1b2c3d.part";
        expected.sort();
        QStringList found = restart.entries();
        found.sort();
        QCOMPARE(found, expected);
    }

    // A complete hidden frame that cannot be named now (the disk refuses) stays as it is and
    // is named in the box; nothing is logged for it, and the next start names it.
    void frameThatCannotBeNamedStays() {
        QTemporaryDir disk;
        {
            StoreRig run(disk.path());
            run.StartUp();
            run.fileSystem.failing = Call::Publish;
            run.fileSystem.kill = true;
            QVERIFY_THROWS_EXCEPTION(Killed, run.save.SaveImage());
        }
        {
            StoreRig refused(disk.path());
            refused.fileSystem.failing = Call::Publish;
            refused.fileSystem.error = std::errc::permission_denied;
            refused.StartUp();
            QCOMPARE(refused.messages.shown.size(), 1);
            QVERIFY(refused.messages.shown[0].text.contains("Left as they were: .Test_1.fit."));
            QVERIFY(refused.messages.shown[0].text.contains("Permission denied"));
            QCOMPARE(refused.entries().size(), 1);
            QVERIFY(SaveLineNames(refused).isEmpty());
        }
        StoreRig later(disk.path());
        later.StartUp();
        QCOMPARE(later.entries(), QStringList{"Test_1.fit"});
        QCOMPARE(SaveLineNames(later), QStringList{"Test_1.fit"});
    }

    void hiddenNames() {
        QCOMPARE(files::NameInHiddenName(files::HiddenImageName("M42_3.fit")), "M42_3.fit");
        QCOMPARE(files::NameInHiddenName(".a.b_1.fit.0a1b2c3d.part"), "a.b_1.fit");
        QCOMPARE(files::NameInHiddenName("..0a1b2c3d.part"), QString());
        QCOMPARE(files::NameInHiddenName(".x.0a1b2c3g.part"), QString());
    }

    // Two nights with frames left hidden: last night's second frame named at 23:59:55 but
    // without its line, and tonight's first frame complete but not yet named. A start after
    // midnight is killed at each step of its recovery; the start after that leaves every frame of
    // both nights with one name and one save line.
    void recoveryKilledAcrossMidnight_data() {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("count");
        QTest::newRow("not killed") << int(Call::None) << 0;
        QTest::newRow("last night's line written, hidden name left") << int(Call::Remove) << 1;
        QTest::newRow("tonight's frame not named yet") << int(Call::Publish) << 1;
        QTest::newRow("tonight's frame named, not logged") << int(Call::SyncDirectory) << 1;
        QTest::newRow("tonight's line written, hidden name left") << int(Call::Remove) << 2;
    }
    void recoveryKilledAcrossMidnight() {
        QFETCH(int, call);
        QFETCH(int, count);
        QTemporaryDir disk;
        LeaveTwoNights(disk);

        if (call != int(Call::None)) {
            StoreRig run(disk.path());
            run.clock.time = QDateTime(QDate(2024, 3, 5), QTime(0, 10, 0));
            int seen = 0;
            run.fileSystem.onCall = [&](Call made) {
                if (made == Call(call) && ++seen == count) throw Killed{};
            };
            QVERIFY_THROWS_EXCEPTION(Killed, run.StartUp());
        }

        StoreRig restart(disk.path());
        restart.clock.time = QDateTime(QDate(2024, 3, 5), QTime(0, 20, 0));
        restart.StartUp();
        const QList<std::pair<QString, QStringList>> nights{
            {"20240304", {"Test_1.fit", "Test_2.fit"}}, {"20240305", {"Test_1.fit"}}};
        for (const auto& [night, frames] : nights) {
            const QString dir = disk.filePath(QStringLiteral("CCDImages/%1-18inch").arg(night));
            const QString log = dir + QStringLiteral("/%1log.txt").arg(night);
            const QStringList breaches = NightDirectoryBreaches(dir, log);
            QVERIFY2(breaches.isEmpty(), qPrintable(night + (u'\n' + breaches.join(u'\n'))));
            QCOMPARE(QDir(dir).entryList({"*.fit"}, QDir::Files), frames);
        }
    }

    // The first start after midnight recovers both nights and names both in its one box.
    void reportNamesEveryNight() {
        QTemporaryDir disk;
        LeaveTwoNights(disk);
        StoreRig restart(disk.path());
        restart.clock.time = QDateTime(QDate(2024, 3, 5), QTime(0, 20, 0));
        restart.StartUp();
        QCOMPARE(restart.messages.shown.size(), 1);
        const QString report = restart.messages.shown[0].text;
        QVERIFY2(report.contains("20240304-18inch") && report.contains("20240305-18inch"),
                 qPrintable(report));
        QCOMPARE(restart.logLines().filter("Recovered at start-up").size(), 1);  // tonight's log
    }

private:
    // Last night's run killed after naming its second frame, before the frame's line; tonight's
    // directory holds a complete frame under a hidden name, left before any start tonight.
    static void LeaveTwoNights(const QTemporaryDir& disk) {
        {
            StoreRig run(disk.path());
            run.clock.time = QDateTime(QDate(2024, 3, 4), QTime(23, 59, 55));
            run.StartUp();
            QVERIFY(!run.save.SaveImage());
            run.fileSystem.failing = Call::SyncDirectory;
            run.fileSystem.kill = true;
            QVERIFY_THROWS_EXCEPTION(Killed, run.save.SaveImage());
        }
        const QString tonight = disk.filePath("CCDImages/20240305-18inch");
        QVERIFY(QDir().mkdir(tonight));
        QVERIFY(QFile::copy(disk.filePath("CCDImages/20240304-18inch/Test_1.fit"),
                            tonight + "/.Test_1.fit.00c0ffee.part"));
    }
};

QTEST_GUILESS_MAIN(TestRecovery)
#include "test_recovery.moc"
