#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "StoreRig.h"
#include "files/FileNaming.h"
#include "files/NameIndex.h"

using files::ImageFileName;

class TestNaming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void imageFileName_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks removed, five kept") << "M 42 Orion" << 3 << "M42Or_3.fit";
        QTest::newRow("short name used whole") << "Test" << 1 << "Test_1.fit";
        QTest::newRow("telescope padding") << "Dark                " << 12 << "Dark_12.fit";
        QTest::newRow("all blanks") << "     " << 1 << "_1.fit";
        QTest::newRow("empty") << "" << 1 << "_1.fit";
        QTest::newRow("climbing out") << "../../etc" << 1 << "_._.._1.fit";
        QTest::newRow("backslash path") << "..\\..\\x" << 1 << "_._.._1.fit";
        QTest::newRow("hidden name") << ".hidden" << 4 << "_hidd_4.fit";
        QTest::newRow("dot after blanks") << "  .M 42" << 1 << "_M42_1.fit";
        QTest::newRow("absolute path") << "/etc/passwd" << 1 << "_etc__1.fit";
        QTest::newRow("characters unsafe elsewhere") << "a:*?\"<>|" << 2 << "a_____2.fit";
        QTest::newRow("control characters") << QStringLiteral("\tA\nB\x7f") << 1 << "_A_B__1.fit";
        QTest::newRow("NUL") << QString(QChar(0)) + "ab" << 1 << "_ab_1.fit";
        QTest::newRow("non-ASCII letters stay")
            << QStringLiteral("\u00c5ngstr") << 1 << QStringLiteral("\u00c5ngst_1.fit");
    }
    void imageFileName() {
        QFETCH(QString, target);
        QFETCH(int, number);
        QFETCH(QString, expected);
        QCOMPARE(ImageFileName(target, number), expected);
    }

    void dateNames() {
        QCOMPARE(files::NightDirectoryName(QDate(2024, 3, 5)), QStringLiteral("20240305-18inch"));
        QCOMPARE(files::NightLogFileName(QDate(2024, 3, 5)), QStringLiteral("20240305log.txt"));
    }

    // Only a name the program itself makes for a night is taken for one, by recovery.
    void nightOfDirectoryName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDate>("night");  // null: not a night directory
        QTest::newRow("a night") << "20240305-18inch" << QDate(2024, 3, 5);
        QTest::newRow("leap day") << "20240229-18inch" << QDate(2024, 2, 29);
        QTest::newRow("no such day") << "20230229-18inch" << QDate();
        QTest::newRow("month 13") << "20241305-18inch" << QDate();
        QTest::newRow("seven digits") << "2024035-18inch" << QDate();
        QTest::newRow("signed year") << "+2024035-18inch" << QDate();
        QTest::newRow("more after") << "20240305-18inch.old" << QDate();
        QTest::newRow("another telescope") << "20240305-24inch" << QDate();
    }
    void nightOfDirectoryName() {
        QFETCH(QString, name);
        QFETCH(QDate, night);
        const std::optional<QDate> found = files::NightOfDirectoryName(name);
        QCOMPARE(found.value_or(QDate()), night);
    }

    void startUpMakesRootAndNightDirectory() {
        StoreRig rig;
        rig.StartUp();
        QCOMPARE(rig.night(), rig.disk.path() + QStringLiteral("/CCDImages/20240305-18inch"));
        QVERIFY(QFileInfo(rig.night()).isDir());
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));
        QCOMPARE(rig.state.FileNumber, 1);
        QVERIFY(rig.messages.shown.isEmpty());
    }

    void candidateShownBeforeDirectoryExists() {
        StoreRig rig;
        rig.state.FileNumber = 4;
        rig.store.ShowCandidateFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_4.fit"));
    }

    void searchFillsGapsFromOne() {
        StoreRig rig;
        rig.StartUp();
        rig.touch("Test_1.fit");
        rig.touch("Test_2.fit");
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_3.fit"));
        QCOMPARE(rig.state.FileNumber, 3);

        QFile::remove(rig.inNight("Test_1.fit"));
        rig.view.setObjectName("Te st");
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));

        rig.view.setObjectName("Dark");
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Dark_1.fit"));
    }

    void sameFirstFiveShareOneSeries() {
        StoreRig rig;
        rig.StartUp();
        rig.touch("NGC23_1.fit");
        rig.view.setObjectName("NGC 2392");
        QCOMPARE(rig.view.txtFilename, QStringLiteral("NGC23_2.fit"));
        rig.touch("NGC23_2.fit");
        rig.view.setObjectName("NGC2359");
        QCOMPARE(rig.view.txtFilename, QStringLiteral("NGC23_3.fit"));
    }

    void existenceIsLiteral() {
        StoreRig rig;
        rig.StartUp();
        rig.touch("a_1.fit");
        rig.view.setObjectName("[ab]");
        QCOMPARE(rig.view.txtFilename, QStringLiteral("[ab]_1.fit"));
    }

    void directoryOfTheNameDoesNotCount() {
        StoreRig rig;
        rig.StartUp();
        QVERIFY(QDir().mkdir(rig.inNight("Test_1.fit")));
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));
    }

    // The search answers from an index of the directory that follows every change made behind
    // the program's back between searches: files made, removed, renamed in or out, links.
    void searchFollowsTheDirectory() {
        StoreRig rig;
        rig.StartUp();
        for (int n = 1; n <= 300; ++n) rig.touch(QStringLiteral("Test_%1.fit").arg(n));
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_301.fit"));

        QVERIFY(QFile::remove(rig.inNight("Test_150.fit")));
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_150.fit"));

        QVERIFY(QFile::rename(rig.inNight("Test_7.fit"), rig.inNight("kept.fit")));
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_7.fit"));
        QVERIFY(QFile::rename(rig.inNight("kept.fit"), rig.inNight("Test_7.fit")));
        QVERIFY(QFile::link(rig.inNight("Test_1.fit"), rig.inNight("Test_150.fit")));
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_301.fit"));

        // A link to a directory is no file; a directory put in a removed file's place neither.
        QVERIFY(QFile::remove(rig.inNight("Test_150.fit")));
        QVERIFY(QDir().mkdir(rig.inNight("sub")));
        QVERIFY(QFile::link(rig.inNight("sub"), rig.inNight("Test_150.fit")));
        QVERIFY(QFile::remove(rig.inNight("Test_2.fit")));
        QVERIFY(QDir().mkdir(rig.inNight("Test_2.fit")));
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_2.fit"));
        QCOMPARE(rig.state.FileNumber, 2);
    }

    // A night directory replaced under the index (moved away and made again) is read afresh:
    // a name on the disk is never offered.
    void nameOnDiskIsNeverOffered() {
        StoreRig rig;
        rig.StartUp();
        rig.store.NextFreeFileName();
        const QString night = rig.night();
        QVERIFY(QDir().rename(night, night + ".old"));
        QVERIFY(QDir().mkdir(night));
        rig.touch("Test_1.fit");
        rig.touch("Test_2.fit");
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_3.fit"));
    }

    // The index itself stays true when another directory comes to stand under the night
    // directory's name, whose changes its notices never see: it is read again.
    void indexFollowsAReplacedDirectory_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("moved away, made again") << false;
        QTest::newRow("link turned to another directory") << true;
    }
    void indexFollowsAReplacedDirectory() {
        QFETCH(bool, throughLink);
        QTemporaryDir disk;
        const QString first = disk.filePath("first"), second = disk.filePath("second");
        const QString night = throughLink ? disk.filePath("night") : first;
        QVERIFY(QDir().mkdir(first) && QDir().mkdir(second));
        if (throughLink) QVERIFY(QFile::link(first, night));
        for (const char* name : {"first/Test_1.fit", "first/Test_2.fit", "second/Test_1.fit"})
            QVERIFY(QFile(disk.filePath(name)).open(QIODevice::WriteOnly));

        files::NameIndex index;
        QCOMPARE(index.FirstFree(night, "Test"), 3);
        if (throughLink) {
            QVERIFY(QFile::remove(night) && QFile::link(second, night));
        } else {
            QVERIFY(QDir().rename(first, disk.filePath("old")));
            QVERIFY(QDir().rename(second, first));
        }
        QCOMPARE(index.FirstFree(night, "Test"), 2);
    }

    // A telescope message handled inside the search changes the target and runs a search of its
    // own; the outer one must end on the new target's first free name, not continue the old
    // numbering.
    void targetChangingDuringTheSearch() {
        StoreRig rig;
        rig.StartUp();
        for (const char* name : {"Test_1.fit", "Test_2.fit", "Test_3.fit", "M42_1.fit"})
            rig.touch(name);
        QTimer::singleShot(0, [&] { rig.view.setObjectName("M 42"); });
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("M42_2.fit"));
        QCOMPARE(rig.state.FileNumber, 2);

        // The same without a nested search (the text changed without its handler), in the
        // second round: the numbering restarts at 1 for the new target.
        rig.view.onObjectNameChanged = nullptr;
        rig.touch("M42_2.fit");
        QFile::remove(rig.inNight("Test_1.fit"));
        QTimer::singleShot(0,
                           [&] { QTimer::singleShot(0, [&] { rig.view.setObjectName("Test"); }); });
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, QStringLiteral("Test_1.fit"));
    }

    // The search's round counter: whatever changes the target inside a round (a nested search
    // run by the change handler, or a bare change of the text), the search ends on the first
    // free name of the target as it stands at the end, numbered from 1. Each change is
    // "ROUND TARGET HANDLER": made in that round (1 = the first), with or without the handler.
    void roundCounter_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing changes") << QStringList{} << "Test_4.fit";
        QTest::newRow("nested search, round 1") << QStringList{"1 M42 yes"} << "M42_2.fit";
        QTest::newRow("nested search, round 2") << QStringList{"2 M42 yes"} << "M42_2.fit";
        QTest::newRow("bare change, round 1") << QStringList{"1 M42 no"} << "M42_2.fit";
        QTest::newRow("bare change, round 3") << QStringList{"3 M42 no"} << "M42_2.fit";
        QTest::newRow("there and back, nested")
            << QStringList{"1 M42 yes", "2 Test yes"} << "Test_4.fit";
        QTest::newRow("there and back, bare")
            << QStringList{"1 M42 no", "2 Test no"} << "Test_4.fit";
        QTest::newRow("the same text again") << QStringList{"1 Test yes"} << "Test_4.fit";
        QTest::newRow("to a target without files") << QStringList{"2 Vega yes"} << "Vega_1.fit";
    }
    void roundCounter() {
        QFETCH(QStringList, changes);
        QFETCH(QString, name);
        StoreRig rig;
        rig.StartUp();
        for (const char* file : {"Test_1.fit", "Test_2.fit", "Test_3.fit", "M42_1.fit"})
            rig.touch(file);
        const auto handler = rig.view.onObjectNameChanged;
        std::function<void(int, QString, bool)> later = [&](int round, QString target,
                                                            bool nested) {
            if (round > 1) {
                QTimer::singleShot(0, [=, &later] { later(round - 1, target, nested); });
                return;
            }
            rig.view.onObjectNameChanged = nested ? handler : nullptr;
            rig.view.setObjectName(target);
            rig.view.onObjectNameChanged = handler;
        };
        for (const QString& change : changes) {
            const QStringList part = change.split(u' ');
            QTimer::singleShot(0, [=, &later] {
                later(part[0].toInt(), part[1], part[2] == QStringLiteral("yes"));
            });
        }
        rig.store.NextFreeFileName();
        QCOMPARE(rig.view.txtFilename, name);
        QCOMPARE(rig.state.NextFileName, name);
        QCOMPARE(rig.state.FileNumber, name.section(u'_', 1).section(u'.', 0, 0).toInt());
    }
};

QTEST_GUILESS_MAIN(TestNaming)
#include "test_naming.moc"
