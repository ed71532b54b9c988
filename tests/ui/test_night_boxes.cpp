// The program is used in the dark: its message boxes and progress bars are drawn in red on
// black, checked on screenshots of the real widgets.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "NightShot.h"
#include "VirtualClock.h"
#include "ui/QtMessages.h"
#include "ui/frmProgress.h"
#include "ui/frmSavingFile.h"

using namespace std::chrono_literals;

namespace {

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

const QString kBusError = QStringLiteral(
    "Error writing to device.\r\rGPIB Status: -32512\rGPIB Error: 6 (EABO)\rByte count: 0");

}  // namespace

class TestNightBoxes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxesAreNightSafe_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("question");
        QTest::newRow("bus error report") << "Error" << kBusError << true << false;
        QTest::newRow("focus") << "Focus Box"
                               << "Click on the middle button of the Logitech mouse to stop focus."
                               << false << false;
        QTest::newRow("no title of its own")
            << ""
            << "Press and hold the middle button." << false << false;
        QTest::newRow("question") << "Disk"
                                  << "The disk is nearly full. Go on?" << true << true;
    }
    void boxesAreNightSafe() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, warning);
        QFETCH(bool, question);
        ui::QtMessages boxes;
        NightShot shot;
        QMessageBox* seen = nullptr;
        QString caption, shownText;
        QStringList buttons, nameMismatches;
        bool modal = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (seen) {
                shot = Look(seen->grab().toImage());
                caption = seen->windowTitle();
                shownText = seen->text();
                icon = seen->icon();
                modal = seen->isModal();
                for (QAbstractButton* b : seen->buttons()) buttons << b->text();
                for (QAbstractButton* b : seen->findChildren<QAbstractButton*>())
                    if (AccessibleName(b) != b->text()) nameMismatches << b->text();
                for (QLabel* l : seen->findChildren<QLabel*>())
                    if (!l->text().isEmpty() && AccessibleName(l) != l->text())
                        nameMismatches << l->text();
            }
            boxes.CloseAll();
        });
        const core::Message message{
            title, text, warning ? core::Message::Icon::Warning : core::Message::Icon::None};
        if (question)
            boxes.Ask(message, QStringLiteral("Go on"), QStringLiteral("Stop"));
        else
            boxes.Show(message);
        QVERIFY(seen);
        QCOMPARE(shot.brightNonRed, 0);
        QVERIFY2(shot.red > 100, "the text is not drawn in red");
        // Everything else as before: title, text (line breaks as a label shows them), icon,
        // buttons and modality.
        QCOMPARE(caption, title.isEmpty() ? QStringLiteral("Tessaly") : title);
        QCOMPARE(shownText, QString(text).replace(u'\r', u'\n'));
        QCOMPARE(icon, warning ? QMessageBox::Warning : QMessageBox::NoIcon);
        QCOMPARE(buttons, question ? QStringList({"Go on", "Stop"}) : QStringList({"OK"}));
        QVERIFY(modal);
        QCOMPARE(nameMismatches, QStringList());
    }

    // A question's default button is the one Enter presses; a box closed with Escape answers
    // the second button, whichever is the default.
    void keysAnswerAQuestion_data() {
        QTest::addColumn<int>("defaultAnswer");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        const int first = int(core::Answer::First), second = int(core::Answer::Second);
        QTest::newRow("Enter, first the default") << first << int(Qt::Key_Return) << first;
        QTest::newRow("Enter, second the default") << second << int(Qt::Key_Return) << second;
        QTest::newRow("Escape, first the default") << first << int(Qt::Key_Escape) << second;
    }
    void keysAnswerAQuestion() {
        QFETCH(int, defaultAnswer);
        QFETCH(int, key);
        QFETCH(int, answer);
        ui::QtMessages boxes;
        bool pressed = false, stillOpen = false;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                pressed = true;
                QTest::keyClick(box, Qt::Key(key));
                stillOpen = box->isVisible();
            }
            boxes.CloseAll();
        });
        const core::Answer got = boxes.Ask(
            {QString(), QStringLiteral("Start?"), core::Message::Icon::Warning},
            QStringLiteral("Start anyway"), QStringLiteral("Stop"), core::Answer(defaultAnswer));
        QVERIFY(pressed);
        QVERIFY(!stillOpen);
        QCOMPARE(int(got), answer);
    }

    void warningIconKeepsItsShapeInRed() {
        ui::QtMessages boxes;
        NightShot icon;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                icon = Look(box->iconPixmap().toImage());
            boxes.CloseAll();
        });
        boxes.Show({QStringLiteral("Error"), QStringLiteral("x"), core::Message::Icon::Warning});
        QCOMPARE(icon.brightNonRed, 0);
        QVERIFY(icon.red > 50);
    }

    void progressBarsAreNightSafe() {
        VirtualClock clock;
        ui::frmProgress progress(clock, {});
        progress.Start(30);
        clock.advance(1s);  // the first tick fills the bar to 29 of 30
        auto* exposureBar = progress.findChild<QProgressBar*>("ProgressBar1");
        QCOMPARE(exposureBar->value(), 29);
        const NightShot exposure = Look(exposureBar->grab().toImage());
        QCOMPARE(exposure.brightNonRed, 0);
        QVERIFY2(exposure.red > exposureBar->width() * 5, "no red bar");

        ui::frmSavingFile saving;
        saving.Open();
        saving.SetProgress(50);
        auto* savingBar = saving.findChild<QProgressBar*>("ProgressBar1");
        const NightShot save = Look(savingBar->grab().toImage());
        QCOMPARE(save.brightNonRed, 0);
        QVERIFY2(save.red > savingBar->width() * 2, "no red bar");
    }
};

QTEST_MAIN(TestNightBoxes)
#include "test_night_boxes.moc"
