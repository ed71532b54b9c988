#include <QProcess>
#include <QTest>

#include "RecoveryChecks.h"
#include "StoreRig.h"

// The real thing once: a process that saves in a loop is killed with SIGKILL at a chosen step
// of its third save (it waits there, so the moment is exact), and a start on the same disk
// leaves a night directory with no hidden file, every image whole and logged once.
class TestKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedMidSave_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("images");
        QTest::newRow("file just made") << "Write" << 7 << 2;
        QTest::newRow("header written") << "Write" << 8 << 2;
        QTest::newRow("before the flush") << "Sync" << 3 << 3;
        QTest::newRow("before the name") << "Publish" << 3 << 3;
        QTest::newRow("named, not logged") << "SyncDirectory" << 3 << 3;
        QTest::newRow("logged, hidden name left") << "Remove" << 3 << 3;
    }
    void killedMidSave() {
        QFETCH(QString, call);
        QFETCH(int, count);
        QFETCH(int, images);
        QTemporaryDir disk;
        QProcess saver;
        saver.start(QStringLiteral(SAVE_LOOP), {disk.path(), "5", call, QString::number(count)});
        QVERIFY(saver.waitForStarted());
        QByteArray said;
        while (!said.contains("stopped\n") && saver.state() == QProcess::Running)
            if (saver.waitForReadyRead(-1)) said += saver.readAllStandardOutput();
        QVERIFY2(said.contains("stopped\n"), saver.readAllStandardError().constData());
        saver.kill();  // SIGKILL
        QVERIFY(saver.waitForFinished(-1));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

        StoreRig restart(disk.path());
        restart.StartUp();
        const QStringList breaches = NightDirectoryBreaches(restart.night(), restart.state.LogPath);
        QVERIFY2(breaches.isEmpty(), qPrintable(breaches.join(u'\n')));
        QCOMPARE(restart.entries().size(), images);
        QCOMPARE(restart.view.txtFilename, QStringLiteral("Test_%1.fit").arg(images + 1));
    }
};

QTEST_GUILESS_MAIN(TestKill)
#include "test_kill.moc"
