#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "capture/Capture.h"
#include "capture/Session.h"
#include "core/Clock.h"
#include "core/Lifetime.h"
#include "core/ProgramState.h"
#include "core/Wait.h"
#include "gpib/BusLock.h"
#include "gpib/Driver.h"
#include "gpib/Factory.h"

namespace capture {

// What a front end asks of a connection; each hook may be empty.
struct LinkSettings {
    QString setting;        // the camera setting, as --camera takes it
    QString program;        // the bus lock's holder, as another program's refusal names it
    QString lockDirectory;  // gpib::BusLock's; empty: the usual one
    // Makes the backend for `setting`; empty: gpib::MakeBackend.
    std::function<gpib::Backend(const QString& setting)> makeBackend;
    // Wraps the backend's driver before its calls move to their own thread (a recorder of the
    // commands sent, say); empty: the backend's driver as it is.
    std::function<std::unique_ptr<gpib::Driver>(std::unique_ptr<gpib::Driver>)> wrapDriver;
    // Asked each time a bus call has waited another gpib::OffThreadDriver::kRefresh: true turns
    // the clock's event loop for that long, where the front end's handlers (an abort) nest.
    // Empty: the loop never turns inside a bus call.
    std::function<bool()> turnLoop;
};

// Why a connection was not made: the first step that failed, and its words on one line.
struct LinkFailure {
    enum class Step {
        Lock,     // another program holds the camera's bus: `message` names it
        Backend,  // the backend could not be made ready: its problem
        Camera,   // the camera did not answer the start-up queries: gpib::FailureSummary
    };
    Step step = Step::Camera;
    QString message;
};

// A connection made: the camera's start-up replies; or the first failure.
struct Linked {
    std::optional<LinkFailure> failure;
    QString temperatureReply;
    QString gainReply;
};

// The camera as a front end (the INDI driver, the Alpaca device) holds it: the bus lock, the
// backend, its driver with the calls on a thread of their own, the capture on it and the
// session that takes frames. Connect builds the chain in that order and stops at the first
// failure, holding nothing then; Release takes it down the other way (capture, driver, backend,
// lock), so no bus call outlives its driver and no other program gets the bus before this one
// has let go of it. Nothing here speaks to the operator: a failure is a value the front end
// words in its own form.
//
// The program's state, its lifetime, the waiter and the session live as long as this object,
// across connections: a session must not forget a camera still exposing after a reconnection.
// Every call comes from the thread that made the object.
class CameraLink {
public:
    explicit CameraLink(core::Clock& clock) : m_clock(clock) {}
    ~CameraLink() { Release(); }
    CameraLink(const CameraLink&) = delete;
    CameraLink& operator=(const CameraLink&) = delete;

    // Takes the bus lock under `settings.program` where the setting names shared hardware,
    // makes the backend, wraps its driver, and runs the camera's start-up queries (no start-up
    // exposure), stopping at the first failure. A connection still open is released first.
    Linked Connect(const LinkSettings& settings);
    // Ends the connection; nothing happens when there is none. Call only while no bus call
    // runs: the driver goes with it.
    void Release();

    bool connected() const { return m_capture != nullptr; }
    // The camera; only while connected.
    Capture& capture() { return *m_capture; }
    // How long the waits are against the camera's own (gpib::Backend::timeScale), as the last
    // connection made had it; 1 before the first.
    double timeScale() const { return m_timeScale; }

    Session& session() { return m_session; }
    const Session& session() const { return m_session; }
    core::ProgramState& state() { return m_state; }
    core::Clock& clock() { return m_clock; }

    // From now on every wait and bus call returns at once (core::Lifetime).
    void BeginClosing() { m_lifetime.BeginClosing(); }
    bool closing() const { return m_lifetime.closing(); }

private:
    core::Clock& m_clock;
    core::ProgramState m_state;
    core::Lifetime m_lifetime;
    core::Waiter m_waiter{m_clock, m_lifetime};
    Quiet m_quiet;
    Session m_session{m_clock};

    std::unique_ptr<gpib::BusLock> m_lock;
    gpib::Backend m_backend;
    std::unique_ptr<gpib::Driver> m_driver;
    std::unique_ptr<Capture> m_capture;
    std::function<bool()> m_turnLoop;
    double m_timeScale = 1;
};

}  // namespace capture
