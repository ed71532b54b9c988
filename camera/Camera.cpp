#include "camera/Camera.h"

#include "camera/Timing.h"
#include "core/Text.h"

namespace camera {

namespace {
const QString kReady = QStringLiteral("Status: Ready");
}

QByteArray TimeCommand(double seconds) {
    return "!A" + core::SignNumberText(seconds * 10).toLatin1();
}

QString GainText(const QString& reply) {
    bool ok = false;
    const double gain = reply.trimmed().toDouble(&ok);
    if (!ok) return QStringLiteral("Gain: ?");
    return gain == 0 ? QStringLiteral("Gain: 1") : QStringLiteral("Gain: 4");
}

QString TemperatureText(const QString& reply) {
    return QStringLiteral("Chip Temperature: ") + core::strStripChar(reply, u' ') +
           QStringLiteral(" C");
}

Camera::Camera(core::ProgramState& state, CameraView& view, core::MessageSink& messages,
               gpib::Channel& channel, core::Waiter& waiter, const core::Clock& clock)
    : m_state(state),
      m_view(view),
      m_messages(messages),
      m_channel(channel),
      m_waiter(waiter),
      m_clock(clock) {}

double Camera::ExposureSeconds() const {
    return core::LeadingNumber(m_state.ExposureTimeText);
}

std::optional<double> Camera::UsableSeconds() const {
    return core::WaitableSeconds(ExposureSeconds());
}

double Camera::FollowSeconds(double& usable) const {
    if (const auto t = UsableSeconds()) usable = *t;
    return usable;
}

core::Outcome Camera::RefuseTime() {
    QString typed = m_state.ExposureTimeText;
    if (typed.size() > 24) typed = typed.left(20) + QStringLiteral("...");
    const core::Error refusal{QStringLiteral("The exposure time \"") + typed +
                              QStringLiteral("\" cannot be used: the program waits at most ") +
                              QString::number(qint64(core::kMaxWaitSeconds)) +
                              QStringLiteral(" seconds. Nothing was sent to the camera.")};
    // A loop or task would only ask again at its next frame.
    if (m_state.AutoRunning) m_view.setAutoStatus(QStringLiteral(" "));
    m_state.AutoRunning = false;
    m_view.setStartAutoCaption(QStringLiteral("Start"));
    m_view.setAutoImageChecked(false);
    m_messages.Show({QString(), refusal.message, core::Message::Icon::Warning});
    return refusal;
}

void Camera::CameraStartup(int board, int pad) {
    m_channel.OpenDevice(board, pad);
    m_channel.ClearDevice();
    m_channel.WriteGPIB("!A10");
    m_channel.WriteGPIB("@T");
    m_state.ChipTemperature = m_channel.ReadGPIB();
    m_channel.WriteGPIB("@B");
    m_view.setGain(GainText(m_channel.ReadGPIB()));
    ShowTemperature();
    m_state.NoteExposureStart(m_clock.now());
    m_channel.WriteGPIB(":A");
}

void Camera::ShowTemperature() {
    m_view.setTemperature(TemperatureText(m_state.ChipTemperature));
}

core::Outcome Camera::Expose() {
    const std::optional<double> asked = UsableSeconds();
    if (!asked) return RefuseTime();
    double seconds = *asked;
    m_view.NoShowEnable();
    m_state.Interrupted = false;
    m_view.setStatus(QStringLiteral("Status: Exposing"));

    m_channel.WaitComplete();
    m_channel.WriteGPIB(TimeCommand(seconds));
    m_channel.WaitComplete();
    m_channel.WriteGPIB("@T");
    m_channel.WaitComplete();
    m_state.ChipTemperature = m_channel.ReadGPIB();
    ShowTemperature();
    m_channel.WaitComplete();

    // The controller needs its time after the temperature query; an interrupt does not
    // shorten this.
    m_waiter.WaitSeconds(kLightLeadSeconds);

    m_channel.WriteGPIB(":A");
    m_state.NoteExposureStart(m_clock.now());
    m_view.setStatus(QStringLiteral("Status: Exposure started at ") +
                     core::TimeHms(m_state.ExposureStart));

    m_state.ProgressSeconds = core::RoundHalfEven(FollowSeconds(seconds));
    if (seconds > 1) m_view.openProgress();

    m_waiter.WaitUntil(
        [&] { return ReadableAfterSeconds(FrameKind::Light, FollowSeconds(seconds)); },
        [this] { return m_state.Interrupted; });

    m_view.setStatus(kReady);
    m_view.ShowEnable();
    return {};
}

core::Outcome Camera::TakeDark() {
    const std::optional<double> asked = UsableSeconds();
    if (!asked) return RefuseTime();
    double seconds = *asked;
    m_view.NoShowEnable();
    m_state.Interrupted = false;
    m_view.setStatus(QStringLiteral("Status: Taking Dark"));

    m_channel.WriteGPIB(TimeCommand(seconds));
    m_channel.WriteGPIB(":C");
    m_channel.WriteGPIB(":B");
    m_state.NoteExposureStart(m_clock.now());

    // A box that holds no number gives 0 here, so no progress window opens.
    m_state.ProgressSeconds = core::RoundHalfEven(seconds);
    if (seconds > 1) m_view.openProgress();

    m_waiter.WaitUntil(
        [&] { return ReadableAfterSeconds(FrameKind::Dark, FollowSeconds(seconds)); },
        [this] { return m_state.Interrupted; });

    m_view.setStatus(kReady);
    m_view.ShowEnable();
    return {};
}

void Camera::TakeBias() {
    m_view.NoShowEnable();
    m_view.setStatus(QStringLiteral("Status: Taking Bias"));
    m_channel.WriteGPIB(":C");
    m_state.NoteExposureStart(m_clock.now());

    m_waiter.WaitSeconds(kBiasSeconds);

    m_view.setStatus(kReady);
    m_view.ShowEnable();
}

core::Outcome Camera::StartFocus() {
    const std::optional<double> asked = UsableSeconds();
    if (!asked) return RefuseTime();
    m_view.NoShowEnable();
    m_view.setStatus(QStringLiteral("Status: Focus Box"));
    m_channel.WriteGPIB(TimeCommand(*asked));
    m_channel.WriteGPIB(":D");
    m_view.setStatus(kReady);
    m_messages.Show({QStringLiteral("Focus Box"),
                     QStringLiteral("Click on the middle button of the Logitech mouse to stop "
                                    "focus."),
                     core::Message::Icon::None});
    m_view.ShowEnable();
    return {};
}

void Camera::MarkInterrupted() {
    m_state.Interrupted = true;
    m_state.AutoRunning = false;
    m_view.setStartAutoCaption(QStringLiteral("Start"));
    m_view.setAutoImageChecked(false);
    m_messages.Show({QString(),
                     QStringLiteral("Press and hold the middle button of the Logitech mouse "
                                    "until the exposure stops on the monitor below."),
                     core::Message::Icon::None});
}

void Camera::Interrupt() {
    MarkInterrupted();
    m_view.setAutoStatus(QStringLiteral(" "));
    m_view.ShowEnable();
}

void Camera::InterruptFromProgress() {
    MarkInterrupted();
    m_view.ShowEnable();
}

}  // namespace camera
