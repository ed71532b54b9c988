#pragma once

#include <QString>

namespace gpib {

// Where the command channel shows the bus status ("GPIB Status: 256") to the operator.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void setGpibStatus(const QString& text) = 0;  // txtGPIBStatus
};

}  // namespace gpib
