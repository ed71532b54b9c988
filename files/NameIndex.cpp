/*
 * Keeps, for one directory and for each name prefix, the set of numbers taken and the lowest free
 * number. This is filled by one directory read and then kept current from inotify events.
 * FirstFree is the entry point: it applies queued notices, compares the directory's stamp with the
 * last one, and calls Reset (a new descriptor, a new watch and a full read) whenever the index
 * cannot be trusted. All changes to the series go through Set, which ignores names that are not
 * image names.
 */
#include "files/NameIndex.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "files/FileNaming.h"

namespace files {

namespace {

// An ordinary file, or a link to one, holds `path`.
bool HoldsFile(const QByteArray& path) {
    // stat follows links, so a link to an ordinary file counts. A dangling link, a directory or a
    // device does not.
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

NameIndex::~NameIndex() {
    // The index owns the descriptor; copying is deleted, so it is closed exactly once.
    if (m_notices >= 0) ::close(m_notices);
}

NameIndex::DirectoryStamp NameIndex::Stamp(const QString& directory) {
    struct stat info {};
    // A directory that cannot be stat'ed gives a stamp with valid false, which FirstFree treats as
    // another directory.
    if (::stat(QFile::encodeName(directory).constData(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

void NameIndex::Reset(const QString& directory) {
    // Closing the old descriptor also drops its watch.
    if (m_notices >= 0) ::close(m_notices);
    m_directory = directory;
    m_series.clear();
    // The descriptor is non-blocking, so Drain's read returns at once when no events are queued
    // instead of waiting.
    m_notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notices >= 0 && ::inotify_add_watch(m_notices, QFile::encodeName(directory).constData(),
                                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        ::close(m_notices);
        // Without a watch, m_current stays false after the read below, so every question reads the
        // directory again.
        m_notices = -1;
    }
    ReadDirectory();
}

void NameIndex::ReadDirectory() {
    // Events that arrive between adding the watch and reading the directory are applied later by
    // Drain. Set gives the same result when a name is applied twice, so the overlap does no harm.
    m_series.clear();
    m_stamp = Stamp(m_directory);
    // Without notices the next question reads the directory again.
    m_current = m_notices >= 0;
    const QByteArray path = QFile::encodeName(m_directory);
    DIR* dir = ::opendir(path.constData());
    // An unreadable directory leaves the index empty, so numbering starts at 1.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        QString prefix;
        int number = 0;
        if (!ParseImageFileName(name, prefix, number)) continue;
        // d_type is used when the file system reports it. Links and DT_UNKNOWN entries fall
        // through to a stat of the path.
        if (entry->d_type == DT_REG)
            Set(name, true);
        else if (entry->d_type != DT_DIR)
            Set(name, HoldsFile(path + '/' + entry->d_name));
    }
    ::closedir(dir);
}

bool NameIndex::Drain() {
    if (m_notices < 0) return false;
    bool any = false;
    // The buffer is aligned for inotify_event so that records can be read in place.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_notices, buffer, sizeof buffer);
        // When the queue is empty, the non-blocking read returns -1 with EAGAIN, which ends the
        // loop. Only an interrupted read is retried.
        if (length <= 0) {
            if (length < 0 && errno == EINTR) continue;
            return any;
        }
        any = true;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the fixed header followed by a name field of event->len bytes.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // Notices were lost or the directory itself went: start over next time.
                m_current = false;
                continue;
            }
            // Events about the watched directory itself carry no name.
            if (event->len == 0) continue;
            const QString name = QFile::decodeName(event->name);
            // A name deleted or moved away frees its number. A directory appearing under an image
            // name holds no file.
            if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                Set(name, false);
            else if (event->mask & IN_ISDIR)
                Set(name, false);
            else
                Classify(name);
        }
    }
}

void NameIndex::Classify(const QString& name) {
    Set(name, HoldsFile(QFile::encodeName(m_directory + u'/' + name)));
}

void NameIndex::Set(const QString& name, bool isFile) {
    QString prefix;
    int number = 0;
    if (!ParseImageFileName(name, prefix, number)) return;
    if (!isFile) {
        const auto found = m_series.find(prefix);
        if (found == m_series.end()) return;
        found->taken.erase(number);
        // Freeing a number below the first free one lowers it. For example, with {1,2,3} taken and
        // 4 first free, deleting 2 makes 2 the first free number.
        if (number < found->firstFree) found->firstFree = number;
        return;
    }
    // operator[] creates an unseen prefix with firstFree 1.
    Series& series = m_series[prefix];
    // After the insert, firstFree steps over every taken number. With {1,2,4} taken and 3 first
    // free, inserting 3 moves it past 3 and 4 to 5.
    series.taken.insert(number);
    while (series.taken.count(series.firstFree)) ++series.firstFree;
}

int NameIndex::FirstFree(const QString& directory, const QString& prefix) {
    // The checks apply only to an index already current for this same directory.
    if (directory == m_directory && m_current) {
        const bool noticed = Drain();
        const DirectoryStamp now = Stamp(directory);
        // Another directory now stands under the name (replaced, or something mounted over
        // it): its notices never reach us. A directory changed without a single notice (a
        // network share changed by another machine) cannot be followed by notices either.
        if (!now.valid || now.device != m_stamp.device || now.inode != m_stamp.inode ||
            (!noticed &&
             (now.seconds != m_stamp.seconds || now.nanoseconds != m_stamp.nanoseconds)))
            m_current = false;
        // The stamp is stored after each question, so a modification-time change that came with
        // notices does not count as unnoticed next time.
        m_stamp = now;
    }
    // A new directory, no notices, or notices lost: read it (and watch it) afresh.
    if (directory != m_directory || !m_current) Reset(directory);
    const auto found = m_series.constFind(prefix);
    // A prefix with no files yet answers 1.
    return found == m_series.constEnd() ? 1 : found->firstFree;
}

void NameIndex::MarkTaken(const QString& name) {
    Set(name, true);
}

}  // namespace files
