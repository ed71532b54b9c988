#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "RecordingMessages.h"
#include "VirtualClock.h"
#include "core/ProgramState.h"
#include "files/NightLog.h"

// A night log kept in a fresh directory, as it stands at `now`.
struct LogRig {
    explicit LogRig(const QDateTime& now) : clock(now) { state.NightDirectory = disk.path(); }
    QTemporaryDir disk;
    core::ProgramState state;
    RecordingMessages messages;
    VirtualClock clock;
    files::NightLog log{state, messages, clock};
};

// The night log's one warning is shared by everything that writes it: tonight's start and save
// lines, recovery's lines in other nights' logs, and the night directory that could not be
// made. A box per frame would hide the boxes that matter.
class TestNightLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneWarningForAllItsFailures_data() {
        QTest::addColumn<bool>("directoryTold");
        QTest::addColumn<bool>("recoveryFirst");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("toldPath");  // in the one box, relative to the disk
        QTest::newRow("start and saves") << false << false << 1 << "20240305log.txt";
        QTest::newRow("recovery, then start and saves")
            << false << true << 1 << "20240304-18inch/20240304log.txt";
        QTest::newRow("night directory told before") << true << true << 0 << QString();
    }
    void oneWarningForAllItsFailures() {
        QFETCH(bool, directoryTold);
        QFETCH(bool, recoveryFirst);
        QFETCH(int, boxes);
        QFETCH(QString, toldPath);
        LogRig rig(QDateTime(QDate(2024, 3, 5), QTime(21, 0)));
        const QString disk = rig.disk.path();
        // A directory under a log's name: every line to it fails.
        QVERIFY(QDir(disk).mkpath("20240305log.txt"));
        QVERIFY(QDir(disk).mkpath("20240304-18inch/20240304log.txt"));

        if (directoryTold) rig.log.ProblemTold();
        if (recoveryFirst)
            rig.log.AppendTo(disk + "/20240304-18inch/20240304log.txt", "recovered line");
        rig.log.Start(QDate(2024, 3, 5));
        rig.log.Append("save line");
        rig.log.Append("save line");

        QCOMPARE(rig.messages.shown.size(), boxes);
        if (boxes > 0)
            QVERIFY2(rig.messages.shown[0].text.contains(disk + u'/' + toldPath),
                     qPrintable(rig.messages.shown[0].text));
    }

    // A start after midnight still keeps the night's log, under the date the night began.
    void startKeepsTheNightsLog() {
        LogRig rig(QDateTime(QDate(2024, 3, 6), QTime(0, 10)));
        rig.log.Start(QDate(2024, 3, 5));
        QCOMPARE(rig.state.LogPath, rig.disk.path() + "/20240305log.txt");
        QFile file(rig.state.LogPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("2024-03-06 00:10:00 Program Start\r\n"));
        QVERIFY(rig.messages.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNightLog)
#include "test_night_log.moc"
