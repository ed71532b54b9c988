// indi_tessaly_ccd: libindi's driver main runs the loop and dispatches to this one device.
#include <memory>

#include "indi/StarCcd.h"

static std::unique_ptr<indi::StarCcd> ccd(new indi::StarCcd());
