#include "capture/Session.h"

#include <algorithm>

namespace capture {

core::Clock::Duration Session::freeAt() const {
    return std::max(m_busyUntil, m_running ? m_clock.monotonic() : m_busyUntil);
}

double Session::secondsLeft() const {
    if (!m_running || m_aborted) return 0;
    const double done = std::chrono::duration<double>(m_clock.monotonic() - m_started).count();
    return std::max(0.0,
                    (camera::LeadSeconds(m_request.kind) + m_request.seconds) * m_timeScale - done);
}

void Session::Enter(Phase phase, const std::function<void(Phase)>& changed) {
    if (m_phase == phase) return;
    m_phase = phase;
    if (changed && !m_aborted) changed(phase);
}

void Session::Abort() {
    if (m_running) m_aborted = true;
}

Taken Session::Take(Capture& capture, const Request& request,
                    const std::function<void(Phase)>& changed) {
    // One take at a time, also when a handler nested in a running one asks for another.
    if (m_running) {
        Taken refused;
        refused.end = Taken::End::Failed;
        refused.failure = QStringLiteral("A frame is being taken.");
        return refused;
    }
    m_request = request;
    m_timeScale = capture.timeScale();
    m_running = true;
    m_aborted = false;
    m_started = m_clock.monotonic();
    m_busyUntil = m_started + core::SecondsSpan(camera::BusySeconds(request.kind, request.seconds) *
                                                m_timeScale);
    struct Done {
        Session& session;
        ~Done() {
            session.m_running = false;
            session.m_phase = Phase::Idle;
        }
    } done{*this};

    Taken taken;
    const auto ended = [&](Taken::End end, const QString& failure = {}) {
        taken.end = m_aborted ? Taken::End::Aborted : end;
        if (taken.end == Taken::End::Failed) taken.failure = failure;
        return taken;
    };

    Enter(request.kind == camera::FrameKind::Light ? Phase::Waiting : Phase::Exposing, changed);
    const camera::ExposureOutcome exposed = capture.Expose(
        request.kind, camera::ExposureTime::Fixed(request.seconds), [this] { return m_aborted; },
        {.temperatureRead = {},
         .exposing = [&](const QDateTime&, double) { Enter(Phase::Exposing, changed); }},
        camera::OnFailure::Stop);
    taken.start = exposed.start;
    taken.temperatureReply = exposed.temperatureReply;
    switch (exposed.end) {
        case camera::ExposureEnd::Closing:
            return ended(Taken::End::Closing);
        case camera::ExposureEnd::Stopped:
            return ended(Taken::End::Aborted);
        case camera::ExposureEnd::Failed:
            return ended(Taken::End::Failed,
                         QStringLiteral("The exposure failed: ") +
                             (exposed.failure ? gpib::FailureSummary(*exposed.failure)
                                              : QStringLiteral("a bus call failed")));
        case camera::ExposureEnd::Readable:
            break;
    }
    if (m_aborted) return ended(Taken::End::Aborted);

    Enter(Phase::Reading, changed);
    std::optional<FrameRead> read =
        capture.ReadFrame({.date = exposed.start.date(),
                           .time = exposed.start.time(),
                           .temperatureReply = exposed.temperatureReply.value_or(QString()),
                           .exposureTimeText = QString::number(request.seconds)});
    if (!read) return ended(Taken::End::Closing);
    // What an aborted take's read brings is dropped.
    if (m_aborted) return ended(Taken::End::Aborted);
    if (read->frame.readFailed || read->frame.incomplete()) {
        return ended(Taken::End::Failed,
                     QStringLiteral("The image did not arrive whole (%1 of %2 bytes): %3")
                         .arg(read->frame.bytesReceived)
                         .arg(core::kImageBytes)
                         .arg(read->failure ? gpib::FailureSummary(*read->failure)
                                            : QStringLiteral("the transfer ended early")));
    }
    taken.frame = std::move(read->frame);
    return ended(Taken::End::Frame);
}

}  // namespace capture
