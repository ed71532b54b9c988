#pragma once
// The window program's camera operations: the start-up queries, the light, dark, bias and focus
// buttons and the interrupt, as the operator sees them. Each operation runs inside the handler
// that started it and keeps the windows alive through the responsive wait, so clicks and
// telescope messages are handled while it waits. The camera's own work is the capture core's.

#include <QString>
#include <optional>

#include "capture/Capture.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "ui/BoxCopies.h"
#include "ui/CameraView.h"

namespace ui {

// "Gain: 1" or "Gain: 4" for the setting a reply gives, "Gain: ?" for a reply that gives none.
QString GainText(const QString& reply);

// "Chip Temperature: " and the reply without blanks, then " C".
QString TemperatureText(const QString& reply);

class CameraOperations {
public:
    CameraOperations(core::ProgramState& state, const BoxCopies& boxes, CameraView& view,
                     core::MessageSink& messages, capture::Capture& capture);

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

    // The exposure time t: the box's text (as copied) read as a leading
    // number, read afresh each time.
    double ExposureSeconds() const;
    // t when the waits and the progress counter can hold it (core::WaitableSeconds).
    std::optional<double> UsableSeconds() const;

private:
    core::Outcome ExposeFrame(camera::FrameKind kind, const QString& status);
    void MarkInterrupted();
    core::Outcome RefuseTime();

    core::ProgramState& m_state;
    const BoxCopies& m_boxes;
    CameraView& m_view;
    core::MessageSink& m_messages;
    capture::Capture& m_capture;
};

}  // namespace ui
