#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/Lifetime.h"
#include "core/ProgramState.h"
#include "gpib/BusFailure.h"
#include "gpib/Driver.h"
#include "gpib/StatusView.h"

namespace gpib {

// Length of every reply the camera gives to a query.
constexpr int kReplyLength = 80;

// Copies a driver result into the program's 16-bit status fields (bit 15 becomes the sign; a
// count keeps its low 16 bits, so 442,368 becomes -16384).
void StoreStatus(core::ProgramState& state, const Result& result);

// How one call of the channel ended.
enum class CallEnd {
    Done,     // the bus call was made and succeeded
    Failed,   // the bus call was made and failed (handed to the front end where the call says)
    Closing,  // the program is closing: no bus call was made, nothing reported or shown
};

// The camera's command channel: every bus call goes through here so that ProgramState always
// holds the status of the last one. A failure is handed, as a value, to the front end's
// FailureSink; the channel itself shows nothing. Once the program is closing the channel makes
// no bus call and hands on nothing: every call returns Closing at once and leaves the status as
// it was, so a dead controller cannot hold up the close with its timeouts.
class Channel {
public:
    Channel(Driver& driver, core::ProgramState& state, StatusView& view, FailureSink& failures,
            const core::Lifetime& lifetime);

    // ibdev(board, pad, 0, T10s, 1, 0) into CameraDevice; "Error opening device." on failure.
    CallEnd OpenDevice(int board, int pad);
    // ibclr; "Error clearing device." on failure.
    CallEnd ClearDevice();

    // Writes the command; on failure reports "Error writing to device.". Always then shows
    // "GPIB Status: " and ibsta in decimal.
    CallEnd WriteGPIB(const QByteArray& wrtbuf);

    // Reads one reply into an 80-blank buffer (the reply overwrites its start); on failure
    // reports "Error reading from device.". Shows the status like WriteGPIB. Always returns 80
    // characters, blanks where nothing arrived (all blanks when closing).
    QString ReadGPIB();

    // Waits for I/O complete; checks nothing and shows nothing.
    CallEnd WaitComplete();

    // One driver read of buffer.size() bytes into the buffer as it stands (the caller fills
    // it). Stores the status; reports nothing. `received` is the driver's own byte count, which
    // the 16-bit ibcnt cannot hold for a whole image. Closing leaves the buffer untouched.
    CallEnd ReadRaw(QByteArray& buffer, qint64& received);

    // Hands the failure of the last call, with `prompt` and the current status, to the front
    // end; returns when the front end has reported it (the window's report is modal, and may
    // end the program: the channel is then closing too).
    void ShowGPIBError(const QString& prompt);

    // "GPIB Status: " and the current ibsta in decimal into the main window.
    void ShowStatus();

    // The first failure handed on since the last ForgetFailures, as a value, so that the
    // operation that met it can end with it.
    const std::optional<BusFailure>& firstFailure() const { return m_firstFailure; }
    void ForgetFailures() { m_firstFailure.reset(); }

private:
    CallEnd Store(const Result& result);

    Driver& m_driver;
    core::ProgramState& m_state;
    StatusView& m_view;
    FailureSink& m_failures;
    const core::Lifetime& m_lifetime;
    std::optional<BusFailure> m_firstFailure;
};

}  // namespace gpib
