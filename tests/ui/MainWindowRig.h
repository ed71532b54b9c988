#pragma once

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "CountingDriver.h"
#include "FaultyFileSystem.h"
#include "RecordingMessages.h"
#include "VirtualClock.h"
#include "gpib/SimDriver.h"
#include "ui/frmMain.h"

// The real main window over the simulated controller, on a virtual clock, with its folders in
// a temporary place, its bus calls counted and its boxes recorded (or real, when asked).
struct MainWindowRig {
    // `camera` is the camera setting the window is told (the bus is the simulator whatever it
    // says), for the lock of that address.
    // `timeScale` is the backend's (a quick simulator's waits are a hundredth as long).
    explicit MainWindowRig(gpib::SimSettings sim = {}, bool realBoxes = false,
                           const QString& camera = QStringLiteral("sim"), double timeScale = 1)
        : clock(QDateTime(QDate(2026, 12, 13), QTime(21, 0, 0))) {
        sim.timeoutSeconds = 0.01;
        core::Settings settings;
        settings.imageRoot = dir.filePath(QStringLiteral("images"));
        // Not the default root: it must exist, as a mounted data disk would.
        QDir().mkdir(settings.imageRoot);
        settings.dataDir = dir.filePath(QStringLiteral("data"));
        settings.telescopePort = 1;  // nothing listens there on loopback
        settings.camera = camera;
        gpib::Backend backend = gpib::MakeBackend(sim.absent ? "sim:absent" : "sim", sim);
        backend.timeScale = timeScale;
        driver = dynamic_cast<gpib::SimDriver*>(backend.driver.get());
        auto counting = std::make_unique<CountingDriver>(std::move(backend.driver));
        bus = counting.get();
        backend.driver = std::move(counting);
        window = new ui::frmMain({.settings = settings,
                                  .backend = std::move(backend),
                                  .messages = realBoxes ? nullptr : &messages,
                                  .clock = &clock,
                                  .fileSystem = &fileSystem});
    }
    ~MainWindowRig() { delete window; }
    template <class T>
    T* Find(const QString& name) const {
        return window->findChild<T*>(name);
    }
    QString Text(const QString& name) const { return Find<QLabel>(name)->text(); }

    // Replaces the box's text the way an operator does: focus it, select all, then one key
    // press per character, delivered through the window system to whatever has the focus.
    void Type(QWidget* box, const QString& keys) const {
        // A keyboard types into the active window only; a box without the focus-in would
        // also skip any completion, hiding it from the test.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        box->setFocus(Qt::TabFocusReason);
        QVERIFY(box->hasFocus());
        QWindow* handle = window->windowHandle();
        QTest::keyClick(handle, Qt::Key_A, Qt::ControlModifier);
        for (QChar c : keys) QTest::keyClick(handle, c.toLatin1());
    }

    QTemporaryDir dir;
    RecordingMessages messages;
    VirtualClock clock;
    FaultyFileSystem fileSystem;  // the real disk unless a test says otherwise
    gpib::SimDriver* driver = nullptr;
    CountingDriver* bus = nullptr;
    ui::frmMain* window = nullptr;
};
