#include "gpib/BusLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "core/Settings.h"

namespace gpib {

namespace {

// One name for one address however it is written: "gpib" is board 0, address 1, and an
// adapter's default port and address are spelled out.
QString AddressKey(const QString& setting) {
    QString key = setting.trimmed();
    if (key == QLatin1String("gpib")) key = QStringLiteral("gpib:0:1");
    if (const auto adapter = core::ParsePrologixSetting(key)) {
        key = adapter->device.isEmpty()
                  ? QStringLiteral("prologix:%1:%2:%3")
                        .arg(adapter->host.toLower())
                        .arg(adapter->port)
                        .arg(adapter->pad)
                  : QStringLiteral("prologix:%1:%2").arg(adapter->device).arg(adapter->pad);
    }
    QString name;
    for (const QChar c : key)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'-' ? c : u'_';
    return name;
}

QString LockDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
    if (::access("/run/lock", W_OK) == 0) return QStringLiteral("/run/lock");
    return QDir::tempPath();
}

QString Holder(int fd) {
    char text[256] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const QString holder = got > 0 ? QString::fromUtf8(text, got).trimmed() : QString();
    const qsizetype blank = holder.indexOf(u' ');
    if (holder.isEmpty()) return QStringLiteral("another process");
    if (blank < 0) return QStringLiteral("process ") + holder;
    return QStringLiteral("process %1 (%2)").arg(holder.left(blank), holder.mid(blank + 1));
}

}  // namespace

BusLock::BusLock(const QString& setting, const QString& directory) : m_setting(setting) {
    m_path = (directory.isEmpty() ? LockDirectory() : directory) +
             QStringLiteral("/tessaly-camera-") + AddressKey(setting) + QStringLiteral(".lock");
}

BusLock::~BusLock() {
    Release();
}

bool BusLock::NeedsLock(const QString& setting) {
    return !setting.trimmed().startsWith(QLatin1String("sim"));
}

core::Outcome BusLock::Take(const QString& program) {
    if (m_fd >= 0) return {};
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return core::Error{QStringLiteral("The camera lock %1 could not be opened: %2")
                               .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)))};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const QString holder = error == EWOULDBLOCK ? Holder(fd) : QString();
        ::close(fd);
        if (error != EWOULDBLOCK)
            return core::Error{QStringLiteral("The camera lock %1 could not be taken: %2")
                                   .arg(m_path, QString::fromLocal8Bit(std::strerror(error)))};
        return core::Error{QStringLiteral("The camera at %1 is in use by %2. Only one program "
                                          "can drive the camera at a time; close that one first.")
                               .arg(m_setting, holder)};
    }
    const QByteArray who = QByteArray::number(qint64(::getpid())) + ' ' + program.toUtf8() + '\n';
    // The record only names the holder; the lock itself is the flock, so a failed write is no
    // reason to give it up.
    const bool recorded = ::ftruncate(fd, 0) == 0 &&
                          ::pwrite(fd, who.constData(), size_t(who.size()), 0) == who.size();
    Q_UNUSED(recorded);
    m_fd = fd;
    return {};
}

void BusLock::Release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace gpib
