// What the operator types into the main window's boxes, key by key, and what reaches the
// simulated camera.

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "MainWindowRig.h"

using namespace std::chrono_literals;

namespace {
// Four hundred nines: far more digits than any number type holds, used for the cases where an
// unusable time must be refused.
const QString kFourHundredDigits = QString(400, u'9');
}  // namespace

// One started window serves every case; each case begins with nothing sent and no box shown.
class TestOperatorInput : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindowRig> m_rig;

    QComboBox* Box(const char* name) const { return m_rig->Find<QComboBox>(name); }
    QPushButton* Button(const char* name) const { return m_rig->Find<QPushButton>(name); }

private Q_SLOTS:
    void initTestCase() {
        m_rig = std::make_unique<MainWindowRig>();
        m_rig->window->Load();
        m_rig->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_rig->window));
    }
    // Clearing here means each case sees only the commands and boxes it caused, and the Expose
    // check stops a case from starting on a window left busy by the case before.
    void init() {
        m_rig->driver->clearReceived();
        m_rig->messages.shown.clear();
        QVERIFY(Button("Expose")->isEnabled());
    }
    // The rig and its window are destroyed here, while the application object that QTEST_MAIN made
    // still exists.
    void cleanupTestCase() { m_rig.reset(); }

    // The command carries the time in tenths of a second, so 0.2 s is sent as !A 2 and 3 s as !A
    // 30. The expected progress is 0 for 0.2 and 3 for 3. The rows for 3 and 4 check that the box
    // does not complete the typed key to a longer list entry.
    void typedTimeIsWhatTheCameraGets_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("progress");
        QTest::newRow("3 is not completed to 30") << "3" << QByteArray("!A 30") << 3.0 << 3;
        QTest::newRow("4 is not completed to 480") << "4" << QByteArray("!A 40") << 4.0 << 4;
        QTest::newRow("fraction") << "0.2" << QByteArray("!A 2") << 0.2 << 0;
        QTest::newRow("list entry typed") << "10" << QByteArray("!A 100") << 10.0 << 10;
        QTest::newRow("letters read as 0") << "abc" << QByteArray("!A 0") << 0.0 << 0;
    }
    void typedTimeIsWhatTheCameraGets() {
        QFETCH(QString, keys);
        QFETCH(QByteArray, command);
        QFETCH(double, seconds);
        QFETCH(int, progress);
        m_rig->Type(Box("ComboExpTime"), keys);
        // Checked before the click, so an altered or completed text fails here and not as a wrong
        // command.
        QCOMPARE(Box("ComboExpTime")->currentText(), keys);

        const double start = m_rig->clock.elapsedSeconds();
        QTest::mouseClick(Button("Expose"), Qt::LeftButton);
        // 1.5 s before ":A", then t + 3 s.
        QCOMPARE(qRound((m_rig->clock.elapsedSeconds() - start) * 10),
                 qRound((seconds + 4.5) * 10));
        // The whole sequence must match, in this order: the time, then @T, then :A.
        QCOMPARE(m_rig->driver->received(), (QList<QByteArray>{command, "@T", ":A"}));
        QCOMPARE(m_rig->window->state().ProgressSeconds, progress);
        QCOMPARE(m_rig->Text("txtStatus"), QStringLiteral("Status: Ready"));
        QVERIFY(m_rig->messages.shown.isEmpty());
    }

    void unusableTimeIsRefusedAndTheWindowStaysUsable_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("button");
        QTest::newRow("400 digits, Expose") << kFourHundredDigits << "Expose";
        QTest::newRow("400 digits, Dark") << kFourHundredDigits << "Dark";
        QTest::newRow("400 digits, Focus") << kFourHundredDigits << "Focus";
        // 2147483648 is one more than the largest 32-bit signed int, so it cannot be held in such
        // a counter.
        QTest::newRow("past the counter, Expose") << "2147483648"
                                                  << "Expose";
    }
    void unusableTimeIsRefusedAndTheWindowStaysUsable() {
        QFETCH(QString, keys);
        QFETCH(QString, button);
        m_rig->Type(Box("ComboExpTime"), keys);
        QTest::mouseClick(m_rig->Find<QPushButton>(button), Qt::LeftButton);
        // Whichever button is clicked, a refused time must send nothing at all to the camera.
        QCOMPARE(m_rig->driver->received(), QList<QByteArray>());
        QCOMPARE(m_rig->messages.shown.size(), 1);
        QVERIFY(m_rig->messages.shown[0].text.contains("cannot be used"));
        QVERIFY(m_rig->messages.shown[0].text.endsWith("Nothing was sent to the camera."));
        QCOMPARE(m_rig->Text("txtStatus"), QStringLiteral("Status: Ready"));
        // Every operation button must still be enabled, so a refusal leaves no control greyed.
        for (const char* name : {"Expose", "Dark", "Focus", "Bias", "Save", "StartAuto"})
            QVERIFY2(Button(name)->isEnabled(), name);
        QCOMPARE(Box("ComboExpTime")->currentText(), keys);  // kept for the operator to correct

        // Corrected, the same button works at once.
        m_rig->Type(Box("ComboExpTime"), "0.5");
        QTest::mouseClick(m_rig->Find<QPushButton>(button), Qt::LeftButton);
        // value(0) gives an empty array when nothing was sent, so the compare fails instead of
        // indexing out of range; 0.5 s is sent as !A 5.
        QCOMPARE(m_rig->driver->received().value(0), QByteArray("!A 5"));
    }

    void refusedTimeStopsTheExposureLoop() {
        m_rig->Type(Box("ComboExpTime"), kFourHundredDigits);
        auto* loop = m_rig->Find<QCheckBox>("AutoImage");
        QTest::mouseClick(loop, Qt::LeftButton);
        QVERIFY(loop->isChecked());
        m_rig->clock.advance(600ms);  // the next 500 ms tick
        // On that tick the loop meets the refused time: one box is shown and the loop's box is
        // unticked.
        QCOMPARE(m_rig->messages.shown.size(), 1);
        QVERIFY(!loop->isChecked());
        // One refusal, not one every tick.
        m_rig->clock.advance(2s);
        QCOMPARE(m_rig->messages.shown.size(), 1);
        // The loop sent the camera nothing, either before or after the refusal.
        QCOMPARE(m_rig->driver->received(), QList<QByteArray>());
    }

    void editableBoxesHoldExactlyTheKeys_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("keys");
        QTest::newRow("time 0 is not 0.2") << "ComboExpTime"
                                           << "0";
        QTest::newRow("task time 4 is not 480") << "AutoExpTime"
                                                << "4";
        QTest::newRow("task time 3 is not 30") << "AutoExpTime"
                                               << "3";
        QTest::newRow("frame type D is not Dark Frames") << "ExpType"
                                                         << "D";
        QTest::newRow("frame type lower case") << "ExpType"
                                               << "bias";
    }
    void editableBoxesHoldExactlyTheKeys() {
        QFETCH(QString, box);
        QFETCH(QString, keys);
        auto* combo = m_rig->Find<QComboBox>(box);
        m_rig->Type(combo, keys);
        QCOMPARE(combo->currentText(), keys);
        // Inline completion would leave the added tail selected, so an empty selection shows
        // nothing was added after the keys.
        QCOMPARE(combo->lineEdit()->selectedText(), QString());
        // Leaving the box keeps the text too.
        QTest::keyClick(m_rig->window->windowHandle(), Qt::Key_Tab);
        QVERIFY(!combo->hasFocus());
        QCOMPARE(combo->currentText(), keys);
    }

    // What a screen reader says for each control is what the operator sees on it.
    void accessibleNamesAreTheVisibleTexts() {
        QStringList mismatches;
        const auto check = [&](QWidget* w, const QString& text) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // A control with no accessible interface also counts as a mismatch, and its visible
            // text is recorded so the failure names it.
            if (!a || a->text(QAccessible::Name) != text) mismatches << text;
        };
        for (auto* b : m_rig->window->findChildren<QAbstractButton*>()) check(b, b->text());
        for (auto* l : m_rig->window->findChildren<QLabel*>())
            if (!l->text().trimmed().isEmpty()) check(l, l->text());
        for (auto* f : m_rig->window->findChildren<QGroupBox*>()) check(f, f->title());
        QCOMPARE(mismatches, QStringList());
    }

    void choosingFromTheTaskListSetsTheExposureTime() {
        auto* task = Box("AutoExpTime");
        m_rig->Type(task, "3");
        task->showPopup();
        QAbstractItemView* list = task->view();
        QTRY_VERIFY(list->isVisible());
        // Row 4 must read 30 before the click, so a change in the list's order fails here with a
        // clear reason.
        const QModelIndex thirty = task->model()->index(4, 0);
        QCOMPARE(thirty.data().toString(), QStringLiteral("30"));
        // The click lands at the centre of that item's rectangle in the viewport, as a mouse
        // would.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(thirty).center());
        QCOMPARE(task->currentText(), QStringLiteral("30"));
        // Choosing a task time also writes it into the exposure time box.
        QCOMPARE(Box("ComboExpTime")->currentText(), QStringLiteral("30"));
    }
};

QTEST_MAIN(TestOperatorInput)
#include "test_operator_input.moc"
