#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/Text.h"
#include "core/Wait.h"
#include "ui/frmProgress.h"
#include "ui/frmStartup.h"

using namespace ui;

class TestSmallWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressCountsDownAndClosesItself() {
        frmProgress progress({});
        progress.Start(2);
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.windowTitle(), QStringLiteral("Exposure Progress"));
        auto* bar = progress.findChild<QProgressBar*>("ProgressBar1");
        QCOMPARE(bar->maximum(), 2);
        QVERIFY(bar->value() < bar->minimum() + 1);  // starts empty
        QCOMPARE(progress.findChild<QLabel*>("Label2")->text(),
                 QStringLiteral("Exposure Time:  2 seconds "));
        auto* title = progress.findChild<QLabel*>("ProgressTitle");
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("Finishing GPIB Communications"),
                                  3000);
        QCOMPARE(progress.findChild<QLabel*>("Label1")->text(),
                 QStringLiteral("Time Remaining:  1 seconds "));
        QCOMPARE(bar->value(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isVisible(), 6000);
    }

    void progressRestartedDuringFinishKeepsCounting() {
        core::Waiter waiter;
        frmProgress progress({});
        auto* bar = progress.findChild<QProgressBar*>("ProgressBar1");
        int barDuringSecondExposure = -2;
        // A second exposure opens the window while the first count is finishing (its first
        // tick, one second in) and then waits inside its own handler, as an exposure does.
        QTimer::singleShot(1500, &progress, [&] {
            progress.Start(3);
            waiter.WaitSeconds(2.5);
            barDuringSecondExposure = bar->value();
        });
        progress.Start(2);
        QTRY_VERIFY_WITH_TIMEOUT(barDuringSecondExposure != -2, 8000);
        QVERIFY2(barDuringSecondExposure >= 1, "the new count never ticked");
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isVisible(), 8000);
    }

    void progressInterruptClosesAndCallsBack() {
        int interrupts = 0;
        frmProgress progress([&] { ++interrupts; });
        progress.Start(30);
        progress.findChild<QPushButton*>("InteruptExposure")->click();
        QCOMPARE(interrupts, 1);
        QVERIFY(!progress.isVisible());
    }

    void logonOkRuleAndLogLine() {
        QTemporaryDir dir;
        int opened = 0;
        frmStartup logon(dir.filePath("data"), [&] { ++opened; });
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

        const QDate today = QDate::currentDate();
        QFile log(dir.filePath("data/") + core::DateCompact(today) + "CCD.txt");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString line = QString::fromLatin1(log.readAll());
        QVERIFY(line.startsWith(core::DateIso(today) + " "));
        QVERIFY(line.endsWith(" User Logon: AB\r\n"));
    }

    void logonStaysWhileMainWindowStarts() {
        QTemporaryDir dir;
        bool shownDuringStart = false;
        frmStartup* logon = nullptr;
        frmStartup window(dir.filePath("data"), [&] {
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
        frmStartup logon(dir.filePath("data"), [&] { ++opened; });
        logon.show();
        auto* initials = logon.findChild<QLineEdit*>("UserInitials");
        QTest::keyClick(initials, Qt::Key_Return);
        QCOMPARE(opened, 0);  // OK is still grey
        QTest::keyClicks(initials, "XYZ");
        QTest::keyClick(initials, Qt::Key_Return);
        QCOMPARE(opened, 1);
    }
};

QTEST_MAIN(TestSmallWindows)
#include "test_small_windows.moc"
