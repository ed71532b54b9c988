#pragma once

#include <QString>
#include <memory>

#include "gpib/Driver.h"
#include "gpib/SimSettings.h"

namespace gpib {

struct Backend {
    std::unique_ptr<Driver> driver;
    QString description;  // for the main window, e.g. "Camera: simulator"
    int board = 0;        // where the camera is on the bus
    int pad = 1;
    // Set when the backend could not be made ready (the GPIB library did not load); the
    // operator is told this once, and every call of the driver then fails with ERR and EDVR.
    QString problem;
};

// Turns a camera setting ("sim", "sim:absent", "gpib", "gpib:BOARD:PAD") into a backend. The
// simulator takes `sim` as its settings ("sim:absent" switches it off).
Backend MakeBackend(const QString& setting, SimSettings sim = {});

}  // namespace gpib
