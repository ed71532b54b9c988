#include "analysis/FrameCache.h"

#include <sys/stat.h>

#include <QFile>

namespace analysis {

std::optional<FileIdentity> FileIdentity::of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = std::uint64_t(info.st_dev);
    id.inode = std::uint64_t(info.st_ino);
    id.size = std::int64_t(info.st_size);
    id.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    id.changedNs = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return id;
}

std::size_t FrameCache::Hash::operator()(const FileIdentity& i) const {
    std::size_t h = std::hash<std::uint64_t>{}(i.inode);
    for (std::uint64_t part : {i.device, std::uint64_t(i.size), std::uint64_t(i.modifiedNs),
                               std::uint64_t(i.changedNs)}) {
        h ^= std::hash<std::uint64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
}

FrameCache& FrameCache::shared() {
    static FrameCache cache;
    return cache;
}

std::optional<FrameRecord> FrameCache::find(const FileIdentity& identity) const {
    const std::lock_guard lock(m_mutex);
    const auto it = m_records.find(identity);
    if (it == m_records.end()) return std::nullopt;
    return it->second;
}

void FrameCache::keep(const FileIdentity& identity, const FrameRecord& record) {
    const std::lock_guard lock(m_mutex);
    if (m_records.size() >= kMostRecords) m_records.clear();
    m_records.insert_or_assign(identity, record);
}

std::size_t FrameCache::size() const {
    const std::lock_guard lock(m_mutex);
    return m_records.size();
}

void FrameCache::clear() {
    const std::lock_guard lock(m_mutex);
    m_records.clear();
}

}  // namespace analysis
