#pragma once
// What a running process holds, read from /proc: its resident memory and its open files.

#include <QDir>
#include <QFile>

namespace bench {

struct ProcessFigures {
    qint64 rssKb = -1;  // VmRSS of /proc/PID/status; -1 when the process is gone
    int fds = -1;       // entries of /proc/PID/fd; -1 when they cannot be listed
};

inline ProcessFigures ReadProcessFigures(qint64 pid) {
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                figures.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    if (fd.exists())
        figures.fds =
            int(fd.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    return figures;
}

}  // namespace bench
