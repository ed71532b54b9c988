/*
 * Checks how MakeBackend turns a camera setting string into a driver, a description, a board and
 * an address, and what it reports in problem when the setting cannot be served. A plain "sim" or
 * "gpib" gets board 0 address 1, and "gpib:B:P" places the device on board B at address P. An
 * unknown word, or a GPIB library that fails to load, still yields a driver that answers calls,
 * with problem saying why.
 */
#include <QTest>

#include "gpib/Factory.h"
#include "gpib/LinuxGpibDriver.h"

using namespace gpib;

class TestGpibFactory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settings_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("pad");
        QTest::newRow("simulator") << "sim"
                                   << "Camera: simulator" << 0 << 1;
        QTest::newRow("simulator off") << "sim:absent"
                                       << "Camera: simulator (controller off)" << 0 << 1;
        QTest::newRow("gpib default") << "gpib"
                                      << "Camera: GPIB board 0 address 1" << 0 << 1;
        QTest::newRow("gpib placed") << "gpib:1:12"
                                     << "Camera: GPIB board 1 address 12" << 1 << 12;
    }
    void settings() {
        QFETCH(QString, setting);
        QFETCH(QString, description);
        QFETCH(int, board);
        QFETCH(int, pad);
        const Backend backend = MakeBackend(setting);
        QVERIFY(backend.driver);
        QCOMPARE(backend.description, description);
        QCOMPARE(backend.board, board);
        QCOMPARE(backend.pad, pad);
    }

    void simulatorAnswersOrNot() {
        SimSettings quick;
        // A short simulator timeout. The writes below go straight to the driver with ud 0 and no
        // ibdev before them.
        quick.timeoutSeconds = 0.01;
        int ud = 0;
        QCOMPARE(MakeBackend("sim", quick).driver->ibwrt(ud, "@T", 2).ibsta, int(CMPL));
        // An absent controller fails the write with ERR and ENOL.
        const Result off = MakeBackend("sim:absent", quick).driver->ibwrt(ud, "@T", 2);
        QCOMPARE(off.ibsta, int(ERR));
        QCOMPARE(off.iberr, int(ENOL));
        QVERIFY(MakeBackend("sim", quick).problem.isEmpty());
    }

    void missingLibraryIsExplained() {
        // Runs only where loading the GPIB library fails. The problem text names the library,
        // repeats the loader's message and points to --camera sim.
        if (!LinuxGpibDriver().loadError()) QSKIP("the GPIB library is installed here");
        const Backend backend = MakeBackend("gpib");
        QVERIFY(backend.problem.contains(QStringLiteral("libgpib.so.0")));
        QVERIFY(backend.problem.contains(LinuxGpibDriver().loadError()->message));
        QVERIFY(backend.problem.contains(QStringLiteral("--camera sim")));
        int ud = 0;
        // The returned driver still answers each call, with ERR and EDVR.
        const Result result = backend.driver->ibdev(0, 1, 0, T10s, 1, 0, ud);
        QCOMPARE(result.ibsta, int(ERR));
        QCOMPARE(result.iberr, int(EDVR));
    }

    void unknownSettingFallsBackToSimulator() {
        // An unrecognised setting falls back to the simulator, and problem quotes the setting.
        const Backend backend = MakeBackend("serial");
        QCOMPARE(backend.description, QStringLiteral("Camera: simulator"));
        QVERIFY(backend.problem.contains(QStringLiteral("\"serial\"")));
    }
};

QTEST_GUILESS_MAIN(TestGpibFactory)
#include "test_gpib_factory.moc"
