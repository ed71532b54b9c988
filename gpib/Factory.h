#pragma once

#include <QString>
#include <memory>

#include "gpib/Driver.h"
#include "gpib/PrologixDriver.h"
#include "gpib/SimSettings.h"

namespace gpib {

struct Backend {
    std::unique_ptr<Driver> driver;
    QString description;  // for the main window, e.g. "Camera: simulator"
    int board = 0;        // where the camera is on the bus
    int pad = 1;
    // How long the controller's waits are against the camera's own: 1, or less for a quick
    // simulator.
    double timeScale = 1;
    // Set when the backend could not be made ready (the GPIB library did not load, the
    // adapter could not be reached); the operator is told this once, and the driver's calls
    // then fail with ERR and EDVR (the adapter backend tries again on each call).
    QString problem;
};

// Turns a camera setting ("sim", "sim:absent", "gpib", "gpib:BOARD:PAD",
// "prologix:HOST[:PORT[:PAD]]", "prologix:/DEVICE[:PAD]") into a backend. The simulator takes
// `sim` as its settings ("sim:absent" switches it off); the adapter backend takes `prologix`
// with the address from the setting, and is connected before this returns. Both wait on
// `clock`.
Backend MakeBackend(const QString& setting, SimSettings sim = {}, PrologixSettings prologix = {},
                    core::Clock& clock = core::SystemClock());

}  // namespace gpib
