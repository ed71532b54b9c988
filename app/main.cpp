// Tessaly: control program for the observatory's CCD camera. Reads the settings, then opens
// the log-on window (or the main window directly with --skip-logon).

#include <QApplication>
#include <QSettings>
#include <QStyleFactory>
#include <cstdio>
#include <memory>

#include "core/Settings.h"
#include "gpib/Factory.h"
#include "ui/frmMain.h"
#include "ui/frmStartup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tessaly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));

    QSettings file(core::SettingsFilePath(), QSettings::IniFormat);
    const core::ParsedCommandLine parsed = core::ParseCommandLine(QApplication::arguments(), file);
    for (const QString& warning : parsed.warnings)
        std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
    if (parsed.exitText) {
        std::fputs(parsed.exitText->toLocal8Bit().constData(),
                   parsed.exitWithError ? stderr : stdout);
        return parsed.exitWithError ? 2 : 0;
    }
    const core::Settings& settings = parsed.settings;

    // One style everywhere, so the night palette looks the same on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    std::unique_ptr<ui::frmMain> mainWindow;
    auto openMain = [&] {
        mainWindow = std::make_unique<ui::frmMain>(
            ui::MainDeps{settings, gpib::MakeBackend(settings.camera), nullptr, nullptr});
        mainWindow->Load();
        // Closed while it was starting: nothing to show.
        if (!mainWindow->closing()) mainWindow->showMaximized();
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
