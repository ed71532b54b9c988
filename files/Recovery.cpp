/*
 * Settles the hidden files an interrupted save leaves in a directory, one by one in name order. A
 * hidden file that is already a second name for a final file only gets its missing log lines. An
 * incomplete file is removed. A complete file is published under a free name and then logged. Each
 * log line adds its name to `logged` before the hidden name is removed, so later entries and later
 * runs see that frame as logged. The stat helpers compare device and inode numbers to tell whether
 * two names are one file.
 */
#include "files/Recovery.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "files/FileNaming.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "files/Logs.h"

namespace files {

namespace {

// Both paths must stat without error and have equal device and inode numbers, so a missing path
// gives false rather than an error.
bool SameFile(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The name other than `hidden` under which the same file stands in `directory`, if any: a
// frame that got its name (perhaps another number than the one it carries) before the run
// ended.
QString LinkedName(const QString& directory, const QString& hidden, const QString& carried) {
    // Checks the cheap case first: the carried name is itself a link to the hidden file.
    if (SameFile(directory + u'/' + hidden, directory + u'/' + carried)) return carried;
    struct stat info {};
    // A link count below 2 means no other name exists, so the directory scan is skipped.
    if (::stat(QFile::encodeName(directory + u'/' + hidden).constData(), &info) != 0 ||
        info.st_nlink < 2)
        return {};
    // Only names with the carried name's extension are compared: carried "M31_0005.fit" scans
    // "*.fit".
    const QString extension = carried.mid(carried.lastIndexOf(u'.'));
    const QStringList names = QDir(directory).entryList({u'*' + extension}, QDir::Files);
    for (const QString& name : names)
        if (SameFile(directory + u'/' + hidden, directory + u'/' + name)) return name;
    return {};
}

bool IsPlainFile(const QString& path) {
    struct stat info {};
    // Uses lstat, not stat, so a symbolic link bearing a hidden name is not followed and is never
    // taken for a frame.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The save line the frame at `path` had, rebuilt from its header under `name`.
QString SaveLineOf(const QString& path, const QString& name) {
    QFile file(path);
    QByteArray header;
    // Reads only the first header block; a file that cannot be opened leaves the header empty
    // instead of failing.
    if (file.open(QIODevice::ReadOnly)) header = file.read(kBlockLength);
    // DATE-OBS is the exposure's date, as the save line's; DATE (the date of writing) stands
    // in for a header whose DATE-OBS does not read.
    QDate date = QDate::fromString(CardValue(header, "DATE-OBS").value_or(QString()),
                                   QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid())
        date = QDate::fromString(CardValue(header, "DATE").value_or(QString()), Qt::ISODate);
    return SaveLine(
        date,
        QTime::fromString(CardValue(header, "UT").value_or(QString()), QStringLiteral("HH:mm:ss")),
        name, CardValue(header, "EXPTIME").value_or(QString()));
}

// `name`, or when anything holds it, the next number of the same series that nothing holds.
QString FreeNameFor(const QString& directory, const QString& name) {
    // A name that ParseImageFileName splits continues its own series from one past its number. Any
    // other name, with a trailing ".fit" stripped, becomes the prefix and starts at 1.
    if (!NameTaken(directory, name)) return name;
    QString prefix = name;
    int number = 0;
    if (!ParseImageFileName(name, prefix, number)) {
        if (prefix.endsWith(QStringLiteral(".fit"))) prefix.chop(4);
        number = 0;
    }
    return FirstFreeName(directory, prefix, number + 1);
}

}  // namespace

bool IsCompleteFrame(const QString& path) {
    QFile file(path);
    // The size must match exactly, so a short or over-long file is never complete.
    if (!file.open(QIODevice::ReadOnly) || file.size() != kFitsFileBytes) return false;
    const QByteArray header = file.read(kBlockLength);
    if (!HasOurLayout(header)) return false;
    // The last kFillBytes bytes must all be spaces.
    if (!file.seek(kFitsFileBytes - kFillBytes)) return false;
    return file.read(kFillBytes) == QByteArray(kFillBytes, ' ');
}

bool HasHiddenImages(const QString& directory) {
    const QStringList names =
        QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Any hidden name counts here, even one RecoverDirectory would skip: another writer's
    // extension, or not a regular file.
    return std::any_of(names.begin(), names.end(),
                       [](const QString& name) { return !NameInHiddenName(name).isEmpty(); });
}

RecoveryLayout ImageFileLayout() {
    return {.owns = [](const QString& name) { return name.endsWith(QStringLiteral(".fit")); },
            .isComplete = IsCompleteFrame,
            .freeName = FreeNameFor};
}

RecoveryResult RecoverNightDirectory(FileSystem& fs, const QString& directory, QSet<QString> logged,
                                     const QDateTime& now,
                                     const std::function<void(const QString&)>& appendLog) {
    return RecoverDirectory(fs, directory, ImageFileLayout(), std::move(logged), now, appendLog);
}

RecoveryResult RecoverDirectory(FileSystem& fs, const QString& directory,
                                const RecoveryLayout& layout, QSet<QString> logged,
                                const QDateTime& now,
                                const std::function<void(const QString&)>& appendLog) {
    RecoveryResult result;
    // Adding each logged name to the local copy of `logged` keeps a second hidden file for the
    // same name from logging it twice in this pass.
    const auto log = [&](const QString& line) {
        if (appendLog) appendLog(line);
        if (const QString name = SaveLineFileName(line); !name.isEmpty()) logged.insert(name);
    };
    const QStringList names =
        QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& hidden : names) {
        const QString carried = NameInHiddenName(hidden);
        const QString hiddenPath = directory + u'/' + hidden;
        // Skips names that carry no final name, would reach outside the directory, belong to
        // another writer, or are not regular files.
        if (carried.isEmpty() || carried.contains(u'/') || !layout.owns(carried) ||
            !IsPlainFile(hiddenPath))
            continue;
        // The file is already named, so the hidden name is only an extra link. It is removed
        // whether or not lines were needed, and a failed removal here is not reported.
        if (const QString named = LinkedName(directory, hidden, carried); !named.isEmpty()) {
            // Named before the run ended; only the save line and the hidden name may be left.
            if (!logged.contains(named)) {
                log(SaveLineOf(hiddenPath, named));
                log(RecoveredLine(now, named, hidden));
                result.recovered << named;
            }
            fs.Remove(hiddenPath);
            continue;
        }

        // Incomplete: removed. If the removal fails, the file stays and is listed under problems.
        if (!layout.isComplete(hiddenPath)) {
            if (const std::error_code error = fs.Remove(hiddenPath))
                result.problems << hidden + QStringLiteral(": ") +
                                       QString::fromStdString(error.message());
            else
                result.removed << hidden;
            continue;
        }

        // freeName gives the carried name itself when that is free. If Publish answers
        // file_exists, or freeName found nothing, freeName is asked for the next name after the
        // taken one, up to kNameTries more times.
        QString name = layout.freeName(directory, carried);
        std::error_code error = name.isEmpty() ? std::make_error_code(std::errc::file_exists)
                                               : fs.Publish(hiddenPath, directory + u'/' + name);
        for (int tries = 0; error == std::errc::file_exists && tries < kNameTries; ++tries) {
            name = layout.freeName(directory, name);
            if (name.isEmpty()) break;
            error = fs.Publish(hiddenPath, directory + u'/' + name);
        }
        // An empty name after the loop is reported as file_exists. The hidden file stays for the
        // next start-up to retry.
        if (error || name.isEmpty()) {
            result.problems << hidden + QStringLiteral(": ") +
                                   QString::fromStdString(
                                       (error ? error
                                              : std::make_error_code(std::errc::file_exists))
                                           .message());
            continue;
        }
        // Synced before any line is written or the hidden name is removed.
        fs.SyncDirectory(directory);
        const QString namedPath = directory + u'/' + name;
        // A save line written before the name was given (an older order of the steps).
        if (!logged.contains(name)) log(SaveLineOf(namedPath, name));
        log(RecoveredLine(now, name, hidden));
        // Removed only after both lines are logged. The result of the removal is not checked.
        fs.Remove(hiddenPath);
        result.recovered << name;
    }
    return result;
}

}  // namespace files
