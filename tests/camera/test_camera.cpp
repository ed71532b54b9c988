/*
 * Checks the camera operations (startup, exposure, dark, bias and focus) on a CameraRig that
 * records every command put on a bus built from gpib::SimSettings. The rig also holds a clock
 * whose elapsed time the tests read and on which they schedule callbacks, a view, the shared
 * ProgramState and the recorded message boxes. Each test sets the exposure-time box or the state
 * and may schedule an interrupt, a box change or a close. It then calls one operation and compares
 * the commands sent, the elapsed time, the status history and the view's counters. TimeCommand,
 * GainText and TemperatureText are checked directly from table rows.
 */
#include <QTest>

#include "CameraRig.h"

using namespace camera;
using namespace ui;
using namespace std::chrono_literals;

namespace {

// The whole text of the box an interrupt shows, compared as it stands.
const QString kInterruptText = QStringLiteral(
    "Press and hold the middle button of the Logitech mouse until the exposure stops on the "
    "monitor below.");

// Short bus timeouts keep the failure cases quick.
struct Rig : CameraRig {
    // Every Rig passes through Shortened, so the default settings get the short timeout as well.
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
    // The rows show the number sent is the box's seconds times ten: 30 gives 300, 2.5 gives 25,
    // 0.2 gives 2, and letters read as 0.
    void timeCommand_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("30 s") << "30" << QByteArray("!A 300");
        QTest::newRow("0.2 s") << "0.2" << QByteArray("!A 2");
        QTest::newRow("480 s") << "480" << QByteArray("!A 4800");
        QTest::newRow("letters") << "abc" << QByteArray("!A 0");
        QTest::newRow("2.5 s") << "2.5" << QByteArray("!A 25");
        QTest::newRow("99999 s") << "99999" << QByteArray("!A 999990");
    }
    void timeCommand() {
        QFETCH(QString, box);
        QFETCH(QByteArray, expected);
        Rig rig;
        rig.view.setExposureTimeText(box);
        // The time reaches TimeCommand through the camera's reading of the box, not from the text
        // directly.
        QCOMPARE(TimeCommand(rig.camera.ExposureSeconds()), expected);
    }

    void replyTexts_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("gain");
        QTest::addColumn<QString>("temperature");
        const QString pad(75, u' ');
        // In these rows a reply of 0 gives gain 1, and 1 or -45.3 gives gain 4. Blanks inside the
        // reply, or a reply of nothing but blanks, give "?". The temperature drops inner blanks,
        // and an all-blank reply leaves it empty.
        QTest::newRow("zero") << "0" + pad << "Gain: 1"
                              << "Chip Temperature: 0 C";
        QTest::newRow("one") << "1" + pad << "Gain: 4"
                             << "Chip Temperature: 1 C";
        QTest::newRow("temperature") << "-45.3" + pad << "Gain: 4"
                                     << "Chip Temperature: -45.3 C";
        QTest::newRow("blanks inside") << " - 4 5.3"
                                       << "Gain: ?"
                                       << "Chip Temperature: -45.3 C";
        QTest::newRow("failed read") << QString(80, u' ') << "Gain: ?"
                                     << "Chip Temperature:  C";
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
        // Startup sends these four commands in this order and shows the replies as temperature,
        // gain and bus status.
        QCOMPARE(rig.Commands(), (QList<QByteArray>{"!A10", "@T", "@B", ":A"}));
        QVERIFY(rig.view.txtTemperature.startsWith(QStringLiteral("Chip Temperature: -4")));
        QVERIFY(rig.view.txtTemperature.endsWith(QStringLiteral(" C")));
        QCOMPARE(rig.view.txtGain, QStringLiteral("Gain: 1"));
        QCOMPARE(rig.view.txtGPIBStatus, QStringLiteral("GPIB Status: 256"));
        // Startup sets the exposure start time even though no exposure is taken.
        QVERIFY(rig.state.ExposureStart.isValid());
        QVERIFY(rig.messages.shown.isEmpty());
    }

    // With the camera absent, each step shows its own warning titled "Error" and startup goes on:
    // seven boxes in all.
    void startupWithCameraOffReportsEachFailureAndGoesOn() {
        gpib::SimSettings off;
        off.absent = true;
        Rig rig(off);
        rig.camera.CameraStartup(0, 1);
        QStringList prompts;
        // Only the part before the first carriage return is compared, the fixed prompt of each
        // box.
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
        rig.view.setExposureTimeText(QStringLiteral("0.2"));
        rig.camera.Expose();
        // 1.5 s before ":A", then just over 0.2 + 3 s.
        QVERIFY(rig.clock.elapsed() > 4700ms && rig.clock.elapsed() < 4701ms);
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

    // 30 s makes a full run of 1.5 + 30 + 3 = 34.5 s; the interrupt at 1.8 s falls 0.3 s into the
    // final wait.
    void interruptDuringFinalWaitEndsIt() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("30"));
        rig.view.AutoImage = true;
        rig.state.AutoRunning = true;
        QString statusWhenInterrupted;
        rig.clock.after(1800ms, [&] {
            statusWhenInterrupted = rig.view.txtStatus;
            rig.camera.Interrupt();
        });
        rig.camera.Expose();
        QCOMPARE(rig.clock.elapsed(), core::Clock::Duration(1800ms));  // not the full 34.5 s
        QVERIFY(statusWhenInterrupted.startsWith(QStringLiteral("Status: Exposure started at ")));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
        QCOMPARE(rig.view.progressOpened, 1);
        QCOMPARE(rig.state.ProgressSeconds, 30);
        QVERIFY(rig.state.Interrupted);
        // An interrupt also ends the loop and the task: AutoImage off, the button back to "Start"
        // and the series status blank.
        QVERIFY(!rig.state.AutoRunning);
        QVERIFY(!rig.view.AutoImage);
        QCOMPARE(rig.view.StartAuto, QStringLiteral("Start"));
        QCOMPARE(rig.view.txtAutoStatus, QStringLiteral(" "));
        QCOMPARE(rig.messages.texts(), QStringList{kInterruptText});
        QVERIFY(rig.messages.shown[0].title.isEmpty());
    }

    // The interrupt at 0.5 s falls inside the 1.5 s pause before ":A".
    void interruptBeforeStartStillSendsStart() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("30"));
        rig.clock.after(500ms, [&] { rig.camera.Interrupt(); });
        rig.camera.Expose();
        // The 1.5 s before ":A" is not cut short; the final wait ends at its first check.
        QVERIFY(rig.clock.elapsed() > 1500ms && rig.clock.elapsed() < 1501ms);
        QCOMPARE(rig.Commands().last(), QByteArray(":A"));
        QVERIFY(rig.view.statusHistory.contains(QStringLiteral("Status: Exposure started at ") +
                                                rig.state.ExposureStart.toString("HH:mm:ss")));
        QCOMPARE(rig.view.progressOpened, 1);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
    }

    // The box is changed at 1.7 s, inside the final wait, to 0.2: 1.5 + 0.2 + 3 = 4.7 s.
    void changedBoxMovesTheEnd() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("30"));
        rig.clock.after(1700ms, [&] { rig.view.setExposureTimeText(QStringLiteral("0.2")); });
        rig.camera.Expose();
        // The final wait started at 1.5 s and now lasts just over 3.2 s.
        QVERIFY(rig.clock.elapsed() > 4700ms && rig.clock.elapsed() < 4701ms);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
    }

    void unusableTimeIsRefusedBeforeAnythingIsSent_data() {
        // Each row uses the same box text on one of the three operations chosen by this code.
        QTest::addColumn<int>("operation");  // 0 expose, 1 dark, 2 focus
        QTest::addColumn<QString>("box");
        const QString digits(400, u'9');
        QTest::newRow("expose, 400 digits") << 0 << digits;
        QTest::newRow("dark, 400 digits") << 1 << digits;
        QTest::newRow("focus, 400 digits") << 2 << digits;
        // 3000000000 is above 2147483647, the most the message allows.
        QTest::newRow("expose, past the counter") << 0 << "3000000000";
        // A minus sign before 400 digits is refused as well.
        QTest::newRow("dark, far below zero") << 1 << "-" + digits;
    }
    void unusableTimeIsRefusedBeforeAnythingIsSent() {
        QFETCH(int, operation);
        QFETCH(QString, box);
        Rig rig;
        rig.view.setExposureTimeText(box);
        rig.view.AutoImage = true;
        rig.state.AutoRunning = true;
        rig.view.StartAuto = QStringLiteral("Stop");
        rig.view.txtAutoStatus = QStringLiteral("Working on file 1 of 3.");
        // Picks the operation named by the row's code.
        const core::Outcome refused = operation == 0   ? rig.camera.Expose()
                                      : operation == 1 ? rig.camera.TakeDark()
                                                       : rig.camera.StartFocus();
        QVERIFY(refused.has_value());
        QCOMPARE(rig.Commands(), QList<QByteArray>());
        QCOMPARE(rig.messages.texts(), QStringList{refused->message});
        // The message quotes at most the box's first 20 characters.
        QVERIFY(refused->message.startsWith("The exposure time \"" + box.left(20)));
        QVERIFY(refused->message.contains("at most 2147483647 seconds"));
        QCOMPARE(rig.messages.shown[0].icon, core::Message::Icon::Warning);
        QVERIFY(rig.messages.shown[0].title.isEmpty());
        // Nothing greyed, so the operator can correct the box and go on; the loop and the task
        // stop rather than ask again at every tick.
        QCOMPARE(rig.view.greyed, 0);
        QVERIFY(!rig.state.AutoRunning);
        QVERIFY(!rig.view.AutoImage);
        QCOMPARE(rig.view.StartAuto, QStringLiteral("Start"));
        QCOMPARE(rig.view.txtAutoStatus, QStringLiteral(" "));
        QCOMPARE(rig.view.progressOpened, 0);
    }

    void boxTurnedUnusableDuringExposureKeepsTheLastTime() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("0.2"));
        // Typed during the pause before ":A"; the exposure goes on with 0.2 s.
        rig.clock.after(100ms, [&] { rig.view.setExposureTimeText(QString(400, u'9')); });
        QVERIFY(!rig.camera.Expose().has_value());
        QVERIFY(rig.clock.elapsed() > 4700ms && rig.clock.elapsed() < 4701ms);
        QCOMPARE(rig.state.ProgressSeconds, 0);
        QCOMPARE(rig.view.progressOpened, 0);
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
    }

    void darkCommandsAndInterrupt() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("2"));
        rig.state.Interrupted = true;  // a dark clears an earlier interrupt as it starts
        bool clearedAtStart = false;
        // Sampled inside the first callback, so it shows the flag as the dark left it when it
        // started.
        rig.clock.after(300ms, [&] {
            clearedAtStart = !rig.state.Interrupted;
            rig.camera.Interrupt();
        });
        rig.camera.TakeDark();
        QVERIFY(clearedAtStart);
        QCOMPARE(rig.clock.elapsed(), core::Clock::Duration(300ms));
        // Time 2 s is sent as 20; the interrupt at 300 ms ends the dark at once, and ":B" still
        // follows ":C".
        QCOMPARE(rig.Commands(), (QList<QByteArray>{"!A 20", ":C", ":B"}));
        QCOMPARE(rig.view.statusHistory.first(), QStringLiteral("Status: Taking Dark"));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
        QCOMPARE(rig.state.ProgressSeconds, 2);
        QCOMPARE(rig.view.progressOpened, 1);
    }

    // "none" reads as 0 s, so the wait is just over 5 s and no progress window opens.
    void darkWithoutNumberOpensNoProgress() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("none"));
        rig.camera.TakeDark();
        // The wait is t + 5 s with t read as 0.
        QVERIFY(rig.clock.elapsed() > 5s && rig.clock.elapsed() < 5001ms);
        QCOMPARE(rig.state.ProgressSeconds, 0);
        QCOMPARE(rig.view.progressOpened, 0);
    }

    // A bias always lasts about 3 s: the interrupt at 1 s does not shorten it, and the flag set
    // before is kept.
    void biasAfterInterruptTakesFullTimeAndKeepsFlag() {
        Rig rig;
        rig.state.Interrupted = true;
        rig.clock.after(1s, [&] { rig.camera.Interrupt(); });
        rig.camera.TakeBias();
        QVERIFY(rig.clock.elapsed() > 3s && rig.clock.elapsed() < 3001ms);
        QVERIFY(rig.state.Interrupted);
        // Only ":C" is sent: a bias sends no time.
        QCOMPARE(rig.Commands(), QList<QByteArray>{":C"});
        QCOMPARE(rig.view.statusHistory, (QStringList{"Status: Taking Bias", "Status: Ready"}));
        QVERIFY(rig.state.ExposureStart.isValid());
    }

    void focusShowsItsBoxThenRestores() {
        Rig rig;
        // Set beforehand to show that focus leaves the start time alone.
        rig.state.ExposureStart = QTime(1, 2, 3);
        bool greyWhileBoxUp = false;
        // Called as the box appears, so it records whether the operations were greyed at that
        // moment.
        rig.messages.onShow = [&](const core::Message&) {
            greyWhileBoxUp = !rig.view.operationsEnabled;
        };
        rig.camera.StartFocus();
        // Focus sends "!A 10" with the box left empty.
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

    // A close under a running exposure ends its wait at once; the operation unwinds by its
    // ordinary path (the window seam, not the camera, keeps a closed window untouched).
    void closingEndsTheWaitAndRefusesTheBus() {
        Rig rig;
        rig.view.setExposureTimeText(QStringLiteral("30"));
        // The close comes at 1.8 s, inside the final wait.
        rig.clock.after(1800ms, [&] { rig.lifetime.BeginClosing(); });
        rig.camera.Expose();
        QCOMPARE(rig.clock.elapsed(), core::Clock::Duration(1800ms));
        // Every command sent so far; the later dark and focus must add none, take no clock time
        // and show no box.
        const int sent = rig.Commands().size();
        rig.camera.TakeDark();
        rig.camera.StartFocus();
        QCOMPARE(rig.Commands().size(), sent);
        QCOMPARE(rig.clock.elapsed(), core::Clock::Duration(1800ms));
        QVERIFY(rig.messages.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCamera)
#include "test_camera.moc"
