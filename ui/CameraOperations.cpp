/*
 * Runs the window's camera operations by driving capture::Capture with callbacks that write
 * ProgramState and CameraView, and formats the gain and temperature labels. The exposure time is
 * read afresh from the BoxCopies text. Each operation that sends a time first checks it through
 * UsableSeconds; an unusable time goes to RefuseTime, and nothing is greyed or sent. Otherwise the
 * operation greys the controls, sets a status, lets Capture run (calling back as it goes), then
 * restores "Status: Ready" and the controls. The interrupts set ProgramState::Interrupted, which
 * the poll handed to Capture::Expose reads.
 */
#include "ui/CameraOperations.h"

#include "core/Text.h"
#include "core/Wait.h"

namespace ui {

namespace {
// Every operation ends by showing this status, whatever the capture did.
const QString kReady = QStringLiteral("Status: Ready");
}

QString GainText(const QString& reply) {
    // A reply that holds no gain setting gives nullopt and the label shows "?".
    const std::optional<int> gain = camera::GainSetting(reply);
    return QStringLiteral("Gain: ") + (gain ? QString::number(*gain) : QStringLiteral("?"));
}

QString TemperatureText(const QString& reply) {
    // Blanks are stripped from the reply, so a reply of " -40 " becomes "Chip Temperature: -40 C".
    return QStringLiteral("Chip Temperature: ") + core::strStripChar(reply, u' ') +
           QStringLiteral(" C");
}

CameraOperations::CameraOperations(core::ProgramState& state, const BoxCopies& boxes,
                                   CameraView& view, core::MessageSink& messages,
                                   capture::Capture& capture)
    : m_state(state), m_boxes(boxes), m_view(view), m_messages(messages), m_capture(capture) {}

double CameraOperations::ExposureSeconds() const {
    return core::LeadingNumber(m_boxes.ExposureTimeText);
}

std::optional<double> CameraOperations::UsableSeconds() const {
    return core::WaitableSeconds(ExposureSeconds());
}

core::Outcome CameraOperations::RefuseTime() {
    QString typed = m_boxes.ExposureTimeText;
    // Long text is cut so the message stays short. A 30-character entry becomes its first 20
    // characters plus "...", while 24 characters are shown whole.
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
    // The refusal is shown here, so callers get one that has already been told to the operator.
    m_messages.Show({QString(), refusal.message, core::Message::Icon::Warning});
    return refusal;
}

void CameraOperations::CameraStartup(int board, int pad) {
    // OnFailure::GoOn lets the start-up carry on past each bus failure, so temperature, gain and
    // the start-up exposure are still tried.
    const camera::Connection connection = m_capture.Connect(board, pad, camera::OnFailure::GoOn);
    m_state.ChipTemperature = connection.temperatureReply;
    m_view.setGain(GainText(connection.gainReply));
    ShowTemperature();
    m_state.NoteExposureStart(m_capture.StartupExposure());
}

void CameraOperations::ShowTemperature() {
    m_view.setTemperature(TemperatureText(m_state.ChipTemperature));
}

core::Outcome CameraOperations::ExposeFrame(camera::FrameKind kind, const QString& status) {
    const std::optional<double> asked = UsableSeconds();
    // Checked once, before any control is greyed or any status changes, so a refusal leaves the
    // controls as they were.
    if (!asked) return RefuseTime();
    // The wait follows the box; while it holds a time that cannot be used, the last usable one.
    double usable = *asked;
    // Capture calls this each time it needs the time. If the box goes from "10" to "20" mid-wait,
    // it returns 20; if it goes to a value that cannot be used, usable keeps 10. usable outlives
    // the call, since Expose returns before this frame does.
    const camera::ExposureTime time{[this, &usable] {
        if (const auto t = UsableSeconds()) usable = *t;
        return usable;
    }};
    m_view.NoShowEnable();
    // Cleared before the wait, so an interrupt from an earlier operation does not end this one at
    // once.
    m_state.Interrupted = false;
    m_view.setStatus(status);

    // The poll returns the flag that MarkInterrupted sets, which is how either interrupt ends the
    // wait.
    m_capture.Expose(kind, time, [this] { return m_state.Interrupted; },
                     {.temperatureRead =
                          [this](const QString& reply) {
                              m_state.ChipTemperature = reply;
                              ShowTemperature();
                          },
                      .exposing =
                          [this, kind](const QDateTime& start, double seconds) {
                              m_state.NoteExposureStart(start);
                              // Only light frames show the start time; a dark keeps "Status:
                              // Taking Dark".
                              if (kind == camera::FrameKind::Light)
                                  m_view.setStatus(QStringLiteral("Status: Exposure started at ") +
                                                   core::TimeHms(m_state.ExposureStart));
                              // The counter gets a rounded whole count; half-even turns 2.5 into 2
                              // and 3.5 into 4. The progress window reads it when opened, and
                              // opens only for waits over one second.
                              m_state.ProgressSeconds = core::RoundHalfEven(seconds);
                              if (seconds > 1) m_view.openProgress();
                          }});

    m_view.setStatus(kReady);
    m_view.ShowEnable();
    return {};
}

core::Outcome CameraOperations::Expose() {
    return ExposeFrame(camera::FrameKind::Light, QStringLiteral("Status: Exposing"));
}

core::Outcome CameraOperations::TakeDark() {
    return ExposeFrame(camera::FrameKind::Dark, QStringLiteral("Status: Taking Dark"));
}

void CameraOperations::TakeBias() {
    m_view.NoShowEnable();
    m_view.setStatus(QStringLiteral("Status: Taking Bias"));
    // A bias takes a fixed zero time and no interrupt poll, and only records the start time.
    m_capture.Expose(
        camera::FrameKind::Bias, camera::ExposureTime::Fixed(0), {},
        {.exposing = [this](const QDateTime& start, double) { m_state.NoteExposureStart(start); }});
    m_view.setStatus(kReady);
    m_view.ShowEnable();
}

core::Outcome CameraOperations::StartFocus() {
    const std::optional<double> asked = UsableSeconds();
    if (!asked) return RefuseTime();
    m_view.NoShowEnable();
    m_view.setStatus(QStringLiteral("Status: Focus Box"));
    // Focus gets the time checked above; it is not read again.
    m_capture.Focus(*asked);
    m_view.setStatus(kReady);
    m_messages.Show({QStringLiteral("Focus Box"),
                     QStringLiteral("Click on the middle button of the Logitech mouse to stop "
                                    "focus."),
                     core::Message::Icon::None});
    m_view.ShowEnable();
    return {};
}

// Both interrupts share this step. It sends nothing to the camera and only sets state that the
// running wait polls.
void CameraOperations::MarkInterrupted() {
    m_state.Interrupted = true;
    m_state.AutoRunning = false;
    m_view.setStartAutoCaption(QStringLiteral("Start"));
    m_view.setAutoImageChecked(false);
    m_messages.Show({QString(),
                     QStringLiteral("Press and hold the middle button of the Logitech mouse "
                                    "until the exposure stops on the monitor below."),
                     core::Message::Icon::None});
}

void CameraOperations::Interrupt() {
    MarkInterrupted();
    // Only the main window's interrupt blanks the task label; InterruptFromProgress leaves it.
    m_view.setAutoStatus(QStringLiteral(" "));
    m_view.ShowEnable();
}

void CameraOperations::InterruptFromProgress() {
    MarkInterrupted();
    m_view.ShowEnable();
}

}  // namespace ui
