#pragma once

#include <QByteArrayView>
#include <QString>
#include <system_error>

namespace files {

// The low-level file calls an image save makes, behind a seam so tests can make any of them
// fail (a full disk, a refused name) without root or a special mount. Every call returns the
// system's error code, empty on success.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Creates `path` as a new empty file for writing; fails with EEXIST if anything holds the
    // name. The handle goes to `handle`.
    virtual std::error_code CreateNew(const QString& path, int& handle) = 0;
    // Writes all of `bytes` at the end of the file (retrying short writes and interruptions).
    virtual std::error_code Write(int handle, QByteArrayView bytes) = 0;
    // Flushes the file's data and size to the disk.
    virtual std::error_code Sync(int handle) = 0;
    virtual std::error_code Close(int handle) = 0;
    // Gives the file at `from` the name `to`, never replacing anything: EEXIST if `to` is taken.
    // Where the file system has hard links `from` keeps its name too, for the caller to remove
    // once the file is fully accounted for; where it has none the file is renamed.
    virtual std::error_code Publish(const QString& from, const QString& to) = 0;
    virtual std::error_code Remove(const QString& path) = 0;
    // Flushes the directory's entries (new and removed names) to the disk.
    virtual std::error_code SyncDirectory(const QString& path) = 0;
    // The bytes this program may still write on the file system that holds `path` (as root,
    // the blocks kept back for root too).
    virtual std::error_code FreeSpace(const QString& path, qint64& bytes) = 0;
    // Whether this program may make files in the directory `path`: EROFS on a read-only disk,
    // EACCES without the permission, ENOENT when it is missing.
    virtual std::error_code Writable(const QString& path) = 0;
};

// The computer's own file system.
FileSystem& SystemFileSystem();

}  // namespace files
