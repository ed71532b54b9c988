#pragma once

#include <QDateTime>

namespace core {

// The computer's local clock and calendar, behind a seam so tests can move across midnight.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

}  // namespace core
