#include "indi/LocalUpload.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "files/FileNaming.h"
#include "files/ImageFile.h"
#include "files/Recovery.h"
#include "indi/FrameFits.h"
#include "indi/MessageText.h"
#include "indi/UploadName.h"

namespace indi {

namespace {

const QString kExtension = QStringLiteral(".fits");

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

files::RecoveryLayout UploadLayout() {
    return {.owns = [](const QString& name) { return name.endsWith(kExtension); },
            .isComplete = IsCompleteFrameFits,
            .freeName =
                [](const QString& directory, const QString& name) {
                    if (!files::NameTaken(directory, name)) return name;
                    return UploadFileName(directory, SeriesPrefix(name));
                }};
}

}  // namespace

core::Outcome MakeUploadDirectory(const QString& directory) {
    const QString target = QDir::cleanPath(QDir::current().absoluteFilePath(directory));
    const auto refused = [&](const QString& path, const QString& reason) {
        const QString what = path == target ? QStringLiteral("it") : path;
        return core::Error{
            FitMessage({QStringLiteral("The upload directory "), Path(target),
                        QStringLiteral(" could not be made: "),
                        path == target ? MessagePiece(what) : Path(what), u' ' + reason})};
    };
    QString path;
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) continue;
            return refused(path, QStringLiteral("is a file, not a directory."));
        }
        const int error = errno;
        if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return refused(path, QStringLiteral("is a link to %1, which does not exist (a disk "
                                                "may not be mounted).")
                                     .arg(QFileInfo(path).symLinkTarget()));
        if (error != ENOENT) return refused(path, QStringLiteral("(%1).").arg(SystemText(error)));
        if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
            return refused(path, QStringLiteral("(%1).").arg(SystemText(errno)));
    }
    return {};
}

void RecoverUploadDirectory(files::FileSystem& fs, const QString& directory, QStringList& notes,
                            QStringList& warnings) {
    const files::RecoveryResult result = files::RecoverDirectory(fs, directory, UploadLayout(), {},
                                                                 QDateTime::currentDateTime(), {});
    for (const QString& name : result.recovered)
        notes << FitMessage({QStringLiteral("A frame an interrupted save left hidden is now "),
                             Path(directory + u'/' + name), QStringLiteral(".")});
    for (const QString& hidden : result.removed)
        notes << FitMessage({QStringLiteral("An incomplete frame an interrupted save left, "),
                             Path(directory + u'/' + hidden), QStringLiteral(", was removed.")});
    for (const QString& problem : result.problems) {
        const qsizetype colon = problem.indexOf(QStringLiteral(": "));
        warnings << FitMessage({QStringLiteral("What an interrupted save left, "),
                                Path(directory + u'/' + problem.left(colon)),
                                QStringLiteral(", stays as it is: ") + problem.mid(colon + 2)});
    }
}

LocalSave LocalUpload::Save(const QString& asked, const QString& prefix, const QByteArray& fits) {
    LocalSave saved;
    if ((saved.error = MakeUploadDirectory(asked))) return saved;
    // The folder made, with its ".." resolved by name: "up/../frames" is "frames" whether or not
    // "up" exists, as it was made.
    const QString directory = QDir::cleanPath(QDir::current().absoluteFilePath(asked));
    const QString resolved = QFileInfo(directory).canonicalFilePath();
    if (!m_resolved.contains(resolved)) {
        RecoverUploadDirectory(m_fs, directory, saved.notes, saved.warnings);
        m_resolved.insert(resolved);
    }
    const QString name = UploadFileName(directory, prefix);
    qint64 number = UploadNumber(name, prefix);
    QString last = name;
    const files::ImageFileResult result =
        files::WriteFileDurably(m_fs, directory, name, {QByteArrayView(fits)}, [&] {
            // Taken meanwhile: the next name, counting the one just refused as taken.
            QStringList present = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
            present << last;
            last = NextUploadName(present, prefix, number);
            number = UploadNumber(last, prefix);
            return last;
        });
    if (result.error) {
        saved.error = core::Error{FitMessage(
            {QStringLiteral("The image could not be saved as "), Path(result.path),
             QStringLiteral(": ") + QString::fromStdString(result.error.message()) + u'.'})};
        return saved;
    }
    saved.path = result.path;
    return saved;
}

}  // namespace indi
