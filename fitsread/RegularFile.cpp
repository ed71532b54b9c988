#include "fitsread/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace fitsread {

namespace {

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("is a directory, not a file");
    if (S_ISFIFO(mode)) return QStringLiteral("is a FIFO, not a file");
    if (S_ISSOCK(mode)) return QStringLiteral("is a socket, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("is a device, not a file");
    return QStringLiteral("is not a regular file");
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

std::variant<RegularFile, QString> RegularFile::open(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (::stat(name.constData(), &before) != 0) return systemText(errno);
    if (!S_ISREG(before.st_mode)) return kindOf(before.st_mode);
    // O_NONBLOCK: the name may have been replaced by a FIFO since the look above.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return systemText(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return systemText(error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return kindOf(opened.st_mode);
    }
    return RegularFile(fd, qint64(opened.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) {
    other.m_fd = -1;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

QString RegularFile::samePath(const QString& fallback) const {
    const QString same = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    struct stat there {};
    struct stat here {};
    if (::stat(QFile::encodeName(same).constData(), &there) == 0 && ::fstat(m_fd, &here) == 0 &&
        there.st_dev == here.st_dev && there.st_ino == here.st_ino) {
        return same;
    }
    return fallback;
}

}  // namespace fitsread
