#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "MainWindowRig.h"
#include "core/Text.h"
#include "files/DiskSpace.h"
#include "files/FitsHeader.h"
#include "gpib/SimDriver.h"
#include "preview/ImagePreview.h"
#include "ui/MainWindowView.h"
#include "ui/frmMain.h"
#include "ui/frmProgress.h"

using namespace std::chrono_literals;

namespace {

using Window = MainWindowRig;

// The moments at which the operator may close the program.
enum class Moment {
    ExposureWait,
    SaveNameSearch,
    TaskDarkWait,
    FocusBox,
    RealFocusBox,
    BusErrorBox,
    StartupDeadController,
};

const QStringList kOperationControls{"Save", "Expose", "Dark", "Focus", "Bias", "StartAuto"};

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Another program holds the camera's address: one box names it, nothing goes to the
    // camera, and the operation controls stay grey.
    void cameraHeldByAnotherProgram() {
        QTemporaryDir runtime;
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        gpib::BusLock driver(QStringLiteral("gpib:0:9"));
        QVERIFY(!driver.Take(QStringLiteral("indi_tessaly_ccd")));
        {
            Window w({}, false, QStringLiteral("gpib:0:9"));
            w.window->Load();
            QCOMPARE(w.messages.shown.size(), 1);
            const QString holder = QStringLiteral("process %1 (indi_tessaly_ccd)")
                                       .arg(QCoreApplication::applicationPid());
            QVERIFY2(w.messages.shown[0].text.contains(holder),
                     qPrintable(w.messages.shown[0].text));
            QVERIFY(w.driver->received().isEmpty());
            const auto allGrey = [&](const char* after) {
                for (const QString& name : kOperationControls + QStringList{"AutoImage"})
                    QVERIFY2(!w.Find<QWidget>(name)->isEnabled(),
                             qPrintable(name + " after " + after));
            };
            allGrey("start-up");

            // Handlers that restore the controls when they end, for a program that has the
            // camera: each leaves them grey here.
            w.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.window));
            QTest::mouseClick(w.Find<QPushButton>("EnableButtons"), Qt::LeftButton);
            allGrey("the interrupt button");
            w.window->view().openProgress();
            auto* progress = w.window->findChild<ui::frmProgress*>();
            QTest::mouseClick(progress->findChild<QPushButton*>("InteruptExposure"),
                              Qt::LeftButton);
            allGrey("the progress window's interrupt");
            w.window->view().ShowEnable();  // how every operation and save ends
            allGrey("the end of an operation");
            w.clock.advance(5s);  // the tick: the exposure loop, the telescope's state
            allGrey("the ticks");
            for (const QString& name : kOperationControls + QStringList{"AutoImage"})
                QTest::mouseClick(w.Find<QWidget>(name), Qt::LeftButton);
            allGrey("clicks on every operation control");
            QCOMPARE(w.bus->calls, 0);
        }
        qputenv("XDG_RUNTIME_DIR", before);
    }

    void startupSetsEverythingUp() {
        Window w;
        w.window->Load();
        QCOMPARE(w.driver->received(), (QList<QByteArray>{"!A10", "@T", "@B", ":A"}));
        QVERIFY(w.messages.shown.isEmpty());

        auto* times = w.Find<QComboBox>("ComboExpTime");
        QCOMPARE(times->count(), 8);
        QCOMPARE(times->itemText(7), QStringLiteral("480"));
        QCOMPARE(times->currentText(), QStringLiteral("1"));
        QCOMPARE(w.Find<QComboBox>("AutoExpTime")->count(), 8);
        auto* types = w.Find<QComboBox>("ExpType");
        QCOMPARE(types->count(), 4);
        QCOMPARE(types->itemText(3), QStringLiteral("Bias Frames"));
        QCOMPARE(types->currentText(), QStringLiteral("Exposures"));

        QCOMPARE(w.Find<QLineEdit>("ObjectName")->text(), QStringLiteral("Test"));
        QCOMPARE(w.Text("txtFilename"), QStringLiteral("Test_1.fit"));
        const QString night = w.dir.filePath("images/20261213-18inch");
        QCOMPARE(w.window->state().NightDirectory, night);
        QCOMPARE(w.Find<QLabel>("txtDirectory")->toolTip(), night);
        QVERIFY(w.Text("txtTemperature").startsWith("Chip Temperature: -4"));
        QCOMPARE(w.Text("txtGain"), QStringLiteral("Gain: 1"));
        QCOMPARE(w.Text("txtGPIBStatus"), QStringLiteral("GPIB Status: 256"));
        QCOMPARE(w.Text("lblCamera"), QStringLiteral("Camera: simulator"));
        QCOMPARE(w.window->state().TargetRA, QStringLiteral("00 00 00.000"));

        for (const QString& name : kOperationControls)
            QVERIFY2(w.Find<QPushButton>(name)->isEnabled(), qPrintable(name));
        QVERIFY(w.Find<QCheckBox>("AutoImage")->isEnabled());
        QVERIFY(!w.Find<QPushButton>("Connect")->isEnabled());
        QVERIFY(w.Find<QPushButton>("Disconnect")->isEnabled());

        QFile log(w.window->state().LogPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().endsWith(" Program Start\r\n"));
    }

    // Nothing listens on the rig's telescope port: the label reads as it always has, and the
    // tooltip and the night log say where and why.
    void telescopeFailureIsExplained() {
        Window w;
        w.window->Load();
        QTRY_VERIFY(w.Find<QLabel>("lblState")->toolTip().endsWith(": Connection refused"));
        w.clock.advance(std::chrono::milliseconds(500));
        QCOMPARE(w.Text("lblState"), QStringLiteral("Telescope Connection: Error"));
        QCOMPARE(w.Find<QLabel>("lblState")->toolTip(),
                 QStringLiteral("Telescope computer 127.0.0.1 port 1: Connection refused"));
        QFile log(w.window->state().LogPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        QCOMPARE(lines.size(), 3);  // the start, the failure, and nothing after the last CR LF
        QCOMPARE(lines[1], QByteArray("2026-12-13 21:00:03 Telescope Connection: Error "
                                      "(127.0.0.1 port 1: Connection refused)\r"));
    }

    void startupWithCameraOffStillFinishes() {
        gpib::SimSettings off;
        off.absent = true;
        Window w(off);
        w.window->Load();
        QVERIFY(w.messages.shown.size() >= 3);
        QVERIFY(w.messages.shown[0].text.startsWith("Error clearing device."));
        QVERIFY(w.Text("txtGPIBStatus").startsWith("GPIB Status: -"));
        QVERIFY(w.Find<QPushButton>("Expose")->isEnabled());
    }

    void layoutAndTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("Expose") << "Expose"
                                << "Expose" << QPoint(28, 76);
        QTest::newRow("interrupt") << "EnableButtons"
                                   << "Interupt Process" << QPoint(148, 212);
        QTest::newRow("Save") << "Save"
                              << "Save" << QPoint(20, 72);
        QTest::newRow("Connect") << "Connect"
                                 << "Connect" << QPoint(16, 164);
        QTest::newRow("Start") << "StartAuto"
                               << "Start" << QPoint(596, 88);
    }
    void layoutAndTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QPoint, position);
        Window w;
        auto* button = w.Find<QPushButton>(name);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->pos(), position);
    }

    // While fewer than 20 frames fit on the disk, the window says so in its night colours; a
    // task that cannot fit asks before it starts, and "Stop" leaves it unstarted.
    void diskRunningShort() {
        Window w;
        w.fileSystem.freeBytes = files::kLogMarginBytes + 12 * files::kFrameDiskBytes;
        w.window->Load();
        auto* label = w.Find<QLabel>("lblDiskSpace");
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), QStringLiteral("Disk space: room for 12 more frames"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::black));

        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.Type(w.Find<QLineEdit>("NumExp"), "30");
        w.messages.answer = core::Answer::Second;
        w.Find<QPushButton>("StartAuto")->click();
        QCOMPARE(w.messages.asked, QList<QStringList>{QStringList({"Start anyway", "Stop"})});
        QCOMPARE(w.messages.defaults, QList<core::Answer>{core::Answer::Second});
        QVERIFY2(w.messages.texts().last().contains("Only 12 of the 30 frames"),
                 qPrintable(w.messages.texts().last()));
        QVERIFY(!w.window->state().AutoRunning);

        w.fileSystem.freeBytes = std::nullopt;  // the real disk: plenty of room
        w.Find<QPushButton>("Save")->click();
        QVERIFY(label->isHidden());
    }

    // The night directory in red, whole when it fits the frame's line, else with its middle
    // left out so the root and the night's folder both show; the full path in the tooltip.
    void directoryReadable_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("whole");
        QTest::newRow("short") << "/data/20261213-18inch" << true;
        QTest::newRow("long") << "/media/observer/ccd-images-disk/night-frames/2026/"
                                 "december/20261213-18inch"
                              << false;
    }
    void directoryReadable() {
        QFETCH(QString, path);
        QFETCH(bool, whole);
        Window w;
        w.window->show();
        w.window->view().setDirectory(path);
        auto* label = w.Find<QLabel>("txtDirectory");
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(label->toolTip(), path);
        const QString shown = label->text();
        if (whole) {
            QCOMPARE(shown, path);
        } else {
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.startsWith(path.left(6)));
            QVERIFY(shown.endsWith("/20261213-18inch"));
        }
        // Within its frame, and its text whole on screen.
        QVERIFY(label->geometry().right() < label->parentWidget()->width());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(shown));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(a->text(QAccessible::Name), shown);
    }

    void windowLooksLikeNight() {
        Window w;
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Tessaly"));
        QCOMPARE(w.window->palette().color(QPalette::Window), QColor(Qt::black));
        QCOMPARE(w.Find<QLabel>("txtStatus")->palette().color(QPalette::WindowText),
                 QColor(255, 0, 0));
        QCOMPARE(w.Find<QLineEdit>("ObjectName")->palette().color(QPalette::Base),
                 QColor(128, 128, 128));
        QCOMPARE(w.Find<QGroupBox>("Frame3")->title(), QStringLiteral("Automated Tasks"));
        // No caption is cut off by the size it was drawn at.
        for (QAbstractButton* b : w.window->findChildren<QAbstractButton*>())
            QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->QObject::objectName()));
    }

    void greyingKeepsRunningLoopUsable() {
        Window w;
        auto* loop = w.Find<QCheckBox>("AutoImage");
        w.window->view().NoShowEnable();
        for (const QString& name : kOperationControls)
            QVERIFY(!w.Find<QPushButton>(name)->isEnabled());
        QVERIFY(!loop->isEnabled());
        QVERIFY(w.Find<QPushButton>("EnableButtons")->isEnabled());

        w.window->view().ShowEnable();
        loop->setChecked(true);
        w.window->view().NoShowEnable();
        QVERIFY(loop->isEnabled());
        QVERIFY(!w.Find<QPushButton>("Expose")->isEnabled());

        w.window->view().ShowEnable();
        for (const QString& name : kOperationControls)
            QVERIFY(w.Find<QPushButton>(name)->isEnabled());
    }

    // The start-up waits for the camera's one-second start-up exposure as long as the camera
    // takes: three seconds, a hundredth of that with a quick simulator.
    void startupWaitFollowsTheCamera_data() {
        QTest::addColumn<double>("timeScale");
        QTest::addColumn<int>("waitedMs");
        QTest::newRow("the camera's own time") << 1.0 << 3000;
        QTest::newRow("a quick simulator") << 0.01 << 30;
    }
    void startupWaitFollowsTheCamera() {
        QFETCH(double, timeScale);
        QFETCH(int, waitedMs);
        MainWindowRig w({}, false, QStringLiteral("sim"), timeScale);
        const auto start = w.clock.elapsed();
        w.window->Load();
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(w.clock.elapsed() - start);
        QCOMPARE(waited.count(), waitedMs);
    }

    void interruptDuringProgressFinishEndsExposureAtOnce() {
        Window w;
        w.window->Load();
        w.Find<QComboBox>("ComboExpTime")->setEditText("2");
        auto* progress = w.window->findChild<ui::frmProgress*>();
        auto* title = progress->findChild<QLabel*>("ProgressTitle");
        const auto start = w.clock.elapsed();
        // ":A" goes at 1.5 s and opens the progress window, whose first tick (at 2.5 s) starts
        // its three-second finish; "Interupt Process" is pressed during that finish.
        QString titleAtInterrupt;
        w.clock.after(2600ms, [&] {
            titleAtInterrupt = title->text();
            w.Find<QPushButton>("EnableButtons")->click();
        });
        w.Find<QPushButton>("Expose")->click();
        QCOMPARE(titleAtInterrupt, QStringLiteral("Finishing GPIB Communications"));
        QCOMPARE(w.Text("txtStatus"), QStringLiteral("Status: Ready"));
        // The exposure ended on the interrupt, not after the progress window's finish.
        QCOMPARE(w.clock.elapsed() - start, core::Clock::Duration(2600ms));
        QVERIFY(progress->isVisible());
        w.clock.advance(3s);
        QVERIFY(!progress->isVisible());
    }

    // Closing in any state: from the close on, no bus call is made, no box is raised, no time
    // passes before the running handler has returned, and no window comes up again.
    void closeInAnyState_data() {
        QTest::addColumn<Moment>("moment");
        QTest::newRow("exposure wait") << Moment::ExposureWait;
        QTest::newRow("save name search") << Moment::SaveNameSearch;
        QTest::newRow("task dark wait") << Moment::TaskDarkWait;
        QTest::newRow("focus box") << Moment::FocusBox;
        QTest::newRow("focus box on screen") << Moment::RealFocusBox;
        QTest::newRow("bus error box") << Moment::BusErrorBox;
        QTest::newRow("start-up, dead controller") << Moment::StartupDeadController;
    }
    void closeInAnyState() {
        QFETCH(Moment, moment);
        gpib::SimSettings sim;
        sim.absent = moment == Moment::BusErrorBox || moment == Moment::StartupDeadController;
        Window w(sim, moment == Moment::RealFocusBox);
        int callsAtClose = -1;
        qsizetype boxesAtClose = -1;
        core::Clock::Duration closedAt{-1};
        const auto close = [&] {
            callsAtClose = w.bus->calls;
            boxesAtClose = w.messages.shown.size();
            closedAt = w.clock.elapsed();
            w.window->close();
        };
        if (moment == Moment::StartupDeadController) {
            w.messages.onShow = [&](const core::Message&) {
                if (callsAtClose < 0) close();
            };
            w.window->Load();
        } else {
            w.window->Load();
            w.window->show();
            w.Find<QComboBox>("ComboExpTime")->setEditText("30");
            switch (moment) {
                case Moment::ExposureWait:
                    w.clock.after(1800ms, close);
                    w.Find<QPushButton>("Expose")->click();
                    break;
                case Moment::SaveNameSearch:
                    // The close arrives just after the bus read, in the name search's events.
                    QTimer::singleShot(0, w.window, close);
                    w.Find<QPushButton>("Save")->click();
                    break;
                case Moment::TaskDarkWait:
                    w.Find<QComboBox>("ExpType")->setEditText("Dark Frames");
                    w.Find<QComboBox>("AutoExpTime")->setEditText("30");
                    w.Find<QPushButton>("StartAuto")->click();
                    w.clock.after(10s, close);
                    w.clock.advance(1s);  // the tick starts the task's first dark
                    break;
                case Moment::FocusBox:
                    w.messages.onShow = [&](const core::Message& m) {
                        if (m.title == QStringLiteral("Focus Box")) close();
                    };
                    w.Find<QPushButton>("Focus")->click();
                    break;
                case Moment::RealFocusBox:
                    QTimer::singleShot(0, w.window, close);
                    w.Find<QPushButton>("Focus")->click();
                    break;
                case Moment::BusErrorBox:
                    w.messages.onShow = [&](const core::Message&) {
                        if (callsAtClose < 0) close();
                    };
                    w.Find<QPushButton>("Dark")->click();
                    break;
                case Moment::StartupDeadController:
                    break;
            }
        }
        QVERIFY(callsAtClose >= 0);
        QVERIFY(w.window->closing());
        QVERIFY(!w.window->isVisible());
        QCOMPARE(w.clock.elapsed(), closedAt);
        // Nothing more is started by the timers either.
        w.clock.advance(60s);
        QCOMPARE(w.bus->calls, callsAtClose);
        QCOMPARE(w.messages.shown.size(), boxesAtClose);
        QVERIFY(!w.window->findChild<ui::frmProgress*>()->isVisible());
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible(), qPrintable(top->windowTitle()));
        if (moment == Moment::SaveNameSearch) {
            // The frame had been read when the close came: it still reaches the disk.
            QCOMPARE(QFileInfo(w.window->state().NightDirectory + "/Test_1.fit").size(), 446400);
        }
        if (moment == Moment::TaskDarkWait)
            QVERIFY(!QFileInfo::exists(w.window->state().NightDirectory + "/Dark_1.fit"));
    }

    void exposeAndSaveWritesTheFile() {
        Window w;
        w.window->Load();
        w.Find<QComboBox>("ComboExpTime")->setEditText("0.2");
        w.Find<QPushButton>("Expose")->click();
        w.Find<QPushButton>("Save")->click();
        const QString saved = w.window->state().NightDirectory + "/Test_1.fit";
        QCOMPARE(QFileInfo(saved).size(), 446400);
        QCOMPARE(w.Text("txtFilename"), QStringLiteral("Test_2.fit"));
        QCOMPARE(w.Find<QLineEdit>("Text2")->text(), QStringLiteral("446400"));
        QCOMPARE(w.Text("txtStatus"), QStringLiteral("Status: Ready"));
        QVERIFY(w.Find<QPushButton>("Save")->isEnabled());
    }

    void previewShowsEachSavedFrame() {
        Window w;
        w.window->Load();
        w.Find<QPushButton>("Preview")->click();
        auto* preview = w.window->findChild<preview::ImagePreview*>();
        QVERIFY(preview && preview->isVisible());
        QSignalSpy shown(preview, &preview::ImagePreview::fileShown);
        w.Find<QComboBox>("ComboExpTime")->setEditText("0.2");
        w.Find<QPushButton>("Expose")->click();
        w.Find<QPushButton>("Save")->click();
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), w.window->state().NightDirectory + "/Test_1.fit");
        QVERIFY(preview->hasImage());
        QVERIFY(preview->message().isEmpty());
    }

    void typedTargetRenamesNextFile() {
        Window w;
        w.window->Load();
        w.Find<QLineEdit>("ObjectName")->setText("M 42 Orion");
        QCOMPARE(w.Text("txtFilename"), QStringLiteral("M42Or_1.fit"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
