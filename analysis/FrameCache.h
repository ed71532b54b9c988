#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "analysis/NightSeries.h"

namespace analysis {

// What tells one file's content from another without reading it: a file changed in place
// gets a new size or modification time, a file replaced gets a new inode. A file removed and
// saved again can get the old inode back, and a modification time can be set at will: the
// status change time, which no one can set, tells those apart.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // since the epoch
    std::int64_t changedNs = 0;

    // The identity of a regular file (links followed), std::nullopt for anything else or when
    // it cannot be looked at.
    static std::optional<FileIdentity> of(const QString& path);
    bool operator==(const FileIdentity&) const = default;
};

// The measures of frames already read, by file identity, shared by every reading thread and
// every opening of the night graph in this run of the program.
class FrameCache {
public:
    // The one cache of the program.
    static FrameCache& shared();

    // The record kept for this identity (its path as it was when kept), or std::nullopt.
    std::optional<FrameRecord> find(const FileIdentity& identity) const;
    void keep(const FileIdentity& identity, const FrameRecord& record);
    std::size_t size() const;
    void clear();

private:
    struct Hash {
        std::size_t operator()(const FileIdentity& i) const;
    };
    // Far beyond any night; a run that passes it starts afresh rather than grow without end.
    static constexpr std::size_t kMostRecords = 200000;

    mutable std::mutex m_mutex;
    std::unordered_map<FileIdentity, FrameRecord, Hash> m_records;
};

}  // namespace analysis
