#include "camera/Controller.h"

#include "core/Text.h"

namespace camera {

QByteArray TimeCommand(double seconds) {
    return "!A" + core::SignNumberText(seconds * 10).toLatin1();
}

std::optional<int> GainSetting(const QString& reply) {
    bool ok = false;
    const double gain = reply.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return gain == 0 ? 1 : 4;
}

std::optional<double> Celsius(const QString& reply) {
    bool ok = false;
    const double value = reply.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

namespace {

// Runs the calls of one sequence: after the first failure, under OnFailure::Stop, it makes no
// more; once the program closes the channel refuses them itself.
class Sequence {
public:
    Sequence(gpib::Channel& channel, OnFailure onFailure)
        : m_channel(channel), m_onFailure(onFailure) {
        m_channel.ForgetFailures();
    }
    bool go() const { return !(m_onFailure == OnFailure::Stop && m_channel.firstFailure()); }
    const std::optional<gpib::BusFailure>& failure() const { return m_channel.firstFailure(); }

private:
    gpib::Channel& m_channel;
    OnFailure m_onFailure;
};

}  // namespace

Connection Controller::Connect(int board, int pad, OnFailure onFailure) {
    Sequence run(m_channel, onFailure);
    Connection connection;
    connection.temperatureReply = connection.gainReply = QString(gpib::kReplyLength, u' ');
    if (run.go()) m_channel.OpenDevice(board, pad);
    if (run.go()) m_channel.ClearDevice();
    if (run.go()) m_channel.WriteGPIB("!A10");
    if (run.go()) m_channel.WriteGPIB("@T");
    if (run.go()) connection.temperatureReply = m_channel.ReadGPIB();
    if (run.go()) m_channel.WriteGPIB("@B");
    if (run.go()) connection.gainReply = m_channel.ReadGPIB();
    connection.failure = run.failure();
    return connection;
}

QDateTime Controller::StartupExposure() {
    const QDateTime start = m_clock.now();
    m_channel.WriteGPIB(":A");
    return start;
}

ExposureOutcome Controller::Expose(FrameKind kind, const ExposureTime& time,
                                   const std::function<bool()>& stop, const ExposurePhases& phases,
                                   OnFailure onFailure) {
    Sequence run(m_channel, onFailure);
    ExposureOutcome outcome;
    const auto ended = [&](ExposureEnd end) {
        outcome.end = m_waiter.closing() ? ExposureEnd::Closing : end;
        outcome.failure = run.failure();
        return outcome;
    };
    const auto failed = [&] { return ended(ExposureEnd::Failed); };

    const double seconds = time.current();
    switch (kind) {
        case FrameKind::Light:
            m_channel.WaitComplete();
            m_channel.WriteGPIB(TimeCommand(seconds));
            if (!run.go()) return failed();
            m_channel.WaitComplete();
            m_channel.WriteGPIB("@T");
            if (!run.go()) return failed();
            m_channel.WaitComplete();
            outcome.temperatureReply = m_channel.ReadGPIB();
            if (!run.go()) return failed();
            if (phases.temperatureRead) phases.temperatureRead(*outcome.temperatureReply);
            m_channel.WaitComplete();
            // The controller needs its time after the temperature query; a stop does not
            // shorten it.
            m_waiter.WaitSeconds(kLightLeadSeconds * m_timeScale);
            // A stop in the lead's time is answered by the front end at once; the camera is
            // still started, as the operator's interrupt has always let it be.
            m_channel.WriteGPIB(":A");
            break;
        case FrameKind::Dark:
            m_channel.WriteGPIB(TimeCommand(seconds));
            if (!run.go()) return failed();
            m_channel.WriteGPIB(":C");
            if (!run.go()) return failed();
            m_channel.WriteGPIB(":B");
            break;
        case FrameKind::Bias:
            m_channel.WriteGPIB(":C");
            break;
    }
    if (!run.go()) return failed();
    outcome.start = m_clock.now();
    if (phases.exposing) phases.exposing(outcome.start, time.current());

    core::WaitEnd end;
    if (kind == FrameKind::Bias)
        end = m_waiter.WaitSeconds(kBiasSeconds * m_timeScale);
    else
        end = m_waiter.WaitUntil(
            [&] { return ReadableAfterSeconds(kind, time.current()) * m_timeScale; },
            [&] { return (stop && stop()) || !run.go(); });
    return ended(end == core::WaitEnd::Interrupted && run.go() ? ExposureEnd::Stopped
                 : run.go()                                    ? ExposureEnd::Readable
                                                               : ExposureEnd::Failed);
}

std::optional<gpib::BusFailure> Controller::Focus(double seconds) {
    Sequence run(m_channel, OnFailure::GoOn);
    m_channel.WriteGPIB(TimeCommand(seconds));
    m_channel.WriteGPIB(":D");
    return run.failure();
}

}  // namespace camera
