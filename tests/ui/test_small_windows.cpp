#include <QAccessible>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "VirtualClock.h"
#include "core/Wait.h"
#include "ui/NightStyle.h"
#include "ui/frmProgress.h"
#include "ui/frmStartup.h"

using namespace ui;
using namespace std::chrono_literals;

class TestSmallWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressCountsDownAndClosesItself() {
        VirtualClock clock;
        frmProgress progress(clock, {});
        progress.Start(2);
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.windowTitle(), QStringLiteral("Exposure Progress"));
        auto* bar = progress.findChild<QProgressBar*>("ProgressBar1");
        QCOMPARE(bar->maximum(), 2);
        QVERIFY(bar->value() < bar->minimum() + 1);  // starts empty
        QCOMPARE(progress.findChild<QLabel*>("Label2")->text(),
                 QStringLiteral("Exposure Time:  2 seconds "));
        auto* title = progress.findChild<QLabel*>("ProgressTitle");
        clock.advance(1s);
        QCOMPARE(title->text(), QStringLiteral("Finishing GPIB Communications"));
        QCOMPARE(progress.findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("Time Remaining:  1 seconds "));
        QCOMPARE(bar->value(), 1);
        clock.advance(2999ms);
        QVERIFY(progress.isVisible());
        clock.advance(1ms);
        QVERIFY(!progress.isVisible());
    }

    void progressRestartedDuringFinishKeepsCounting() {
        VirtualClock clock;
        core::Lifetime lifetime;
        core::Waiter waiter(clock, lifetime);
        frmProgress progress(clock, {});
        auto* bar = progress.findChild<QProgressBar*>("ProgressBar1");
        auto* title = progress.findChild<QLabel*>("ProgressTitle");
        int barDuringSecondExposure = -2;
        // A second exposure opens the window while the first count is finishing (its first
        // tick, one second in) and then waits inside its own handler, as an exposure does.
        clock.after(1500ms, [&] {
            progress.Start(3);
            waiter.WaitSeconds(2.5);
            barDuringSecondExposure = bar->value();
        });
        progress.Start(2);
        clock.advance(1500ms);
        QCOMPARE(barDuringSecondExposure, 1);  // the new count ticked twice: 3 -> 2 -> 1
        QCOMPARE(title->text(), QStringLiteral("Finishing GPIB Communications"));
        clock.advance(3s);
        QVERIFY(!progress.isVisible());
    }

    void progressInterruptClosesAndCallsBack() {
        int interrupts = 0;
        VirtualClock clock;
        frmProgress progress(clock, [&] { ++interrupts; });
        progress.Start(30);
        progress.findChild<QPushButton*>("InteruptExposure")->click();
        QCOMPARE(interrupts, 1);
        QVERIFY(!progress.isVisible());
    }

    // The bar is drawn plainly, its filled part in proportion to its value, and it is still
    // a progress bar to screen readers.
    void progressBarDrawnPlainly_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << -1;
        QTest::newRow("a third") << 10;
        QTest::newRow("full") << 30;
    }
    void progressBarDrawnPlainly() {
        QFETCH(int, value);
        QWidget window;
        QProgressBar* bar = AddProgressBar(&window, QStringLiteral("bar"), {0, 0, 361, 25});
        bar->setMaximum(30);
        if (value >= 0) bar->setValue(value);
        const QImage picture = bar->grab().toImage();
        const QColor done = bar->palette().color(QPalette::Highlight);
        int filled = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, picture.height() / 2);
            QVERIFY2(pixel.green() == 0 && pixel.blue() == 0, qPrintable(pixel.name()));
            if (pixel == done) ++filled;
        }
        const int inside = bar->width() - 4;  // within its edge and a gap
        QVERIFY2(qAbs(filled - inside * qMax(value, 0) / 30) <= 1,
                 qPrintable(QString::number(filled)));

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        if (value >= 0) QCOMPARE(accessible->valueInterface()->currentValue().toInt(), value);
    }

    void logonOkRuleAndLogLine() {
        QTemporaryDir dir;
        VirtualClock clock(QDateTime(QDate(2026, 12, 13), QTime(21, 4, 5)));
        int opened = 0;
        frmStartup logon(dir.filePath("data"), clock, [&] { ++opened; });
        logon.show();
        auto* initials = logon.findChild<QLineEdit*>("UserInitials");
        auto* ok = logon.findChild<QPushButton*>("cmdOK");
        QCOMPARE(logon.windowTitle(), QStringLiteral("Morlen Startup"));
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(initials, "AB");
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(initials, "C");
        QVERIFY(ok->isEnabled());
        QTest::keyClick(initials, Qt::Key_Backspace);
        QVERIFY(ok->isEnabled());  // nothing greys it again
        QTest::keyClick(initials, Qt::Key_Escape);
        QCOMPARE(opened, 1);

        // The tests run in the C locale, whose long time format is HH:mm:ss and a zone.
        QFile log(dir.filePath("data/20261213CCD.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("2026-12-13 21:04:05 User Logon: AB\r\n"));
    }

    void logonStaysWhileMainWindowStarts() {
        QTemporaryDir dir;
        bool shownDuringStart = false;
        frmStartup* logon = nullptr;
        frmStartup window(dir.filePath("data"), core::SystemClock(), [&] {
            // The operator closes the log-on window while the main window is still starting.
            logon->close();
            shownDuringStart = logon->isVisible();
        });
        logon = &window;
        window.show();
        QTest::keyClicks(window.findChild<QLineEdit*>("UserInitials"), "ABC");
        window.findChild<QPushButton*>("cmdOK")->click();
        QVERIFY(shownDuringStart);
        QVERIFY(!window.isVisible());  // closed once the main window is up
    }

    void logonEnterActsAsOk() {
        QTemporaryDir dir;
        int opened = 0;
        frmStartup logon(dir.filePath("data"), core::SystemClock(), [&] { ++opened; });
        logon.show();
        auto* initials = logon.findChild<QLineEdit*>("UserInitials");
        QTest::keyClick(initials, Qt::Key_Return);
        QCOMPARE(opened, 0);  // OK is still grey
        QTest::keyClicks(initials, "XYZ");
        QTest::keyClick(initials, Qt::Key_Return);
        QCOMPARE(opened, 1);
    }

    // Keys as the keyboard delivers them to the active log-on window, after "ABC" has made OK
    // usable and Tab has moved the focus on `tabs` times (initials, OK, Exit).
    void logonEnterActsOnTheFocusedButton_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("loggedOn");  // otherwise: the program ended without a log line
        QTest::newRow("Enter in the initials") << 0 << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter in the initials") << 0 << int(Qt::Key_Enter) << true;
        QTest::newRow("Enter on OK") << 1 << int(Qt::Key_Return) << true;
        QTest::newRow("Enter on Exit") << 2 << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter on Exit") << 2 << int(Qt::Key_Enter) << false;
        QTest::newRow("space on Exit") << 2 << int(Qt::Key_Space) << false;
        QTest::newRow("Esc on Exit still acts on OK") << 2 << int(Qt::Key_Escape) << true;
    }
    void logonEnterActsOnTheFocusedButton() {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(bool, loggedOn);
        QTemporaryDir dir;
        int opened = 0;
        frmStartup logon(dir.filePath("data"), core::SystemClock(), [&] { ++opened; });
        logon.show();
        logon.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&logon));
        QWindow* keyboard = logon.windowHandle();
        for (char c : {'A', 'B', 'C'}) QTest::keyClick(keyboard, c);
        for (int i = 0; i < tabs; ++i) QTest::keyClick(keyboard, Qt::Key_Tab);
        const char* focused[] = {"UserInitials", "cmdOK", "cmdExit"};
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(focused[tabs]));

        QTest::keyClick(keyboard, Qt::Key(key));
        QCOMPARE(opened, loggedOn ? 1 : 0);
        QVERIFY(!logon.isVisible());
        QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::Files).isEmpty(), !loggedOn);
        // The log-on window is the only one open, so its close ends the program.
        QVERIFY(logon.testAttribute(Qt::WA_QuitOnClose));
    }
};

QTEST_MAIN(TestSmallWindows)
#include "test_small_windows.moc"
