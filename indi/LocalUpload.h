#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/Error.h"
#include "files/FileSystem.h"

namespace indi {

// What one local save did.
struct LocalSave {
    QString path;         // where the frame now stands, when it was saved
    core::Outcome error;  // why it was not saved
    // What was found and done in the directory before the frame went in, one message each.
    QStringList notes;
    QStringList warnings;
};

// The frames a client asks to keep on the driver's own disk (UPLOAD_MODE local or both), in
// the directories it names (UPLOAD_SETTINGS), which may change between any two frames.
class LocalUpload {
public:
    explicit LocalUpload(files::FileSystem& fs) : m_fs(fs) {}

    // Saves `fits` in `directory` (made, with its parents, when missing) under the next free
    // name of `prefix` (UploadName.h), durably and never over another file (files/ImageFile.h).
    // Before the first frame goes into a directory, what an interrupted save left there is
    // resolved (RecoverUploadDirectory), so a frame of a crashed run keeps its number.
    LocalSave Save(const QString& directory, const QString& prefix, const QByteArray& fits);

private:
    files::FileSystem& m_fs;
    QSet<QString> m_resolved;  // the directories recovered, as canonical paths
};

// Resolves the hidden files an interrupted save of this driver left in `directory` (names
// ending ".fits"): a whole frame (IsCompleteFrameFits) takes the name it carries, or when that
// is held the next free name of its series; anything else of them is removed. Other files,
// and the hidden images of the window program, are left alone. `notes` says what was done,
// `warnings` what could not be.
void RecoverUploadDirectory(files::FileSystem& fs, const QString& directory, QStringList& notes,
                            QStringList& warnings);

// Makes `directory` and any missing parents. When it cannot, the reason names what stands in
// the way: a file, a link to something that does not exist, or the system's refusal.
core::Outcome MakeUploadDirectory(const QString& directory);

}  // namespace indi
