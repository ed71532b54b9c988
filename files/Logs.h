#pragma once
// The two plain-text logs. Lines are single-byte text (characters outside Latin-1 become "?")
// ending in CR LF; each append opens the file, writes one line and closes it again.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include "core/Error.h"

namespace files {

// Appends `line` and CR LF to the file at `path`, creating the file if absent. The error names
// the path and the system's reason.
core::Outcome AppendLogLine(const QString& path, const QString& line);

// "YYYY-MM-DD HH:MM:SS Program Start".
QString StartLine(const QDateTime& now);

// "YYYY-MM-DD HH:MM:SS   NAME   Exp. Time: TEXT": the date now, the exposure's start time (empty
// when there has been none), the file name and the exposure-time box as typed.
QString SaveLine(const QDate& today, const QTime& exposureStart, const QString& fileName,
                 const QString& exposureText);

// The save line of a file that did not reach the disk, with the reason.
QString SaveFailedLine(const QDate& today, const QTime& exposureStart, const QString& fileName,
                       const QString& exposureText, const QString& reason);

// The time of day in the system's own long time format without its time zone.
QString SystemTimeText(const QTime& time);

// Appends "YYYY-MM-DD TIME User Logon: INITIALS" to dataDir/YYYYMMDDCCD.txt (dates from `now`),
// creating dataDir if it is missing.
core::Outcome LogLogon(const QString& dataDir, const QString& initials, const QDateTime& now);

}  // namespace files
