#pragma once

#include <QString>
#include <QStringList>

namespace gpib {

// One failed bus call, as a value: what the program was doing (the report's first line, such as
// "Error writing to device.") and the status words the call left, 16-bit as the program keeps
// them.
struct BusFailure {
    QString prompt;
    qint16 ibsta = 0;
    qint16 iberr = 0;
    qint16 ibcnt = 0;
};

// The facts of a failure, a line each: the prompt; "ibsta = &H" and the status word with its
// bit names; the error (its name when ibsta is negative and the code is known, else its number;
// no line for an unknown code); "ibcnt = 0x" and the count.
QStringList FailureLines(const BusFailure& failure);

// The operator's report: the lines joined by CR LF, then CR CR and "I'm quitting!".
QString GpibErrorText(const BusFailure& failure);

// The same facts on one line, joined by "; ", for a front end that keeps running.
QString FailureSummary(const BusFailure& failure);

// Where the command channel hands each failure, at once, in the middle of the operation that
// met it. The front end reports it in its own form (the window's modal report, the INDI
// driver's message and Alert); nothing below the front ends shows it.
class FailureSink {
public:
    virtual ~FailureSink() = default;
    virtual void BusFailed(const BusFailure& failure) = 0;
};

}  // namespace gpib
