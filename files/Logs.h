#pragma once

// The two plain-text logs. Lines are single-byte text (characters outside Latin-1 become "?")
// ending in CR LF; each append opens the file, writes one line and closes it again.

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>
#include <optional>

#include "core/Error.h"

namespace files {

// Appends `line` and CR LF to the file at `path`, creating the file if absent, and returns once
// the line is on the disk (flushed through to it). The error names the path and the system's
// reason.
core::Outcome AppendLogLine(const QString& path, const QString& line);

// "YYYY-MM-DD HH:MM:SS Program Start".
QString StartLine(const QDateTime& now);

// "YYYY-MM-DD HH:MM:SS TEXT": something that happened during the night, such as the telescope
// link failing.
QString EventLine(const QDateTime& now, const QString& text);

// "YYYY-MM-DD HH:MM:SS   NAME   Exp. Time: TEXT": the date and time the exposure started (the
// time empty when there has been none), the file name and the exposure-time box as typed.
QString SaveLine(const QDate& exposureDate, const QTime& exposureStart, const QString& fileName,
                 const QString& exposureText);

// The line of a save that did not reach the disk, with the reason: "SAVE FAILED YYYY-MM-DD
// HH:MM:SS NAME (exposure time TEXT): REASON". It starts with its own mark and has no
// "Exp. Time:", so nothing that reads save lines takes it for one.
QString SaveFailedLine(const QDate& exposureDate, const QTime& exposureStart,
                       const QString& fileName, const QString& exposureText, const QString& reason);

// "YYYY-MM-DD HH:MM:SS INCOMPLETE IMAGE NAME: N of 442368 bytes received": follows the save line
// of a frame of which the bus delivered fewer bytes than the image holds.
QString IncompleteLine(const QDateTime& now, const QString& fileName, qint64 bytesReceived);

// The frame's file name when `line` (without its line end; a CR is dropped) is an
// IncompleteLine exactly: a valid date and time, a plain file name (no path, no NUL, no blanks
// around it, at most 255 characters) and a count below the full frame. Nothing otherwise. The
// line may come from a log we did not write.
std::optional<QString> IncompleteLineFileName(QByteArrayView line);

// The file names of every save line in the log at `logPath` (none when it cannot be read).
QSet<QString> LoggedFileNames(const QString& logPath);

// The file name a save line names; empty when `line` is not a save line.
QString SaveLineFileName(const QString& line);

// "YYYY-MM-DD HH:MM:SS Recovered at start-up: NAME (from HIDDEN)": a frame an interrupted save
// left under a hidden name, given its final name (or its missing save line) at start-up.
QString RecoveredLine(const QDateTime& now, const QString& fileName, const QString& hiddenName);

// The time of day in the system's own long time format without its time zone.
QString SystemTimeText(const QTime& time);

// Appends "YYYY-MM-DD TIME User Logon: INITIALS" to dataDir/YYYYMMDDCCD.txt (dates from `now`),
// creating dataDir if it is missing.
core::Outcome LogLogon(const QString& dataDir, const QString& initials, const QDateTime& now);

}  // namespace files
