#include "analysis/NightLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include "files/FileNaming.h"
#include "files/Logs.h"

namespace analysis::nightlog {

namespace {

constexpr qint64 kMostBytes = 2 << 20;  // a whole night's log is a few hundred kilobytes
constexpr int kMostLogs = 8;            // a night crossing dates has two

// The last kMostBytes of a regular file, or nothing: a FIFO, a device or a directory under the
// log's name is not waited on.
QByteArray tailOf(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const qint64 start = std::max<qint64>(0, qint64(info.st_size) - kMostBytes);
        const qint64 length = qint64(info.st_size) - start;
        bytes.resize(qsizetype(length));
        qint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(length - got), start + got);
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(qsizetype(got));
        // A cut first line is not a line.
        if (start > 0) bytes.remove(0, bytes.indexOf('\n') + 1);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

QSet<QString> incompleteFrames(const QString& directory) {
    QSet<QString> names;
    const QStringList logs =
        QDir(directory).entryList({QStringLiteral("*log.txt")}, QDir::Files, QDir::Name);
    int read = 0;
    for (const QString& log : logs) {
        if (!files::IsNightLogFileName(log)) continue;
        if (++read > kMostLogs) break;
        const QByteArray bytes = tailOf(QDir(directory).filePath(log));
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', at);
            if (end < 0) end = bytes.size();
            const QByteArrayView line = QByteArrayView(bytes).sliced(at, end - at);
            // Most lines are save lines: only the few that can match are parsed.
            if (line.contains("INCOMPLETE IMAGE")) {
                if (auto name = files::IncompleteLineFileName(line)) names.insert(*name);
            }
            at = end + 1;
        }
    }
    return names;
}

}  // namespace analysis::nightlog
