#include "files/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

namespace files {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

class PosixFileSystem final : public FileSystem {
public:
    std::error_code CreateNew(const QString& path, int& handle) override {
        handle = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return handle < 0 ? LastError() : std::error_code();
    }

    std::error_code Write(int handle, QByteArrayView bytes) override {
        const char* data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(handle, data, size_t(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                return LastError();
            }
            data += written;
            left -= written;
        }
        return {};
    }

    std::error_code Sync(int handle) override {
        return ::fsync(handle) != 0 ? LastError() : std::error_code();
    }

    std::error_code Close(int handle) override {
        return ::close(handle) != 0 ? LastError() : std::error_code();
    }

    std::error_code Publish(const QString& from, const QString& to) override {
        const QByteArray source = QFile::encodeName(from);
        const QByteArray target = QFile::encodeName(to);
        if (::link(source.constData(), target.constData()) == 0) return {};
        const int linkError = errno;
        // File systems without hard links (FAT, some network shares) may still rename without
        // replacing.
        if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS) {
            if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                            RENAME_NOREPLACE) == 0)
                return {};
            if (errno != EINVAL && errno != ENOSYS) return LastError();
        }
        return {linkError, std::generic_category()};
    }

    std::error_code Remove(const QString& path) override {
        return ::unlink(QFile::encodeName(path).constData()) != 0 ? LastError() : std::error_code();
    }

    std::error_code SyncDirectory(const QString& path) override {
        const int handle =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (handle < 0) return LastError();
        std::error_code error;
        if (::fsync(handle) != 0 && errno != EINVAL) error = LastError();
        ::close(handle);
        return error;
    }

    std::error_code FreeSpace(const QString& path, qint64& bytes) override {
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) return LastError();
        // Root writes into the blocks a file system keeps back for it (5 % of an ext4 disk by
        // default), though not into ext4's reserve for its own records (2 % of the disk, at
        // most 4096 blocks), which the free count holds too. Counted so, the frames that fit
        // on a full ext4 disk matched the frames written, with 1 KiB and 4 KiB blocks.
        fsblkcnt_t blocks = info.f_bavail;
        if (::geteuid() == 0 && info.f_bfree > info.f_bavail) {
            const fsblkcnt_t records = std::min<fsblkcnt_t>(info.f_blocks / 50, 4096);
            if (info.f_bfree > records) blocks = std::max(blocks, info.f_bfree - records);
        }
        bytes = qint64(blocks) * qint64(info.f_frsize);
        return {};
    }

    std::error_code Writable(const QString& path) override {
        return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0 ? LastError()
                                                                               : std::error_code();
    }
};

}  // namespace

FileSystem& SystemFileSystem() {
    static PosixFileSystem system;
    return system;
}

}  // namespace files
