#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "CameraRig.h"

using namespace camera;

namespace {

const QString kInterruptText = QStringLiteral(
    "Press and hold the middle button of the Logitech mouse until the exposure stops on the "
    "monitor below.");

// Short bus timeouts keep the failure cases quick.
struct Rig : CameraRig {
    explicit Rig(gpib::SimSettings settings = {}) : CameraRig(Shortened(settings)) {}
    static gpib::SimSettings Shortened(gpib::SimSettings s) {
        s.timeoutSeconds = 0.05;
        return s;
    }
};

}  // namespace

class TestCamera : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timeCommand_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("30 s") << "30" << QByteArray("!A 300");
        QTest::newRow("0.2 s") << "0.2" << QByteArray("!A 2");
        QTest::newRow("480 s") << "480" << QByteArray("!A 4800");
        QTest::newRow("letters") << "abc" << QByteArray("!A 0");
        QTest::newRow("2.5 s") << "2.5" << QByteArray("!A 25");
    }
    void timeCommand() {
        QFETCH(QString, box);
        QFETCH(QByteArray, expected);
        Rig rig;
        rig.view.ComboExpTime = box;
        QCOMPARE(TimeCommand(rig.camera.ExposureSeconds()), expected);
    }

    void replyTexts_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("gain");
        QTest::addColumn<QString>("temperature");
        const QString pad(75, u' ');
        QTest::newRow("zero") << "0" + pad << "Gain: 1" << "Chip Temperature: 0 C";
        QTest::newRow("one") << "1" + pad << "Gain: 4" << "Chip Temperature: 1 C";
        QTest::newRow("temperature") << "-45.3" + pad << "Gain: 4"
                                     << "Chip Temperature: -45.3 C";
        QTest::newRow("blanks inside") << " - 4 5.3" << "Gain: ?" << "Chip Temperature: -45.3 C";
        QTest::newRow("failed read") << QString(80, u' ') << "Gain: ?" << "Chip Temperature:  C";
    }
    void replyTexts() {
        QFETCH(QString, reply);
        QFETCH(QString, gain);
        QFETCH(QString, temperature);
        QCOMPARE(GainText(reply), gain);
        QCOMPARE(TemperatureText(reply), temperature);
    }

    void startupQueriesTheCamera() {
        Rig rig;
        rig.camera.CameraStartup(0, 1);
        QCOMPARE(rig.Commands(), (QList<QByteArray>{"!A10", "@T", "@B", ":A"}));
        QVERIFY(rig.view.txtTemperature.startsWith(QStringLiteral("Chip Temperature: -4")));
        QVERIFY(rig.view.txtTemperature.endsWith(QStringLiteral(" C")));
        QCOMPARE(rig.view.txtGain, QStringLiteral("Gain: 1"));
        QCOMPARE(rig.view.txtGPIBStatus, QStringLiteral("GPIB Status: 256"));
        QVERIFY(rig.state.ExposureStart.isValid());
        QVERIFY(rig.messages.shown.isEmpty());
    }

    void startupWithCameraOffReportsEachFailureAndGoesOn() {
        gpib::SimSettings off;
        off.absent = true;
        Rig rig(off);
        rig.camera.CameraStartup(0, 1);
        QStringList prompts;
        for (const QString& text : rig.messages.texts()) prompts << text.section(u'\r', 0, 0);
        QCOMPARE(prompts, (QStringList{"Error clearing device.", "Error writing to device.",
                                       "Error writing to device.", "Error reading from device.",
                                       "Error writing to device.", "Error reading from device.",
                                       "Error writing to device."}));
        for (const auto& m : rig.messages.shown) {
            QCOMPARE(m.title, QStringLiteral("Error"));
            QCOMPARE(m.icon, core::Message::Icon::Warning);
        }
        QVERIFY(rig.view.txtGPIBStatus.startsWith(QStringLiteral("GPIB Status: -")));
        QCOMPARE(rig.view.txtGain, QStringLiteral("Gain: ?"));
    }

    void shortExposureCommandsAndTexts() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("0.2");
        rig.camera.Expose();
        QCOMPARE(rig.Commands(), (QList<QByteArray>{"!A 2", "@T", ":A"}));
        QCOMPARE(rig.view.statusHistory.size(), 3);
        QCOMPARE(rig.view.statusHistory[0], QStringLiteral("Status: Exposing"));
        QCOMPARE(rig.view.statusHistory[1],
                 QStringLiteral("Status: Exposure started at ") +
                     rig.state.ExposureStart.toString(QStringLiteral("HH:mm:ss")));
        QCOMPARE(rig.view.statusHistory[2], QStringLiteral("Status: Ready"));
        QCOMPARE(rig.view.greyed, 1);
        QCOMPARE(rig.view.restored, 1);
        QCOMPARE(rig.view.progressOpened, 0);  // one second or less opens no progress window
        QCOMPARE(rig.state.ProgressSeconds, 0);
    }

    void interruptDuringFinalWaitEndsIt() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("30");
        rig.view.AutoImage = true;
        rig.state.AutoRunning = true;
        QString statusWhenInterrupted;
        QTimer::singleShot(1800, [&] {
            statusWhenInterrupted = rig.view.txtStatus;
            rig.camera.Interrupt();
        });
        QElapsedTimer clock;
        clock.start();
        rig.camera.Expose();
        QVERIFY(clock.elapsed() < 10000);  // the full wait would be 33 s
        QVERIFY(statusWhenInterrupted.startsWith(QStringLiteral("Status: Exposure started at ")));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
        QCOMPARE(rig.view.progressOpened, 1);
        QCOMPARE(rig.state.ProgressSeconds, 30);
        QVERIFY(rig.state.Interrupted);
        QVERIFY(!rig.state.AutoRunning);
        QVERIFY(!rig.view.AutoImage);
        QCOMPARE(rig.view.StartAuto, QStringLiteral("Start"));
        QCOMPARE(rig.view.txtAutoStatus, QStringLiteral(" "));
        QCOMPARE(rig.messages.texts(), QStringList{kInterruptText});
        QVERIFY(rig.messages.shown[0].title.isEmpty());
    }

    void interruptBeforeStartStillSendsStart() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("30");
        QTimer::singleShot(500, [&] { rig.camera.Interrupt(); });
        QElapsedTimer clock;
        clock.start();
        rig.camera.Expose();
        QVERIFY(clock.elapsed() >= 1500);  // the 1.5 s before ":A" is not cut short
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(rig.Commands().last(), QByteArray(":A"));
        QVERIFY(rig.view.statusHistory.contains(QStringLiteral("Status: Exposure started at ") +
                                                rig.state.ExposureStart.toString("HH:mm:ss")));
        QCOMPARE(rig.view.progressOpened, 1);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
    }

    void changedBoxMovesTheEnd() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("30");
        QTimer::singleShot(1700, [&] { rig.view.ComboExpTime = QStringLiteral("0.2"); });
        QElapsedTimer clock;
        clock.start();
        rig.camera.Expose();
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
    }

    void darkCommandsAndInterrupt() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("2");
        rig.state.Interrupted = true;  // a dark clears an earlier interrupt as it starts
        QTimer::singleShot(300, [&] {
            QVERIFY(!rig.state.Interrupted);
            rig.camera.Interrupt();
        });
        rig.camera.TakeDark();
        QCOMPARE(rig.Commands(), (QList<QByteArray>{"!A 20", ":C", ":B"}));
        QCOMPARE(rig.view.statusHistory.first(), QStringLiteral("Status: Taking Dark"));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
        QCOMPARE(rig.state.ProgressSeconds, 2);
        QCOMPARE(rig.view.progressOpened, 1);
    }

    void darkWithoutNumberOpensNoProgress() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("none");
        QTimer::singleShot(100, [&] { rig.camera.Interrupt(); });
        rig.camera.TakeDark();
        QCOMPARE(rig.state.ProgressSeconds, 0);
        QCOMPARE(rig.view.progressOpened, 0);
    }

    void biasAfterInterruptTakesFullTimeAndKeepsFlag() {
        Rig rig;
        rig.state.Interrupted = true;
        QElapsedTimer clock;
        clock.start();
        rig.camera.TakeBias();
        QVERIFY(clock.elapsed() >= 3000);
        QVERIFY(rig.state.Interrupted);
        QCOMPARE(rig.Commands(), QList<QByteArray>{":C"});
        QCOMPARE(rig.view.statusHistory,
                 (QStringList{"Status: Taking Bias", "Status: Ready"}));
        QVERIFY(rig.state.ExposureStart.isValid());
    }

    void focusShowsItsBoxThenRestores() {
        Rig rig;
        rig.state.ExposureStart = QTime(1, 2, 3);
        bool greyWhileBoxUp = false;
        rig.messages.onShow = [&](const core::Message&) {
            greyWhileBoxUp = !rig.view.operationsEnabled;
        };
        rig.camera.StartFocus();
        QCOMPARE(rig.Commands(), (QList<QByteArray>{"!A 10", ":D"}));
        QCOMPARE(rig.messages.shown.size(), 1);
        QCOMPARE(rig.messages.shown[0].title, QStringLiteral("Focus Box"));
        QCOMPARE(rig.messages.shown[0].text,
                 QStringLiteral("Click on the middle button of the Logitech mouse to stop focus."));
        QVERIFY(greyWhileBoxUp);
        QVERIFY(rig.view.operationsEnabled);
        QCOMPARE(rig.view.statusHistory, (QStringList{"Status: Focus Box", "Status: Ready"}));
        QCOMPARE(rig.state.ExposureStart, QTime(1, 2, 3));
    }

    void abortEndsTheWaitWithoutTouchingTheWindow() {
        Rig rig;
        rig.view.ComboExpTime = QStringLiteral("30");
        QTimer::singleShot(1800, [&] { rig.waiter.AbortAll(); });
        rig.camera.Expose();
        QCOMPARE(rig.view.restored, 0);
        QVERIFY(rig.view.txtStatus.startsWith(QStringLiteral("Status: Exposure started")));
    }
};

QTEST_GUILESS_MAIN(TestCamera)
#include "test_camera.moc"
