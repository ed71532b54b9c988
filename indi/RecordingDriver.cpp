#include "indi/RecordingDriver.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

namespace indi {

RecordingDriver::RecordingDriver(std::unique_ptr<gpib::Driver> inner, const QString& path)
    : m_inner(std::move(inner)) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                  0644);
}

RecordingDriver::~RecordingDriver() {
    if (m_fd >= 0) ::close(m_fd);
}

gpib::Result RecordingDriver::ibdev(int board, int pad, int sad, int tmo, int eot, int eos,
                                    int& ud) {
    return m_inner->ibdev(board, pad, sad, tmo, eot, eos, ud);
}

gpib::Result RecordingDriver::ibclr(int ud) {
    return m_inner->ibclr(ud);
}

gpib::Result RecordingDriver::ibwrt(int ud, const char* data, long count) {
    if (m_fd >= 0) {
        // CLOCK_MONOTONIC, not the driver's clock: the stamp is compared with other processes'.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const QByteArray line = QByteArray(data, qsizetype(count)) + '\t' +
                                QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) +
                                '\n';
        // A record that cannot be written is only a test aid lost; the camera is still told.
        const bool recorded = ::write(m_fd, line.constData(), size_t(line.size())) == line.size();
        Q_UNUSED(recorded);
    }
    return m_inner->ibwrt(ud, data, count);
}

gpib::Result RecordingDriver::ibrd(int ud, char* buffer, long count) {
    return m_inner->ibrd(ud, buffer, count);
}

gpib::Result RecordingDriver::ibwait(int ud, int mask) {
    return m_inner->ibwait(ud, mask);
}

}  // namespace indi
