#pragma once

#include <QString>
#include <functional>

#include "camera/Timing.h"
#include "capture/Capture.h"
#include "core/Clock.h"

namespace capture {

// Where a take stands, as a client program shows it.
enum class Phase {
    Idle,
    Waiting,   // commands and a light's lead, before the camera's own exposure starts
    Exposing,  // the camera's own exposure and the wait after it
    Reading,   // the image comes over the bus
};

struct Request {
    camera::FrameKind kind = camera::FrameKind::Light;
    double seconds = 0;  // a time the waits can hold (core::WaitableSeconds)
};

struct Taken {
    enum class End {
        Frame,    // `frame` holds the whole image
        Failed,   // `failure` says why, on one line
        Aborted,  // the front end aborted it; whatever the camera gave is dropped
        Closing,  // the program is closing
    };
    End end = End::Frame;
    core::Frame frame;
    QString failure;
    QDateTime start;  // local start of the camera's own exposure; invalid when it never began
    std::optional<QString> temperatureReply;  // a light's, when it was read
};

// One frame at a time for a front end that serves client programs (the INDI driver): a take
// runs its waits and its read nested in the front end's event loop, so an abort can come in the
// middle of any phase; the abort ends the take at once and its frame is dropped. The camera has
// no stop command, so after an abort its own exposure runs on: the session is busy until it is
// over, and the front end refuses new exposures until then. The session outlives a connection,
// so that a reconnection does not forget a camera that is still exposing.
class Session {
public:
    explicit Session(const core::Clock& clock) : m_clock(clock) {}

    // A take is running (also an aborted one whose bus call has not returned yet).
    bool running() const { return m_running; }
    // A take is running and has not been aborted.
    bool taking() const { return m_running && !m_aborted; }
    // When the camera may start a new exposure; in the past when it may now.
    core::Clock::Duration freeAt() const;
    bool busy() const { return m_running || m_clock.monotonic() < m_busyUntil; }

    Phase phase() const { return m_aborted ? Phase::Idle : m_phase; }
    // The time left until the frame may be read, from the start of the take.
    double secondsLeft() const;

    // Takes one frame: the exposure with its waits, then the read. The front end asks `busy()`
    // first; a take asked for while one runs (from a handler nested in it) fails at once. `changed`
    // (may be empty) is told each new phase. A bus failure ends the take at once, with the
    // failure's facts; an image that did not arrive whole is a failure too.
    Taken Take(Capture& capture, const Request& request,
               const std::function<void(Phase)>& changed = {});

    // Ends the running take: its waits end at once (once the front end's loop turns), its frame
    // is dropped, and its phase reads Idle from now. Nothing is sent to the camera.
    void Abort();

private:
    void Enter(Phase phase, const std::function<void(Phase)>& changed);

    const core::Clock& m_clock;
    bool m_running = false;
    bool m_aborted = false;
    Phase m_phase = Phase::Idle;
    Request m_request;
    double m_timeScale = 1;
    core::Clock::Duration m_started{0};
    core::Clock::Duration m_busyUntil{0};
};

}  // namespace capture
