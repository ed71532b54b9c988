#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FakeView.h"
#include "core/ProgramState.h"
#include "telescope/TelescopeLink.h"

namespace {
// Starts the tool on any free loopback port with `options` and waits for it to say where it
// listens; 0 if it never does. What it printed is kept in `output`.
quint16 StartSim(QProcess& sim, const QStringList& options, QString& output) {
    sim.start(QStringLiteral(TELESCOPE_SIM), QStringList{"--port", "0"} + options);
    if (!sim.waitForStarted()) return 0;
    const QRegularExpression listening(QStringLiteral("Listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch match;
    if (!QTest::qWaitFor([&] {
            output += QString::fromLocal8Bit(sim.readAllStandardOutput());
            match = listening.match(output);
            return match.hasMatch();
        }))
        return 0;
    return match.captured(1).toUShort();
}
}  // namespace

// The link against the telescope-sim tool, as an operator would run them side by side.
class TestTelescopeSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void targetsFromTheCommandLineAndStandardInputArrive() {
        QProcess sim;
        QString output;
        const quint16 port =
            StartSim(sim, {"--send", "M 42 Orion|05 35 17.300|-05 23 28.00"}, output);
        QVERIFY(port != 0);

        FakeView view;
        core::ProgramState state;
        view.Mirror(state);
        int namings = 0;
        telescope::TelescopeLink link(state, view, port, [&] { ++namings; });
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

    // --rate streams the list, cycling through it; the link takes each target whole.
    void rateStreamsTheList() {
        QTemporaryDir dir;
        QFile list(dir.filePath("targets.txt"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(
            "M 42 Orion|05 35 17.3|-05 23 28.00\n"
            "Vega|18 36 56.3|+38 47 01.28\n"
            "Betelgeuse|05 55 10.3|+07 24 25.43\n");
        list.close();
        QProcess sim;
        QString output;
        const quint16 port = StartSim(sim, {"--list", list.fileName(), "--rate", "2000"}, output);
        QVERIFY(port != 0);

        FakeView view;
        core::ProgramState state;
        view.Mirror(state);
        QStringList targets;
        telescope::TelescopeLink link(state, view, port, [&] {
            targets << view.ObjectName.trimmed() + '|' + state.TargetRA + '|' + state.TargetDEC;
        });
        link.ConnectTelescope();
        QTRY_VERIFY_WITH_TIMEOUT(link.messagesTaken() >= 1000, 60000);
        const QStringList known = {"M 42 Orion|05 35 17.3|-05 23 28.00",
                                   "Vega|18 36 56.3|+38 47 01.28",
                                   "Betelgeuse|05 55 10.3|+07 24 25.43"};
        QVERIFY(targets.size() >= 2);
        for (const QString& target : std::as_const(targets))
            QVERIFY2(known.contains(target), qPrintable(target));
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += QString::fromLocal8Bit(sim.readAllStandardOutput()))
                .contains(QRegularExpression("Sent [1-9]\\d* messages in the last second")),
            30000);
        sim.kill();
        QVERIFY(sim.waitForFinished());
    }

    // Options a timer cannot hold, or that make no sense, are refused up front rather than
    // converted.
    void badOptionsAreRefused_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("interval zero") << QStringList{"--interval", "0"} << "Bad --interval";
        QTest::newRow("interval not a number")
            << QStringList{"--interval", "nan"} << "Bad --interval";
        QTest::newRow("interval infinite") << QStringList{"--interval", "inf"} << "Bad --interval";
        QTest::newRow("interval past what a timer holds")
            << QStringList{"--interval", "1e12"} << "Bad --interval";
        QTest::newRow("rate zero") << QStringList{"--rate", "0"} << "Bad --rate";
        QTest::newRow("rate not a number") << QStringList{"--rate", "fast"} << "Bad --rate";
        QTest::newRow("rate without a list")
            << QStringList{"--rate", "100"} << "--rate needs --list";
    }
    void badOptionsAreRefused() {
        QFETCH(QStringList, options);
        QFETCH(QString, complaint);
        QProcess sim;
        sim.start(QStringLiteral(TELESCOPE_SIM), QStringList{"--port", "0"} + options);
        QVERIFY(sim.waitForStarted());
        if (!sim.waitForFinished(5000)) {
            sim.kill();
            sim.waitForFinished();
            QFAIL("telescope-sim kept running");
        }
        QCOMPARE(sim.exitCode(), 2);
        const QString said = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(said.startsWith(complaint), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestTelescopeSim)
#include "test_telescope_sim.moc"
