#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "files/FileSystem.h"

namespace files {

// What start-up recovery did in a night directory.
struct RecoveryResult {
    QStringList recovered;  // final names of frames that got their name or their save line
    QStringList removed;    // hidden names of incomplete files, removed
    QStringList problems;   // "HIDDEN: reason" for hidden files left as they were
};

// True when `path` holds a whole image file as WriteImageFile writes it: 446,400 bytes, the
// fixed cards of this program's header in their places, blank fill at the end.
bool IsCompleteFrame(const QString& path);

// Resolves the hidden files an interrupted save of an image (a name ending ".fit") leaves in
// `directory` (HiddenImageName in ImageFile.h), touching nothing else:
// - a hidden name that is the same file as the final name it carries: the frame was named but
//   its save line may be missing; it is written unless `logged` (the names the night log's save
//   lines carry, LoggedFileNames) holds it, so a recovery killed at any step and run again
//   logs each frame once;
// - a complete frame: it takes the name it carries, or the next free number of that name when
//   that is taken, and gets its save line (from its own header: DATE, UT, EXPTIME);
// - anything else (an empty, header-only or partial file) is removed.
// Every recovered frame also gets a RecoveredLine. Lines go to `appendLog` in order, each
// before the hidden name it accounts for is removed, so a recovery killed midway is finished by
// the next one. A hidden name that cannot be resolved is left as it is and named in `problems`.
// True when `directory` holds a name HiddenImageName makes: something RecoverNightDirectory
// would resolve.
bool HasHiddenImages(const QString& directory);

RecoveryResult RecoverNightDirectory(FileSystem& fs, const QString& directory, QSet<QString> logged,
                                     const QDateTime& now,
                                     const std::function<void(const QString&)>& appendLog);

// The files one writer leaves hidden, for recovering another writer's files than this
// program's images (the INDI driver's uploads).
struct RecoveryLayout {
    // True for the final names (carried by hidden names) that are this writer's; the hidden
    // names of any other are left alone.
    std::function<bool(const QString& name)> owns;
    // True when the file at the path is whole; anything else is removed.
    std::function<bool(const QString& path)> isComplete;
    // A name in the directory that nothing holds, for a complete file whose name `taken` is
    // held (the next of its series); empty when there is none.
    std::function<QString(const QString& directory, const QString& taken)> freeName;
};

// This program's image files: names ending ".fit", IsCompleteFrame, the next free number of
// the same target.
RecoveryLayout ImageFileLayout();

// RecoverNightDirectory for the hidden files of `layout`.
RecoveryResult RecoverDirectory(FileSystem& fs, const QString& directory,
                                const RecoveryLayout& layout, QSet<QString> logged,
                                const QDateTime& now,
                                const std::function<void(const QString&)>& appendLog);

}  // namespace files
