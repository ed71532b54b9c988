#pragma once

#include <QByteArray>
#include <QString>

#include "core/MainView.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "gpib/Driver.h"

namespace gpib {

// Length of every reply the camera gives to a query.
constexpr int kReplyLength = 80;

// Copies a driver result into the program's 16-bit status fields (bit 15 becomes the sign; a
// count keeps its low 16 bits, so 442,368 becomes -16384).
void StoreStatus(core::ProgramState& state, const Result& result);

// The text of the bus error report: the prompt, the status word with its bit names, the error
// code (its name when ibsta is negative and the code is known), the byte count in hexadecimal,
// CR CR and "I'm quitting!".
QString GpibErrorText(const QString& prompt, qint16 ibsta, qint16 iberr, qint16 ibcnt);

// The camera's command channel: every bus call goes through here so that ProgramState always
// holds the status of the last one.
class Channel {
public:
    Channel(Driver& driver, core::ProgramState& state, core::MainView& view,
            core::MessageSink& messages);

    // ibdev(board, pad, 0, T10s, 1, 0) into CameraDevice; "Error opening device." on failure.
    void OpenDevice(int board, int pad);
    // ibclr; "Error clearing device." on failure.
    void ClearDevice();

    // Writes the command; on failure reports "Error writing to device.". Always then shows
    // "GPIB Status: " and ibsta in decimal.
    void WriteGPIB(const QByteArray& wrtbuf);

    // Reads one reply into an 80-blank buffer (the reply overwrites its start); on failure
    // reports "Error reading from device.". Shows the status like WriteGPIB. Always returns 80
    // characters, blanks where nothing arrived.
    QString ReadGPIB();

    // Waits for I/O complete; checks nothing and shows nothing.
    void WaitComplete();

    // One driver read of buffer.size() bytes into the buffer as it stands (the caller fills
    // it). Stores the status; reports nothing.
    void ReadRaw(QByteArray& buffer);

    // The modal bus error report, built from the current status; returns when dismissed.
    void ShowGPIBError(const QString& prompt);

    // "GPIB Status: " and the current ibsta in decimal into the main window.
    void ShowStatus();

private:
    Driver& m_driver;
    core::ProgramState& m_state;
    core::MainView& m_view;
    core::MessageSink& m_messages;
};

}  // namespace gpib
