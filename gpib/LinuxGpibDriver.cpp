/*
 * Loads the GPIB library at run time and forwards each bus call to the library function of the
 * same name, then builds the Result from the per-thread status functions. The constructor runs
 * Load once. On any failure it clears the function table and closes the handle, and from then on
 * every call returns kNoDriver without touching the library.
 */
#include "gpib/LinuxGpibDriver.h"

#include <dlfcn.h>

#include <type_traits>

namespace gpib {

namespace {

constexpr Result kNoDriver{ERR, EDVR, 0};

// dlerror gives the loader's last message and clears it, or gives null when no error is pending.
QString LoaderReason() {
    const char* reason = dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason");
}

}  // namespace

LinuxGpibDriver::LinuxGpibDriver(const QString& library) : m_library(library) {
    m_loadError = Load();
    if (m_loadError) {
        // Half-resolved tables must never be called.
        m_fn = {};
        if (m_handle) dlclose(m_handle);
        m_handle = nullptr;
    }
}

LinuxGpibDriver::~LinuxGpibDriver() {
    if (m_handle) dlclose(m_handle);
}

core::Outcome LinuxGpibDriver::Load() {
    // Clears any earlier loader message, so a failure below reports its own reason.
    dlerror();
    m_handle = dlopen(m_library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) return core::Error{LoaderReason()};

    auto resolve = [this](auto& function, const char* name) -> core::Outcome {
        dlerror();
        void* address = dlsym(m_handle, name);
        if (!address) return core::Error{LoaderReason()};
        // The pointer type is taken from the member being filled, so each entry gets the signature
        // declared in Functions.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
        return std::nullopt;
    };
    // Every lookup in the list runs before the loop starts. The loop then returns the first
    // failure in list order, with the reason captured by that lookup.
    for (const core::Outcome& outcome :
         {resolve(m_fn.ibdev, "ibdev"), resolve(m_fn.ibclr, "ibclr"), resolve(m_fn.ibwrt, "ibwrt"),
          resolve(m_fn.ibrd, "ibrd"), resolve(m_fn.ibwait, "ibwait"),
          resolve(m_fn.ThreadIbsta, "ThreadIbsta"), resolve(m_fn.ThreadIberr, "ThreadIberr")}) {
        if (outcome) return outcome;
    }
    // Newer libraries keep the full count in ThreadIbcntl; older ones only have ThreadIbcnt.
    if (!resolve(m_fn.ThreadIbcntl, "ThreadIbcntl")) return std::nullopt;
    return resolve(m_fn.ThreadIbcnt, "ThreadIbcnt");
}

Result LinuxGpibDriver::Status() const {
    Result result;
    result.ibsta = m_fn.ThreadIbsta();
    result.iberr = m_fn.ThreadIberr();
    // Read right after the library call, on the same thread, because these functions report the
    // calling thread's last call.
    result.ibcnt = m_fn.ThreadIbcntl ? m_fn.ThreadIbcntl() : long(m_fn.ThreadIbcnt());
    return result;
}

Result LinuxGpibDriver::ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) {
    if (m_loadError) {
        ud = -1;
        return kNoDriver;
    }
    ud = m_fn.ibdev(board, pad, sad, tmo, eot, eos);
    return Status();
}

Result LinuxGpibDriver::ibclr(int ud) {
    if (m_loadError) return kNoDriver;
    // The library's return value is not used; the status functions give the full triple.
    m_fn.ibclr(ud);
    return Status();
}

Result LinuxGpibDriver::ibwrt(int ud, const char* data, long count) {
    if (m_loadError) return kNoDriver;
    m_fn.ibwrt(ud, data, count);
    return Status();
}

Result LinuxGpibDriver::ibrd(int ud, char* buffer, long count) {
    if (m_loadError) return kNoDriver;
    m_fn.ibrd(ud, buffer, count);
    return Status();
}

Result LinuxGpibDriver::ibwait(int ud, int mask) {
    if (m_loadError) return kNoDriver;
    m_fn.ibwait(ud, mask);
    return Status();
}

}  // namespace gpib
