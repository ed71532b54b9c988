/*
 * Checks the night log and the logon log through a StoreRig, whose clock and noted exposure start
 * the test sets before StartUp or a save. The start line takes the clock at StartUp, each save
 * line the noted exposure start, and the image's date cards are checked against these around
 * midnight. A log that cannot be written only gives a message and never stops a save. The logon
 * log is written directly with files::LogLogon, whose Outcome is empty on success and holds a
 * message on failure.
 */
#include <QDir>
#include <QTest>

#include "StoreRig.h"
#include "files/Logs.h"

class TestLogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startLineAndSaveLines() {
        StoreRig rig;
        rig.StartUp();
        // The log lies in the night directory and is named after the start-up date, 2024-03-05
        // from the rig's clock.
        QCOMPARE(rig.state.LogPath, rig.night() + QStringLiteral("/20240305log.txt"));
        rig.view.setExposureTimeText("0.2");
        QVERIFY(!rig.save.SaveImage());
        rig.view.setExposureTimeText("5");
        QVERIFY(!rig.save.SaveImage());
        // Lines end in CR LF. The start line carries the clock at StartUp, while each save line
        // carries the exposure start (20:59:30 in the rig), not the moment of saving, and the
        // exposure text as given.
        QCOMPARE(rig.read(rig.state.LogPath),
                 QByteArray("2024-03-05 21:00:00 Program Start\r\n"
                            "2024-03-05 20:59:30   Test_1.fit   Exp. Time: 0.2\r\n"
                            "2024-03-05 20:59:30   Test_2.fit   Exp. Time: 5\r\n"));
    }

    // Without the start-up exposure's time (its start failed before it was noted) the time
    // field is empty; the line keeps its shape.
    void saveWithNoExposureTime() {
        StoreRig rig;
        // Cleared before StartUp, so the start-up exposure has no noted time.
        rig.state.ExposureStart = QTime();
        rig.StartUp();
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.logLines().last(), QStringLiteral("2024-03-05    Test_1.fit   Exp. Time: 1"));
    }

    // The log and directory keep the start-up date. DATE is when the file was written;
    // DATE-OBS and the save line carry the date of the reading that gave TIME-OBS.
    void datesAroundMidnight_data() {
        QTest::addColumn<QDateTime>("started");
        QTest::addColumn<QDateTime>("saved");
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("dateObs");
        QTest::addColumn<QString>("logLine");
        const QDate evening(2024, 3, 5);
        const QDate morning(2024, 3, 6);
        QTest::newRow("before midnight")
            << QDateTime(evening, QTime(23, 50)) << QDateTime(evening, QTime(23, 50, 30))
            << QByteArray("2024-03-05") << QByteArray("05/03/2024")
            << "2024-03-05 23:50:00   Test_1.fit   Exp. Time: 1";
        // Started at 23:59:50 and saved at 00:00:20: DATE takes the save's 2024-03-06, while
        // DATE-OBS and the log line take the start's 2024-03-05.
        QTest::newRow("started before midnight, saved after")
            << QDateTime(evening, QTime(23, 59, 50)) << QDateTime(morning, QTime(0, 0, 20))
            << QByteArray("2024-03-06") << QByteArray("05/03/2024")
            << "2024-03-05 23:59:50   Test_1.fit   Exp. Time: 1";
        QTest::newRow("after midnight")
            << QDateTime(morning, QTime(0, 9)) << QDateTime(morning, QTime(0, 10))
            << QByteArray("2024-03-06") << QByteArray("06/03/2024")
            << "2024-03-06 00:09:00   Test_1.fit   Exp. Time: 1";
    }
    void datesAroundMidnight() {
        QFETCH(QDateTime, started);
        QFETCH(QDateTime, saved);
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, dateObs);
        QFETCH(QString, logLine);
        StoreRig rig;
        // StartUp at 23:00 on 5 March fixes the night directory and the log to that date in every
        // row.
        rig.clock.time = QDateTime(QDate(2024, 3, 5), QTime(23, 0));
        rig.StartUp();
        // Noted after StartUp, so this start, not the start-up time, dates UT, DATE-OBS, TIME-OBS
        // and the log line.
        rig.state.NoteExposureStart(started);
        rig.clock.time = saved;
        QVERIFY(!rig.save.SaveImage());
        QVERIFY(rig.state.LogPath.endsWith("/20240305-18inch/20240305log.txt"));
        QCOMPARE(rig.logLines().last(), logLine);
        const QByteArray file = rig.read(rig.inNight("Test_1.fit"));
        // Cards 11 to 14 are DATE, UT, DATE-OBS and TIME-OBS, each read as 80 bytes from offset
        // card * 80.
        QCOMPARE(file.mid(11 * 80, 80).trimmed(), "DATE    = '" + date + "'");
        QCOMPARE(file.mid(12 * 80, 80).trimmed(),
                 "UT      = '" + started.time().toString("HH:mm:ss").toLatin1() + "'");
        QCOMPARE(file.mid(13 * 80, 80).trimmed(), "DATE-OBS= '" + dateObs + "'");
        QCOMPARE(file.mid(14 * 80, 80).trimmed(),
                 "TIME-OBS= '" + started.time().toString("HH:mm:ss").toLatin1() + "'");
    }

    // A log that cannot be written is told once and never stops a save.
    void unwritableLogDoesNotStopSaves() {
        StoreRig rig;
        rig.StartUp();
        // Putting a directory in place of the log file makes every later append to the log fail.
        QVERIFY(QFile::remove(rig.state.LogPath));
        QVERIFY(QDir().mkdir(rig.state.LogPath));
        QVERIFY(!rig.save.SaveImage());
        QVERIFY(!rig.save.SaveImage());
        // Two failing saves give a single message, and that message names the log path.
        QCOMPARE(rig.messages.shown.size(), 1);
        QVERIFY(rig.messages.shown[0].text.contains(rig.state.LogPath));
        // The second image is still written at its full size, and the status is back to Ready.
        QCOMPARE(QFileInfo(rig.inNight("Test_2.fit")).size(), files::kFitsFileBytes);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
    }

    void logonLines() {
        QTemporaryDir disk;
        const QString dataDir = disk.path() + "/not/yet";
        const QDateTime first(QDate(2024, 3, 5), QTime(18, 30, 15));
        // The data directory does not exist yet. LogLogon makes it, and an empty Outcome means the
        // line was written.
        QVERIFY(!files::LogLogon(dataDir, "ABC", first));
        QVERIFY(!files::LogLogon(dataDir, "XYZ", first.addSecs(60)));

        // Logon lines go to a file named by the date followed by CCD.txt, appended in the order of
        // the calls.
        QFile log(dataDir + "/20240305CCD.txt");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Times are formatted with SystemTimeText, so the expected text follows whatever format
        // that function gives rather than a fixed one.
        const QByteArray expected =
            "2024-03-05 " + files::SystemTimeText(QTime(18, 30, 15)).toLatin1() +
            " User Logon: ABC\r\n2024-03-05 " +
            files::SystemTimeText(QTime(18, 31, 15)).toLatin1() + " User Logon: XYZ\r\n";
        QCOMPARE(log.readAll(), expected);
    }

    void logonDirectoryCannotBeMade() {
        QTemporaryDir disk;
        // A plain file standing where a directory is needed makes creating file/sub fail.
        QFile blocker(disk.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const core::Outcome outcome =
            files::LogLogon(disk.path() + "/file/sub", "ABC", QDateTime::currentDateTime());
        // A failed Outcome tests true, and its message names the path that could not be made.
        QVERIFY(outcome);
        QVERIFY(outcome->message.contains(disk.path() + "/file/sub"));
    }
};

QTEST_GUILESS_MAIN(TestLogs)
#include "test_logs.moc"
