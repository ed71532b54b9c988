#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "FakeView.h"
#include "core/ProgramState.h"
#include "telescope/TelescopeLink.h"

// The link against the telescope-sim tool, as an operator would run them side by side.
class TestTelescopeSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void targetsFromTheCommandLineAndStandardInputArrive() {
        QProcess sim;
        sim.start(QStringLiteral(TELESCOPE_SIM),
                  {"--port", "0", "--send", "M 42 Orion|05 35 17.300|-05 23 28.00"});
        QVERIFY(sim.waitForStarted());
        const QRegularExpression listening(QStringLiteral("Listening on 127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch match;
        QString output;
        QVERIFY(QTest::qWaitFor([&] {
            output += QString::fromLocal8Bit(sim.readAllStandardOutput());
            match = listening.match(output);
            return match.hasMatch();
        }));

        FakeView view;
        core::ProgramState state;
        int namings = 0;
        telescope::TelescopeLink link(state, view, match.captured(1).toUShort(),
                                      [&] { ++namings; });
        link.ConnectTelescope();
        QTRY_COMPARE(view.beeps, 1);
        QCOMPARE(view.ObjectName, "M 42 Orion          ");
        QCOMPARE(state.TargetRA, "05 35 17.3");
        QCOMPARE(state.TargetDEC, "-05 23 28.00");

        sim.write("Vega|18 36 56.3|+38 47 01.28\n");
        QTRY_COMPARE(view.beeps, 2);
        QCOMPARE(view.txtMessage, "The telescope has moved to Vega                ");
        QCOMPARE(view.txtRADEC, "RA: 18 36 56.3  DEC: +38 47 01.28");
        QCOMPARE(namings, 2);

        sim.kill();
        QVERIFY(sim.waitForFinished());
        QVERIFY(QTest::qWaitFor([&] {
            link.UpdateState();
            return view.lblState == "Telescope Connection: Closed";
        }));
    }

    // A timer interval QTimer cannot hold is refused up front rather than converted.
    void intervalOutOfRangeIsRefused_data() {
        QTest::addColumn<QString>("interval");
        QTest::newRow("zero") << "0";
        QTest::newRow("not a number") << "nan";
        QTest::newRow("infinite") << "inf";
        QTest::newRow("past what a timer holds") << "1e12";
    }
    void intervalOutOfRangeIsRefused() {
        QFETCH(QString, interval);
        QProcess sim;
        sim.start(QStringLiteral(TELESCOPE_SIM), {"--port", "0", "--interval", interval});
        QVERIFY(sim.waitForStarted());
        if (!sim.waitForFinished(5000)) {
            sim.kill();
            sim.waitForFinished();
            QFAIL("telescope-sim kept running");
        }
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().startsWith("Bad --interval"));
    }
};

QTEST_GUILESS_MAIN(TestTelescopeSim)
#include "test_telescope_sim.moc"
