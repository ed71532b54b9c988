#pragma once

#include <QString>
#include <QtGlobal>
#include <variant>

namespace fitsread {

// An open regular file, for reading a file we did not write. The path is looked at before it is
// opened and the opened file again, so a FIFO, a device, a directory, or a link to one is
// refused without opening it, and never blocks (a FIFO with no writer would wait forever; a tape
// device could rewind). Closed on destruction.
class RegularFile {
public:
    // Either the open file or the reason, in words, that it is refused ("is a FIFO, not a
    // file", or the system's message).
    static std::variant<RegularFile, QString> open(const QString& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    ~RegularFile();

    int descriptor() const { return m_fd; }
    // The size in bytes when opened, from the file system: the real size every length the
    // file declares is checked against.
    qint64 size() const { return m_size; }
    // A path that opens this same file again (/proc/self/fd/N), so a library that takes a
    // name reads what was checked even if the name is replaced meanwhile; `fallback` where
    // the system has no such path.
    QString samePath(const QString& fallback) const;

private:
    RegularFile(int fd, qint64 size) : m_fd(fd), m_size(size) {}

    int m_fd = -1;
    qint64 m_size = 0;
};

}  // namespace fitsread
