#pragma once
// Image files and logs. Plain functions build the names (here), the FITS header (FitsHeader.h)
// and the log lines (Logs.h); ImageFile.h writes one image durably through the FileSystem seam.
// ImageStore ties them to the main window and the program state through its parts: the night
// directory and its recovery, the night log, the name search, the frame's save and the disk guard.

#include <QDate>
#include <QString>
#include <optional>

namespace files {

// The image file name for a target and a serial number: the target with every blank removed,
// its first five characters, "_", the number in decimal, ".fit". Characters that cannot stand in
// a file name (path separators, control characters, : * ? " < > |, lone surrogate halves) become
// "_", so a name from the network can never leave the night directory, and a name that would
// start with "." starts with "_" instead, so no image file is hidden.
// "M 42 Orion", 3 -> "M42Or_3.fit"; "../../etc", 1 -> "_._.._1.fit"; "   ", 1 -> "_1.fit".
QString ImageFileName(const QString& objectName, int fileNumber);

// The part of every image file name of a target before "_N.fit": "M 42 Orion" -> "M42Or".
QString ImageFilePrefix(const QString& objectName);

// The prefix and number of an image file name as ImageFileName makes them ("M42Or_3.fit" ->
// "M42Or", 3); false for any other name (no number, a leading zero, another extension).
bool ParseImageFileName(QStringView name, QString& prefix, int& number);

// "YYYYMMDD-18inch" for the night that started on `date`.
QString NightDirectoryName(const QDate& date);

// The night a directory of that name is for: the date NightDirectoryName made it from, or
// nothing for any other name.
std::optional<QDate> NightOfDirectoryName(const QString& name);

// "YYYYMMDDlog.txt" for the night that started on `date`.
QString NightLogFileName(const QDate& date);
// True for a name NightLogFileName gives (eight digits, then "log.txt").
bool IsNightLogFileName(const QString& name);

// "YYYYMMDDCCD.txt", the log-on log of `date`.
QString LogonLogFileName(const QDate& date);

// True when an ordinary file (or a link to one) of that name is in `directory`; a directory of
// that name does not count. The name is taken literally: no wildcard has any meaning.
bool ImageFileExists(const QString& directory, const QString& name);

// True when anything at all, even a dangling link, holds that name in `directory`.
bool NameTaken(const QString& directory, const QString& name);

// How many numbers a search for a free name tries before it gives up: a directory where this
// many names in a row are taken is not one a night would make.
constexpr int kNameTries = 1000;

// What takes a name away: an image file (ImageFileExists), as the next-file-name search asks,
// or anything at all (NameTaken), as giving a file its name needs.
enum class NameHolder { ImageFile, Anything };

// The first name "PREFIX_N.fit" with N from `first` up that `holder` does not hold in
// `directory`, trying at most kNameTries numbers; empty when every one is taken. The one choice
// of a free name: the name search, the save's fallback when a name is taken meanwhile, and
// start-up recovery all go through here.
QString FirstFreeName(const QString& directory, const QString& prefix, int first = 1,
                      NameHolder holder = NameHolder::Anything);

}  // namespace files
