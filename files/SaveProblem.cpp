/*
 * Works out, from the disk as it stands now, the first reason the next save would be refused. It
 * first checks the night directory, or the image root when the night directory has not been made
 * yet. It then checks that place for writability and room for one frame. The result is empty when
 * nothing stands in the way.
 */
#include "files/SaveProblem.h"

#include <QDir>
#include <QFileInfo>

#include "files/DiskSpace.h"

namespace files {

QString SaveProblemText(FileSystem& fileSystem, const SavePlace& place) {
    const auto shown = [](const QString& path) { return QDir::toNativeSeparators(path); };
    const QString cannot = QStringLiteral("Images cannot be saved: ");
    QString where = place.nightDirectory;
    const QFileInfo night(where);
    if (!night.isDir()) {
        // A name that exists but is not a directory, or a dangling symbolic link (for which
        // exists() is false), holds the night directory's place.
        if (night.exists() || night.isSymLink())
            return cannot + QStringLiteral("%1 is not a directory").arg(shown(where));
        // Made at start-up and gone since: a save does not make it again.
        if (place.nightMade)
            return cannot +
                   QStringLiteral("the night directory %1 does not exist").arg(shown(where));
        where = place.imageRoot;  // the next save makes the night directory here
        const QFileInfo root(where);
        if (!root.exists() && !root.isSymLink()) {
            // A missing root that the save is allowed to make is not a problem to show.
            if (place.rootMayBeMade) return {};
            return cannot + QStringLiteral("the image root %1 does not exist").arg(shown(where));
        }
        if (!root.isDir())
            return cannot + QStringLiteral("%1 is not a directory").arg(shown(where));
    }
    // Checked on the night directory when it exists, otherwise on the image root where the save
    // would make it.
    if (const std::error_code refused = fileSystem.Writable(where))
        return QStringLiteral("Images cannot be saved in %1: %2")
            .arg(shown(where), QString::fromStdString(refused.message()));
    qint64 freeBytes = 0;
    if (!fileSystem.FreeSpace(where, freeBytes) && FramesThatFit(freeBytes) == 0)
        return cannot + QStringLiteral("the disk holding %1 is full").arg(shown(where));
    return {};
}

}  // namespace files
