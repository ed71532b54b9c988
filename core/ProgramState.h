#pragma once
// Program core: the one record that outlives a single event, the shared text helpers, the
// responsive wait, the seams to the main window and to modal boxes, and the start-up order.
// Everything here runs on the user-interface thread; nothing is locked.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QtGlobal>

namespace core {

// Everything that must survive one event handler. One instance, owned by the main window (or by
// the INDI driver) and handed by reference to every part of the program.
//
// What the operator types that the parts below the window act on is mirrored here: the target
// (which the telescope also sets, and the files are named by) and a running task's count and
// save choice (which the disk guard counts). The window writes each one on every change, before
// any handler of that change runs, so a value read here is the box as it stands now. Boxes only
// the window's own operations read are kept in the window. The night directory and the next
// file name are kept here and only shown by the window. No part of the program reads a window
// control back.
struct ProgramState {
    // The ObjectName box, blanks kept.
    QString ObjectName = QStringLiteral("Test");
    // The NumExp box and the AutoSave check box: the frames a running task still brings.
    QString NumExpText = QStringLiteral("3");
    bool AutoSave = true;

    // The night directory (shown in txtDirectory) and the name the next save will use (shown in
    // txtFilename).
    QString NightDirectory;
    QString NextFileName = QStringLiteral("Star_1.fit");

    qint16 CameraDevice = 0;

    // Bus status after the last driver call, as 16-bit signed values: an error makes ibsta
    // negative, and a byte count keeps only its low 16 bits.
    qint16 ibsta = 0;
    qint16 iberr = 0;
    qint16 ibcnt = 0;

    // Time of day the last exposure (light, dark, bias or the start-up one) was started, and the
    // date of that same clock reading; both null until then. Set together by NoteExposureStart,
    // so an exposure that runs past midnight keeps the date it began on.
    QTime ExposureStart;
    QDate ExposureStartDate;
    void NoteExposureStart(const QDateTime& now) {
        ExposureStart = now.time();
        ExposureStartDate = now.date();
    }

    QString TargetRA = QStringLiteral("00 00 00.000");
    QString TargetDEC = QStringLiteral("+00 00 00.000");

    // The raw 80-character reply to the temperature query.
    QString ChipTemperature;

    int FileNumber = 1;

    int AutoCount = 0;
    bool AutoRunning = false;

    // Set only by the two interrupt buttons; cleared when a light or dark exposure starts and
    // when a frame of a running task starts (an interrupt stops the task, so one still set then
    // came before the task).
    bool Interrupted = false;

    qint32 ProgressSeconds = 0;

    // Full path of the night log, fixed at start-up.
    QString LogPath;
};

}  // namespace core
