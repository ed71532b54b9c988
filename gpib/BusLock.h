#pragma once

#include <QString>

#include "core/Error.h"

namespace gpib {

// One program on the camera at a time: the control program and the INDI driver take this
// advisory lock (flock) for the bus address before they send anything. The lock file, named
// after the address, holds the holder's process number and name, so a refusal can say who has
// the camera. The system drops the lock when the holder exits, however it ends.
class BusLock {
public:
    // The lock for the camera at `setting` (a --camera text) in `directory`; an empty
    // directory means $XDG_RUNTIME_DIR, else /run/lock, else the temporary directory.
    explicit BusLock(const QString& setting, const QString& directory = {});
    ~BusLock();
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;

    // Takes the lock without waiting and records `program` as its holder. Refused when another
    // process holds it: the message names the address and the holder ("process 4711
    // (tessaly)"). Taking a lock already held by this object succeeds.
    core::Outcome Take(const QString& program);
    void Release();
    bool held() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // Whether the setting names shared hardware. A simulator lives in its own process, so two
    // programs on simulators never meet.
    static bool NeedsLock(const QString& setting);

private:
    QString m_setting;
    QString m_path;
    int m_fd = -1;
};

}  // namespace gpib
