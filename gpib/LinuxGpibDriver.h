#pragma once

#include <QString>

#include "core/Error.h"
#include "gpib/Driver.h"

namespace gpib {

// The Linux GPIB library, loaded when constructed (dlopen), so the program builds and runs on
// machines without it. Each call goes straight to the library's function of the same name with
// the same arguments; the status triple is then read from the library's per-thread status
// functions (ThreadIbsta, ThreadIberr, and ThreadIbcntl or, failing that, ThreadIbcnt).
//
// If the library or one of its functions cannot be loaded, loadError() holds the loader's
// reason (which names the library) and every call fails with ERR and EDVR, count 0 (ibdev then
// gives the descriptor -1), so the program's normal bus error reports follow.
class LinuxGpibDriver : public Driver {
public:
    static constexpr const char* kLibrary = "libgpib.so.0";

    // `library` is a name for the loader's search or a path.
    explicit LinuxGpibDriver(const QString& library = QLatin1String(kLibrary));
    ~LinuxGpibDriver() override;
    LinuxGpibDriver(const LinuxGpibDriver&) = delete;
    LinuxGpibDriver& operator=(const LinuxGpibDriver&) = delete;

    // Empty when the library and all its functions were loaded.
    const core::Outcome& loadError() const { return m_loadError; }
    const QString& library() const { return m_library; }

    Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override;
    Result ibclr(int ud) override;
    Result ibwrt(int ud, const char* data, long count) override;
    Result ibrd(int ud, char* buffer, long count) override;
    Result ibwait(int ud, int mask) override;

private:
    // The library's C functions, declared here from how they are called.
    struct Functions {
        int (*ibdev)(int, int, int, int, int, int) = nullptr;
        int (*ibclr)(int) = nullptr;
        int (*ibwrt)(int, const void*, long) = nullptr;
        int (*ibrd)(int, void*, long) = nullptr;
        int (*ibwait)(int, int) = nullptr;
        int (*ThreadIbsta)() = nullptr;
        int (*ThreadIberr)() = nullptr;
        long (*ThreadIbcntl)() = nullptr;  // one of these two
        int (*ThreadIbcnt)() = nullptr;
    };

    core::Outcome Load();
    Result Status() const;

    QString m_library;
    void* m_handle = nullptr;
    Functions m_fn;
    core::Outcome m_loadError;
};

}  // namespace gpib
