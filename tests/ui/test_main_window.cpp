#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "RecordingMessages.h"
#include "core/Text.h"
#include "gpib/SimDriver.h"
#include "preview/ImagePreview.h"
#include "ui/frmMain.h"
#include "ui/frmProgress.h"

using ui::frmMain;

namespace {

// The real main window over the simulated controller, with its folders in a temporary place
// and its boxes recorded.
struct Window {
    explicit Window(gpib::SimSettings sim = {}) {
        sim.timeoutSeconds = 0.05;
        core::Settings settings;
        settings.imageRoot = dir.filePath(QStringLiteral("images"));
        settings.dataDir = dir.filePath(QStringLiteral("data"));
        settings.telescopePort = 1;  // nothing listens there on loopback
        gpib::Backend backend = gpib::MakeBackend(sim.absent ? "sim:absent" : "sim", sim);
        driver = dynamic_cast<gpib::SimDriver*>(backend.driver.get());
        window = new frmMain({settings, std::move(backend), &messages, nullptr});
    }
    ~Window() { delete window; }
    template <class T>
    T* Find(const QString& name) const {
        return window->findChild<T*>(name);
    }
    QString Text(const QString& name) const { return Find<QLabel>(name)->text(); }

    QTemporaryDir dir;
    RecordingMessages messages;
    gpib::SimDriver* driver = nullptr;
    frmMain* window = nullptr;
};

const QStringList kOperationControls{"Save", "Expose", "Dark", "Focus", "Bias", "StartAuto"};

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        const QString night = w.dir.filePath("images/") +
                              core::DateCompact(QDate::currentDate()) + "-18inch";
        QCOMPARE(w.Text("txtDirectory"), night);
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
        QTest::newRow("Expose") << "Expose" << "Expose" << QPoint(28, 76);
        QTest::newRow("interrupt") << "EnableButtons" << "Interupt Process" << QPoint(148, 212);
        QTest::newRow("Save") << "Save" << "Save" << QPoint(20, 72);
        QTest::newRow("Connect") << "Connect" << "Connect" << QPoint(16, 164);
        QTest::newRow("Start") << "StartAuto" << "Start" << QPoint(596, 88);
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

    void closingDuringExposureEndsItsWait() {
        Window w;
        w.window->Load();
        w.window->show();
        w.Find<QComboBox>("ComboExpTime")->setEditText("30");
        QTimer::singleShot(2000, w.window, [&] { w.window->close(); });
        QElapsedTimer clock;
        clock.start();
        w.Find<QPushButton>("Expose")->click();
        QVERIFY(clock.elapsed() < 10000);  // the exposure's own wait is 33 s
        QVERIFY(w.window->waiter().aborted());
        QVERIFY(!w.window->isVisible());
        // The window is deleted by the fixture; the sanitizer build checks nothing touches it.
    }

    void interruptDuringProgressFinishEndsExposureAtOnce() {
        Window w;
        w.window->Load();
        w.Find<QComboBox>("ComboExpTime")->setEditText("2");
        auto* progress = w.window->findChild<ui::frmProgress*>();
        auto* title = progress->findChild<QLabel*>("ProgressTitle");
        // Presses "Interupt Process" once the progress window has begun its three-second finish.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (title->text() != QStringLiteral("Finishing GPIB Communications")) return;
            watch.stop();
            w.Find<QPushButton>("EnableButtons")->click();
        });
        watch.start(20);
        w.Find<QPushButton>("Expose")->click();
        QCOMPARE(w.Text("txtStatus"), QStringLiteral("Status: Ready"));
        // The exposure ended on the interrupt, not after the progress window's finish.
        QVERIFY(progress->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), 6000);
    }

    void closingBehindBusErrorOpensNoProgressWindow() {
        gpib::SimSettings off;
        off.absent = true;
        Window w(off);
        w.window->Load();
        w.window->show();
        w.Find<QComboBox>("ComboExpTime")->setEditText("2");
        // The program is closed while the dark frame's first bus error report is up.
        w.messages.onShow = [&](const core::Message&) { w.window->close(); };
        w.Find<QPushButton>("Dark")->click();
        QVERIFY(w.window->waiter().aborted());
        QVERIFY(!w.window->findChild<ui::frmProgress*>()->isVisible());
    }

    void exposeAndSaveWritesTheFile() {
        Window w;
        w.window->Load();
        w.Find<QComboBox>("ComboExpTime")->setEditText("0.2");
        w.Find<QPushButton>("Expose")->click();
        w.Find<QPushButton>("Save")->click();
        const QString saved = w.Text("txtDirectory") + "/Test_1.fit";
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
        QCOMPARE(shown[0][0].toString(), w.Text("txtDirectory") + "/Test_1.fit");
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
