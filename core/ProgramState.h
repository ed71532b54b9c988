#pragma once
// Program core: the one record that outlives a single event, the shared text helpers, the
// responsive wait, the seams to the main window and to modal boxes, and the start-up order.
// Everything here runs on the user-interface thread; nothing is locked.

#include <QString>
#include <QTime>
#include <QtGlobal>

namespace core {

// Everything that must survive one event handler. One instance, owned by the main window and
// handed by reference to every part of the program. The texts the operator sees (target, next
// file, directory, exposure time) live in the window's controls, not here.
struct ProgramState {
    qint16 CameraDevice = 0;

    // Bus status after the last driver call, as 16-bit signed values: an error makes ibsta
    // negative, and a byte count keeps only its low 16 bits.
    qint16 ibsta = 0;
    qint16 iberr = 0;
    qint16 ibcnt = 0;

    // Time of day the last exposure (light, dark, bias or the start-up one) was started; a null
    // QTime until then.
    QTime ExposureStart;

    QString TargetRA = QStringLiteral("00 00 00.000");
    QString TargetDEC = QStringLiteral("+00 00 00.000");

    // The raw 80-character reply to the temperature query.
    QString ChipTemperature;

    int FileNumber = 1;

    int AutoCount = 0;
    bool AutoRunning = false;

    // Set only by the two interrupt buttons; cleared only when a light or dark exposure starts.
    bool Interrupted = false;

    qint32 ProgressSeconds = 0;

    // Full path of the night log, fixed at start-up.
    QString LogPath;
};

}  // namespace core
