// Tessaly: control program for the observatory's CCD camera. Reads the settings, then opens
// the log-on window (or the main window directly with --skip-logon).

#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSettings>
#include <cstdio>
#include <memory>

#include "core/Settings.h"
#include "gpib/Factory.h"
#include "ui/NightStyle.h"
#include "ui/QtMessages.h"
#include "ui/frmMain.h"
#include "ui/frmStartup.h"

namespace {

// Whether the toolkit has a window system to open: a display in the environment, a platform
// named there or on the command line. Without one it would abort in its platform plugin.
bool WindowSystemNamed(const QStringList& args) {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!env.value(QString::fromLatin1(name)).isEmpty()) return true;
    for (const QString& arg : args)
        if (arg == QStringLiteral("-platform") || arg == QStringLiteral("--platform")) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is answered before any window system is opened, so --help, --version
    // and a refused option work over ssh with no display.
    core::ParsedCommandLine parsed;
    bool windowSystem = false;
    {
        QCoreApplication commandLine(argc, argv);
        core::NameProgram();
        QSettings file(core::SettingsFilePath(), QSettings::IniFormat);
        parsed = core::ParseCommandLine(QCoreApplication::arguments(), file);
        windowSystem = WindowSystemNamed(QCoreApplication::arguments());
    }
    for (const QString& line : parsed.warnings + parsed.fileProblems)
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    if (parsed.exitText) {
        std::fputs(parsed.exitText->toLocal8Bit().constData(),
                   parsed.exitWithError ? stderr : stdout);
        return parsed.exitWithError ? 2 : 0;
    }
    if (!windowSystem) {
        std::fputs(
            "tessaly: no display to open the windows on (DISPLAY and WAYLAND_DISPLAY are "
            "not set); --help and --version work without one\n",
            stderr);
        return 1;
    }
    const core::Settings& settings = parsed.settings;

    // On X, no shared-memory images between the program and the server: with them, repainting
    // a region painted before (the progress window's bar and time, once a second) first waits
    // for the server to have read the last picture, a round trip that wakes the program once
    // more each time. Sending the few kilobytes through the socket needs no answer.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    core::NameProgram();
    // One style and the night palette everywhere, so nothing bright shows on any desktop.
    ui::UseNightColours();
    // A steady text cursor: a blinking one would wake the program twice a second all night.
    QApplication::setCursorFlashTime(0);
    // Started from the desktop's menu, a bad value in the settings file has no terminal to be
    // told on: it is shown here, and the program goes on with the default.
    if (!parsed.fileProblems.isEmpty()) {
        ui::QtMessages boxes;
        boxes.Show({QStringLiteral("Settings"),
                    parsed.fileProblems.join(QStringLiteral("\r\n\r\n")),
                    core::Message::Icon::Warning});
    }

    std::unique_ptr<ui::frmMain> mainWindow;
    auto openMain = [&] {
        mainWindow = std::make_unique<ui::frmMain>(
            ui::MainDeps{.settings = settings, .backend = gpib::MakeBackend(settings.camera)});
        mainWindow->Load();
        // Closed while it was starting (the operator chose to quit at a bus error report):
        // nothing to show, and the program ends once the event loop runs.
        if (mainWindow->closing())
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        else
            mainWindow->showMaximized();
    };

    std::unique_ptr<ui::frmStartup> logon;
    if (settings.skipLogon) {
        openMain();
    } else {
        logon = std::make_unique<ui::frmStartup>(settings.dataDir, core::SystemClock(), openMain);
        logon->show();
    }
    const int status = QApplication::exec();
    // The main window goes first: its parts may still refer to the log-on window's callback.
    mainWindow.reset();
    return status;
}
