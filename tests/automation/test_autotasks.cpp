/*
 * Checks the automation tasks that take a series of frames. AutoTasks is driven through StartAuto
 * and repeated OnTick calls, with a TaskBench whose actions write each camera operation, save and
 * telescope reconnection as a line of text in a log. Each test sets bench fields such as
 * refuseTime, saveRunning, framesThatFit or duringOperation, and the view's boxes. It then starts
 * the task, ticks, and compares the log, the view's fields and the shared ProgramState. A first
 * StartAuto starts a series and a second stops it. RecordingMessages keeps every box shown, and
 * its preset answer decides any question asked.
 */
#include <QTest>

#include "FakeView.h"
#include "RecordingMessages.h"
#include "automation/AutoTasks.h"

using namespace automation;

// Drives the tick with recording stand-ins for the camera, the save and the telescope link.
class TaskBench {
public:
    // Every action is a lambda that captures this, so the bench must stay where it was built; each
    // test keeps its bench as a local for the whole test.
    TaskBench() {
        AutoActions actions;
        actions.Expose = [this] { return Operation(QStringLiteral("expose")); };
        actions.TakeDark = [this] { return Operation(QStringLiteral("dark")); };
        // TakeBias returns nothing, so the Outcome of the bias operation is dropped here;
        // Operation never refuses a bias in any case.
        actions.TakeBias = [this] { Operation(QStringLiteral("bias")); };
        // The log line is "save " followed by the view's object name, so an unnamed light frame
        // logs "save " with its trailing blank. A default saveOutcome is the same empty value that
        // Operation returns on success.
        actions.SaveImage = [this] {
            log << QStringLiteral("save ") + view.ObjectName;
            return saveOutcome;
        };
        actions.DisconnectTelescope = [this] { log << QStringLiteral("disconnect"); };
        actions.ConnectTelescope = [this] { log << QStringLiteral("connect"); };
        actions.UpdateState = [this] { ++updates; };
        // SaveRunning and FramesThatFit read the fields at each call, so a test can change them
        // between ticks.
        actions.SaveRunning = [this] { return saveRunning; };
        actions.FramesThatFit = [this] { return framesThatFit; };
        view.Mirror(state);
        tasks = std::make_unique<AutoTasks>(state, view, messages, actions);
    }
    // Shared body of the expose, dark and bias actions. Example: with refuseTime set, "dark" logs
    // "dark refused", clears AutoRunning and returns an Error, while "bias" is still logged as
    // taken.
    core::Outcome Operation(const QString& name) {
        // As the camera does with a time it cannot use: nothing taken, the task stopped.
        if (refuseTime && name != QStringLiteral("bias")) {
            log << name + QStringLiteral(" refused");
            state.AutoRunning = false;
            return core::Error{QStringLiteral("refused")};
        }
        log << name;
        // A light or dark exposure clears the interrupt flag as it starts.
        if (name != QStringLiteral("bias")) state.Interrupted = false;
        // Runs after the log line and after the flag is cleared, so an interrupt set here is what
        // the task sees once the operation returns.
        if (duringOperation) duringOperation();
        return {};
    }
    // Every SaveImage line starts with "save", so this keeps exactly the saves.
    QStringList Saves() const { return log.filter(QStringLiteral("save")); }

    core::ProgramState state;
    FakeView view;
    RecordingMessages messages;
    std::unique_ptr<AutoTasks> tasks;
    QStringList log;
    int updates = 0;
    bool saveRunning = false;
    bool refuseTime = false;
    // 1000 lies above the three frames a task takes unless a test changes the count, so by default
    // no disk-space question is asked.
    std::optional<qint64> framesThatFit = 1000;
    // Empty by default; when set, it is called from inside each expose, dark or bias.
    std::function<void()> duringOperation;
    core::Outcome saveOutcome;
};

class TestAutoTasks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A count from 1 to the number of frames gives the sentence; a count past the end, or zero
    // frames, gives a single blank. The frame text goes into the sentence as typed, untrimmed.
    void statusText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("numExp");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first of three") << 1 << "3"
                                        << "Working on file 1 of 3.";
        QTest::newRow("last of three") << 3 << "3"
                                       << "Working on file 3 of 3.";
        QTest::newRow("past the end") << 4 << "3"
                                      << " ";
        QTest::newRow("zero frames") << 1 << "0"
                                     << " ";
        QTest::newRow("typed as is") << 2 << " 5x"
                                     << "Working on file 2 of  5x.";
    }
    void statusText() {
        QFETCH(int, count);
        QFETCH(QString, numExp);
        QFETCH(QString, expected);
        QCOMPARE(AutoStatusText(count, numExp), expected);
    }

    // The default series type is "Exposures" with saving on, so starting copies the series time
    // into the exposure box, sets the count to 1 and reconnects the telescope, with no box shown.
    void startCopiesTimeAndReconnectsForExposures() {
        TaskBench b;
        b.view.AutoExpTime = QStringLiteral("30");
        b.tasks->StartAuto();
        QCOMPARE(b.view.ComboExpTime, QStringLiteral("30"));
        QVERIFY(b.state.AutoRunning);
        QCOMPARE(b.state.AutoCount, 1);
        QCOMPARE(b.log, (QStringList{"disconnect", "connect"}));
        QVERIFY(b.messages.shown.isEmpty());

        b.tasks->StartAuto();  // a second press stops the task
        QVERIFY(!b.state.AutoRunning);
    }

    // A task whose frames do not all fit asks first, saying how many fit; the answer decides.
    void diskSpaceGuard_data() {
        QTest::addColumn<QString>("numExp");
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("fit");  // -1: cannot be told
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("asked");  // empty: no question
        QTest::addColumn<bool>("starts");
        // The answers are stored as ints in the data table and turned back into core::Answer when
        // fetched.
        const int first = int(core::Answer::First), second = int(core::Answer::Second);
        QTest::newRow("fits") << "3" << true << 3 << first << "" << true;
        QTest::newRow("short, started anyway")
            << "10" << true << 4 << first << "Only 4 of the 10 frames" << true;
        QTest::newRow("short, stopped")
            << "10" << true << 4 << second << "Only 4 of the 10 frames" << false;
        // A count of 0 is taken as one frame, so the question names 1 frame.
        QTest::newRow("zero frames still take one")
            << "0" << true << 0 << second << "Only 0 of the 1 frames" << false;
        QTest::newRow("nothing saved") << "10" << false << 0 << second << "" << true;
        // When free space cannot be told, the task starts without asking.
        QTest::newRow("free space unknown") << "10" << true << -1 << second << "" << true;
        // Reads as infinity: more frames than any disk holds, not a count that wrapped round.
        QTest::newRow("400 digits") << QString(400, u'9') << true << 1000 << second
                                    << "Only 1000 of the 9223372036854775807 frames" << false;
    }
    void diskSpaceGuard() {
        QFETCH(QString, numExp);
        QFETCH(bool, save);
        QFETCH(int, fit);
        QFETCH(int, answer);
        QFETCH(QString, asked);
        QFETCH(bool, starts);
        TaskBench b;
        b.view.setNumExp(numExp);
        b.view.setAutoSave(save);
        b.view.AutoExpTime = QStringLiteral("30");
        // A fit of -1 becomes an empty optional, the "cannot be told" case.
        b.framesThatFit = fit < 0 ? std::nullopt : std::optional<qint64>(fit);
        b.messages.answer = core::Answer(answer);
        b.tasks->StartAuto();
        QCOMPARE(b.view.ComboExpTime, QStringLiteral("30"));
        QCOMPARE(b.state.AutoRunning, starts);
        const QStringList questions =
            b.messages.asked.isEmpty() ? QStringList() : b.messages.asked.first();
        if (asked.isEmpty()) {
            QVERIFY(b.messages.asked.isEmpty());
        } else {
            QCOMPARE(b.messages.asked.size(), 1);
            QCOMPARE(questions, QStringList({"Start anyway", "Stop"}));
            QCOMPARE(b.messages.defaults.first(), core::Answer::Second);  // Enter stops
            QVERIFY2(b.messages.texts().first().contains(asked),
                     qPrintable(b.messages.texts().first()));
        }
        // QStringList::contains matches whole entries, so "disconnect" alone does not count;
        // "connect" is logged only when an Exposures task really starts.
        QCOMPARE(b.log.contains("connect"), starts);
    }

    void startWithoutSaveWarnsButStarts() {
        TaskBench b;
        b.view.setAutoSave(false);
        // Saving off shows the reminder with an empty title; the dark type keeps the telescope
        // link untouched.
        b.view.ExpType = QStringLiteral("Dark Frames");
        b.tasks->StartAuto();
        QVERIFY(b.state.AutoRunning);
        QCOMPARE(
            b.messages.texts(),
            QStringList{"Be sure to check the save checkbox if you want to save your images."});
        QVERIFY(b.messages.shown[0].title.isEmpty());
        QVERIFY(b.log.isEmpty());  // only "Exposures" reconnects the telescope
    }

    // A save that fails for a cause the next frame would meet too ends the series after that
    // frame (one box, the save's own); a passing failure lets it go on.
    void failedSaveStopsTheSeriesOnlyWhenLasting_data() {
        QTest::addColumn<bool>("lasting");
        QTest::addColumn<int>("frames");
        QTest::newRow("disk full") << true << 1;
        QTest::newRow("passing failure") << false << 3;
    }
    void failedSaveStopsTheSeriesOnlyWhenLasting() {
        QFETCH(bool, lasting);
        QFETCH(int, frames);
        TaskBench b;
        // The lasting flag marks a cause that the next frame's save would meet as well.
        b.saveOutcome = core::Error{.message = QStringLiteral("full"), .lasting = lasting};
        b.tasks->StartAuto();
        // Drops the disconnect and connect lines that StartAuto wrote, so only the frames are
        // counted.
        b.log.clear();
        // Five ticks for three frames, so that any frame taken after the series should have
        // stopped would show.
        for (int i = 0; i < 5; ++i) b.tasks->OnTick();
        QCOMPARE(b.log.filter(QStringLiteral("expose")).size(), frames);
        QCOMPARE(b.Saves().size(), frames);
        QVERIFY(!b.state.AutoRunning);
        // A passing failure lets all three frames run, and the status then returns to the blank it
        // has when no series runs.
        QCOMPARE(b.view.txtAutoStatus,
                 lasting ? QStringLiteral("Series stopped: frames cannot be saved.")
                         : QStringLiteral(" "));
    }

    void taskOfThreeTakesAndSavesThree() {
        TaskBench b;
        b.tasks->StartAuto();
        b.log.clear();
        // Default task of three frames; ticks four and five find the series ended.
        for (int i = 0; i < 5; ++i) b.tasks->OnTick();
        // No object name is set, so every save logs "save " alone.
        QCOMPARE(b.log, (QStringList{"expose", "save ", "expose", "save ", "expose", "save "}));
        QCOMPARE(b.view.autoStatusHistory,
                 (QStringList{"Working on file 1 of 3.", "Working on file 2 of 3.",
                              "Working on file 3 of 3.", " "}));
        QVERIFY(!b.state.AutoRunning);
        // UpdateState is called on each of the five ticks, the idle ones included.
        QCOMPARE(b.updates, 5);
    }

    void frameTypesNameTheTarget_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("expected");
        // Darks use the dark action, flats the plain exposure and biases the bias action; each
        // save carries the kind's short name in place of "M42".
        QTest::newRow("darks") << "Dark Frames" << QStringList{"dark", "save Dark"};
        QTest::newRow("flats") << "Flat Fields" << QStringList{"expose", "save Flat"};
        QTest::newRow("biases") << "Bias Frames" << QStringList{"bias", "save Bias"};
        QTest::newRow("other text is refused") << "Spectra" << QStringList{};
    }
    void frameTypesNameTheTarget() {
        QFETCH(QString, type);
        QFETCH(QStringList, expected);
        TaskBench b;
        // Set first, so the log shows that the task replaces it before saving.
        b.view.setObjectName(QStringLiteral("M42"));
        b.view.ExpType = type;
        b.view.setNumExp(QStringLiteral("1"));
        b.tasks->StartAuto();
        b.tasks->OnTick();
        QCOMPARE(b.log, expected);
        QVERIFY(!b.state.AutoRunning);
    }

    // With zero frames, one bias is taken and saved and the series ends; the status stays blank,
    // since no "of 0" sentence is shown.
    void zeroFramesStillTakesOne() {
        TaskBench b;
        b.view.setNumExp(QStringLiteral("0"));
        b.view.ExpType = QStringLiteral("Bias Frames");
        b.tasks->StartAuto();
        b.tasks->OnTick();
        b.tasks->OnTick();
        QCOMPARE(b.log, (QStringList{"bias", "save Bias"}));
        QCOMPARE(b.view.autoStatusHistory, (QStringList{" ", " "}));
    }

    // An interrupt during a task's frame leaves that frame unsaved and stops the task.
    void interruptSkipsSaveAndStops_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("taken");
        QTest::newRow("dark") << "Dark Frames"
                              << "dark";
        QTest::newRow("bias") << "Bias Frames"
                              << "bias";
    }
    void interruptSkipsSaveAndStops() {
        QFETCH(QString, type);
        QFETCH(QString, taken);
        TaskBench b;
        b.view.ExpType = type;
        b.tasks->StartAuto();
        // Set after StartAuto, so it fires at the task's first frame; the second tick then shows
        // that nothing more is taken.
        b.duringOperation = [&] {
            b.state.Interrupted = true;  // what the interrupt button does
            b.state.AutoRunning = false;
        };
        b.tasks->OnTick();
        b.tasks->OnTick();
        // Only the operation itself, with no save line after it.
        QCOMPARE(b.log, QStringList{taken});
    }

    void refusedTimeSavesNothing_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("exposures") << "Exposures";
        QTest::newRow("darks") << "Dark Frames";
        QTest::newRow("flats") << "Flat Fields";
    }
    void refusedTimeSavesNothing() {
        QFETCH(QString, type);
        TaskBench b;
        b.view.ExpType = type;
        b.tasks->StartAuto();
        b.log.clear();
        // Set after StartAuto, so only the frames are refused and starting is unaffected.
        b.refuseTime = true;
        for (int i = 0; i < 3; ++i) b.tasks->OnTick();
        // The earlier frame still in the camera must not be saved as a new one.
        QCOMPARE(b.Saves(), QStringList());
        // The first refusal clears AutoRunning, so the remaining ticks take nothing and the log
        // keeps only "... refused".
        QCOMPARE(b.log.size(), 1);
        QVERIFY(!b.state.AutoRunning);
    }

    // An interrupt reaches only the task it came during; one from before leaves every frame of
    // the next task saved, whatever the kind.
    void earlierInterruptDoesNotReachTheTask_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("biases") << "Bias Frames"
                                << QStringList{"bias", "save Bias", "bias", "save Bias"};
        QTest::newRow("darks") << "Dark Frames"
                               << QStringList{"dark", "save Dark", "dark", "save Dark"};
        QTest::newRow("lights") << "Exposures" << QStringList{"expose", "save ", "expose", "save "};
    }
    void earlierInterruptDoesNotReachTheTask() {
        QFETCH(QString, type);
        QFETCH(QStringList, expected);
        TaskBench b;
        b.state.Interrupted = true;  // a manual exposure interrupted earlier in the night
        b.view.ExpType = type;
        b.view.setNumExp(QStringLiteral("2"));
        b.tasks->StartAuto();
        b.log.clear();
        // Three ticks for two frames; the third finds the series ended.
        for (int i = 0; i < 3; ++i) b.tasks->OnTick();
        QCOMPARE(b.log, expected);
        QVERIFY(!b.state.AutoRunning);
    }

    // A kind of frame the program cannot take is refused by name; nothing is taken or saved,
    // whether the text was there at the start or typed while the task ran.
    void unknownSeriesTypeIsRefused() {
        TaskBench b;
        // "Darks" is not the exact text "Dark Frames", so it is refused at start.
        b.view.ExpType = QStringLiteral("Darks");
        b.tasks->StartAuto();
        for (int i = 0; i < 3; ++i) b.tasks->OnTick();
        QVERIFY(!b.state.AutoRunning);
        QVERIFY(b.log.isEmpty());
        QCOMPARE(b.messages.texts(), QStringList{UnknownSeriesTypeText("Darks")});
        // The refusal begins with the refused text in quotes.
        QVERIFY(UnknownSeriesTypeText("Darks").startsWith("\"Darks\""));

        TaskBench running;
        running.view.ExpType = QStringLiteral("Bias Frames");
        running.tasks->StartAuto();
        running.tasks->OnTick();
        // A trailing blank is enough to make the text unknown; the next tick refuses it before
        // anything is taken.
        running.view.ExpType = QStringLiteral("Bias Frames ");
        running.tasks->OnTick();
        running.tasks->OnTick();
        QCOMPARE(running.log, (QStringList{"bias", "save Bias"}));
        QVERIFY(!running.state.AutoRunning);
        QCOMPARE(running.messages.texts().last(), UnknownSeriesTypeText("Bias Frames "));
    }

    void changingCountMovesTheEnd() {
        TaskBench b;
        b.view.ExpType = QStringLiteral("Bias Frames");
        b.tasks->StartAuto();
        b.tasks->OnTick();
        // The second tick still takes and saves a frame, and the series ends after it: two saves
        // in all.
        b.view.setNumExp(QStringLiteral("1"));  // lowered from 3 after the first frame
        b.tasks->OnTick();
        b.tasks->OnTick();
        QCOMPARE(b.Saves().size(), 2);
        QVERIFY(!b.state.AutoRunning);
    }

    void loopAndTaskTakeTwoAndSaveSecond() {
        TaskBench b;
        // AutoImage on makes each tick take a loop exposure as well as the task's frame.
        b.view.AutoImage = true;
        b.view.setNumExp(QStringLiteral("1"));
        b.tasks->StartAuto();
        b.log.clear();
        b.tasks->OnTick();
        // The loop frame is taken first, then the task's; only the task's frame is saved, once,
        // after both.
        QCOMPARE(b.log, (QStringList{"expose", "expose", "save "}));
    }

    void tickNeverReenters() {
        TaskBench b;
        b.view.AutoImage = true;
        int nested = 0;
        // Cleared before the nested call, so the inner OnTick cannot trigger another one through
        // the bench.
        b.duringOperation = [&] {
            b.duringOperation = nullptr;
            b.tasks->OnTick();  // falls due while the first one works
            ++nested;
        };
        b.tasks->OnTick();
        QCOMPARE(nested, 1);
        QCOMPARE(b.log, QStringList{"expose"});
        // The nested tick returns at once: it takes nothing and does not call UpdateState.
        QCOMPARE(b.updates, 1);
    }

    void tickIsDroppedWhileAButtonSaveRuns() {
        TaskBench b;
        b.view.AutoImage = true;
        b.tasks->StartAuto();
        b.log.clear();
        // While saveRunning is true, OnTick does nothing and the task's count does not move.
        b.saveRunning = true;  // the operator's Save is reading the camera
        b.tasks->OnTick();
        QVERIFY(b.log.isEmpty());
        QCOMPARE(b.state.AutoCount, 1);
        b.saveRunning = false;
        b.tasks->OnTick();
        QCOMPARE(b.log, (QStringList{"expose", "expose", "save "}));
    }
};

QTEST_GUILESS_MAIN(TestAutoTasks)
#include "test_autotasks.moc"
