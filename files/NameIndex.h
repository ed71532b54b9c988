#pragma once

#include <sys/types.h>

#include <QHash>
#include <QString>
#include <unordered_set>

namespace files {

// Which image file names "PREFIX_N.fit" (FileNaming.h) hold an ordinary file in one directory,
// so that the first free number costs the same with ten files as with ten thousand. The
// directory is read once; after that the kernel's change notices (inotify) keep the index up to
// date, our own saves and everyone else's alike. Where notices cannot be had (none left, a
// file system that gives none, a queue that overflowed) the directory is read again at the next
// question, which is slower but still right.
//
// Notices follow one directory, not a name: a question first checks that the same directory
// (device and inode) still stands under the name, and that it did not change without a notice
// (its modification time moved while no notice came, as on a network share changed from another
// machine); otherwise the directory is read again.
//
// A link counts as the kind of thing it pointed to when it appeared. The caller confirms a
// free name with a direct look and reports a miss with MarkTaken, so a stale index can cost
// rounds but never a wrong answer.
class NameIndex {
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex();

    // The first number from 1 whose name for `prefix` holds no file in `directory`, as far as
    // the index knows. A directory that cannot be read counts as empty.
    int FirstFree(const QString& directory, const QString& prefix);

    // A file was found under `name` in the indexed directory.
    void MarkTaken(const QString& name);

private:
    struct Series {
        std::unordered_set<int> taken;
        int firstFree = 1;
    };

    struct DirectoryStamp {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
    };
    static DirectoryStamp Stamp(const QString& directory);

    void Reset(const QString& directory);
    void ReadDirectory();
    // Applies the notices that came; true when there was any.
    bool Drain();
    void Classify(const QString& name);
    void Set(const QString& name, bool isFile);

    QString m_directory;
    QHash<QString, Series> m_series;
    int m_notices = -1;      // the inotify descriptor, -1 without one
    bool m_current = false;  // false: read the directory again before answering
    DirectoryStamp m_stamp;  // the directory as it was when last read or last asked
};

}  // namespace files
