#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>

#include "files/FileSystem.h"

// Thrown where a run is cut short, as a kill would cut it: the disk keeps what was done.
struct Killed {};

// The real file system, with any one call made to fail with a chosen error, or with the run
// killed at that call (`kill`): Write then writes what its budget allows first, SyncDirectory
// and Remove come after the name is given, the others do nothing.
class FaultyFileSystem : public files::FileSystem {
public:
    enum class Call { None, CreateNew, Write, Sync, Publish, SyncDirectory, Remove };
    Call failing = Call::None;
    std::errc error = std::errc::no_space_on_device;
    bool kill = false;
    qint64 writeBudget = 0;  // for Write: bytes that still fit before the disk is full
    std::function<void(const QString& to)> beforePublish;
    std::function<void(Call)> onCall;  // at the start of each call

    std::error_code CreateNew(const QString& path, int& handle) override {
        Enter(Call::CreateNew);
        if (refusing) return std::make_error_code(*refusing);
        if (failing == Call::CreateNew) return Fail();
        return real().CreateNew(path, handle);
    }
    std::error_code Write(int handle, QByteArrayView bytes) override {
        Enter(Call::Write);
        if (failing == Call::Write) {
            // A full disk takes what fits, then refuses.
            const qint64 fits = std::min<qint64>(writeBudget, bytes.size());
            writeBudget -= fits;
            if (fits < bytes.size()) {
                real().Write(handle, bytes.first(fits));
                return Fail();
            }
        }
        return real().Write(handle, bytes);
    }
    std::error_code Sync(int handle) override {
        Enter(Call::Sync);
        if (failing == Call::Sync) return Fail();
        return real().Sync(handle);
    }
    std::error_code Close(int handle) override { return real().Close(handle); }
    std::error_code Publish(const QString& from, const QString& to) override {
        Enter(Call::Publish);
        if (beforePublish) beforePublish(to);
        if (failing == Call::Publish) return Fail();
        return real().Publish(from, to);
    }
    std::error_code Remove(const QString& path) override {
        Enter(Call::Remove);
        if (failing == Call::Remove) return Fail();
        return real().Remove(path);
    }
    std::error_code SyncDirectory(const QString& path) override {
        Enter(Call::SyncDirectory);
        if (failing == Call::SyncDirectory) return Fail();
        return real().SyncDirectory(path);
    }
    std::error_code FreeSpace(const QString& path, qint64& bytes) override {
        if (!freeBytes) return real().FreeSpace(path, bytes);
        bytes = *freeBytes;
        return {};
    }
    std::error_code Writable(const QString& path) override {
        if (refusing) return std::make_error_code(*refusing);
        return real().Writable(path);
    }
    std::optional<qint64> freeBytes;  // the disk's free space as the test sets it
    // A disk that refuses new files with this error (read-only, no permission), and says so
    // when asked.
    std::optional<std::errc> refusing;

private:
    static files::FileSystem& real() { return files::SystemFileSystem(); }
    void Enter(Call call) const {
        if (onCall) onCall(call);
    }
    std::error_code Fail() const {
        if (kill) throw Killed{};
        return std::make_error_code(error);
    }
};
