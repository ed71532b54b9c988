/*
 * Builds the Backend the program reaches the camera through, from one camera setting string: a
 * driver plus a description, bus address, time scale and any problem to show. MakeBackend tries
 * the forms in a fixed order: the adapter form first, then the gpib form, and everything else as
 * the simulator, folding options from the setting into the given SimSettings. The two hardware
 * helpers still return a driver when it could not load or connect and only fill `problem`, so each
 * path gives a Backend with a driver.
 */
#include "gpib/Factory.h"

#include <QStringList>

#include "core/Settings.h"
#include "gpib/LinuxGpibDriver.h"
#include "gpib/SimDriver.h"

namespace gpib {

namespace {

// Board and pad come straight from the setting. The driver is kept even after a failed load,
// because its calls then fail with ERR and EDVR.
Backend MakeGpib(int board, int pad) {
    Backend backend;
    auto driver = std::make_unique<LinuxGpibDriver>();
    if (const core::Outcome& error = driver->loadError()) {
        backend.problem =
            QStringLiteral(
                "The GPIB library %1 could not be loaded, so the camera cannot be reached.\n"
                "Reason: %2\n"
                "Every camera command will fail. Start the program with --camera sim to run "
                "the camera simulator instead.")
                .arg(driver->library(), error->message);
    }
    backend.driver = std::move(driver);
    backend.board = board;
    backend.pad = pad;
    backend.description = QStringLiteral("Camera: GPIB board %1 address %2").arg(board).arg(pad);
    return backend;
}

Backend MakePrologix(PrologixSettings settings, core::Clock& clock) {
    Backend backend;
    // The pad is read here because `settings` is moved into the driver on the next line.
    backend.pad = settings.address.pad;
    auto driver = std::make_unique<PrologixDriver>(std::move(settings), clock);
    if (const core::Outcome& error = driver->connectError()) {
        backend.problem =
            QStringLiteral(
                "The GPIB adapter %1 could not be reached, so the camera cannot be reached.\n"
                "Reason: %2\n"
                "Every camera command will fail until the adapter answers. Start the program "
                "with --camera sim to run the camera simulator instead.")
                .arg(driver->where(), error->message);
    }
    // Built while `driver` is still local; after the move below, only backend.driver holds it.
    backend.description =
        QStringLiteral("Camera: GPIB adapter %1 address %2").arg(driver->where()).arg(backend.pad);
    backend.driver = std::move(driver);
    return backend;
}

}  // namespace

Backend MakeBackend(const QString& setting, SimSettings sim, PrologixSettings prologix,
                    core::Clock& clock) {
    if (!core::IsValidCameraSetting(setting)) {
        // The command line checks the setting first, so this only guards against a caller
        // that did not: the program still comes up, on the simulator, and says why.
        Backend backend = MakeBackend(QStringLiteral("sim"), sim, {}, clock);
        // The sim path never sets a problem of its own, so this message is the only one the
        // operator is shown.
        backend.problem = QStringLiteral(
                              "The camera setting \"%1\" is not one of sim, sim:absent, gpib, "
                              "gpib:BOARD:PAD, prologix:HOST[:PORT[:PAD]] or "
                              "prologix:/DEVICE[:PAD]; the camera simulator runs instead.")
                              .arg(setting);
        return backend;
    }
    if (const auto address = core::ParsePrologixSetting(setting)) {
        prologix.address = *address;
        return MakePrologix(std::move(prologix), clock);
    }
    if (setting.startsWith(QLatin1String("gpib"))) {
        const QStringList parts = setting.split(u':');
        // "gpib:0:5" splits into three parts and gives board 0, pad 5; plain "gpib" gives board 0,
        // pad 1.
        return parts.size() == 3 ? MakeGpib(parts[1].toInt(), parts[2].toInt()) : MakeGpib(0, 1);
    }

    Backend backend;
    // The setting only adds to `sim`. absent and imageTimesOut are or-ed, so a setting can switch
    // them on but never off, and the two numbers replace the given ones only when the setting
    // names them. The quick option makes the controller's waits a hundredth of the camera's own.
    if (const std::optional<core::SimOptions> options = core::ParseSimSetting(setting)) {
        sim.absent = sim.absent || options->absent;
        if (options->timeoutSeconds) sim.timeoutSeconds = *options->timeoutSeconds;
        sim.imageTimesOut = sim.imageTimesOut || options->imageTimesOut;
        if (options->shortImageBytes) sim.shortImageBytes = *options->shortImageBytes;
        if (options->quick) backend.timeScale = 0.01;
    }
    backend.description = sim.absent ? QStringLiteral("Camera: simulator (controller off)")
                                     : QStringLiteral("Camera: simulator");
    backend.driver = std::make_unique<SimDriver>(sim, clock);
    return backend;
}

}  // namespace gpib
