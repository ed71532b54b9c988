#pragma once
// Camera operations: the controller's command set as the program uses it, the start-up
// queries, and the light, dark, bias and focus operations with the interrupt. Each operation
// runs inside the handler that started it and keeps the windows alive through the responsive
// wait, so clicks and telescope messages are handled while it waits.

#include <QByteArray>
#include <QString>
#include <optional>

#include "camera/CameraView.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/Wait.h"
#include "gpib/Channel.h"

namespace camera {

// "!A" and the sign-position text of ten times `seconds`: 30 -> "!A 300", 0.2 -> "!A 2".
QByteArray TimeCommand(double seconds);

// "Gain: 1" for a reply that reads as 0, "Gain: 4" for any other number, "Gain: ?" for a
// reply that is not a number (such as the blanks a failed read leaves).
QString GainText(const QString& reply);

// "Chip Temperature: " and the reply without blanks, then " C".
QString TemperatureText(const QString& reply);

class Camera {
public:
    Camera(core::ProgramState& state, CameraView& view, core::MessageSink& messages,
           gpib::Channel& channel, core::Waiter& waiter, const core::Clock& clock);

    // Opens and clears the device, sets one second, reads temperature and gain, and starts
    // the one-second start-up exposure. Every bus failure is reported and the sequence goes on.
    void CameraStartup(int board, int pad);
    void ShowTemperature();

    // The four operations return when the operation is over. A program closing under one
    // ends its waits and refuses its bus calls and boxes, so the operation unwinds at once.
    // Those that send the exposure time first check that the box holds a time the program can wait
    // for; if not, they tell the operator, stop the exposure loop and any automated task, send
    // nothing and return the refusal (already shown) with the controls as they were.
    core::Outcome Expose();
    core::Outcome TakeDark();
    void TakeBias();
    core::Outcome StartFocus();

    // "Interupt Process": ends a running light or dark wait, stops automation, unchecks the
    // exposure loop and restores the controls at once. Sends nothing to the camera.
    void Interrupt();
    // The progress window's own interrupt: the same, except the task label stays as it is.
    void InterruptFromProgress();

    // The exposure time t: the box's text (mirrored in the program state) read as a leading
    // number, read afresh each time.
    double ExposureSeconds() const;
    // t when the waits and the progress counter can hold it (core::WaitableSeconds).
    std::optional<double> UsableSeconds() const;

private:
    void MarkInterrupted();
    core::Outcome RefuseTime();
    // t as the box holds it now; while the box holds a time that cannot be used, the last
    // usable one, kept in `usable`.
    double FollowSeconds(double& usable) const;

    core::ProgramState& m_state;
    CameraView& m_view;
    core::MessageSink& m_messages;
    gpib::Channel& m_channel;
    core::Waiter& m_waiter;
    const core::Clock& m_clock;
};

}  // namespace camera
