#pragma once
// Automation: the main window's periodic tick drives the exposure loop and the automated
// tasks (a series of exposures, darks, flats or biases, each saved in turn), and refreshes the
// telescope connection label.

#include <functional>
#include <optional>

#include "automation/AutomationView.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/ProgramState.h"

namespace automation {

// The operations a tick drives; each returns when its work is over. Wire them by name
// (designated initializers), so two cannot be swapped unnoticed. Expose and TakeDark return a
// refusal (already shown to the operator) when they took no frame because the exposure time
// cannot be used.
struct AutoActions {
    std::function<core::Outcome()> Expose;
    std::function<core::Outcome()> TakeDark;
    std::function<void()> TakeBias;
    // Fails with a lasting error when the next frame could not be saved either.
    std::function<core::Outcome()> SaveImage;
    std::function<void()> DisconnectTelescope;
    std::function<void()> ConnectTelescope;
    std::function<void()> UpdateState;
    // True while a save started outside the tick (the Save button) is still working; a tick
    // that falls due then is dropped, so the task never takes a frame it cannot save.
    std::function<bool()> SaveRunning;
    // How many more frames fit on the disk the saves go to; empty when it cannot be told.
    std::function<std::optional<qint64>()> FramesThatFit;
};

// "Working on file N of M." while N is within the count, otherwise a single blank.
QString AutoStatusText(int autoCount, const QString& numExpText);

// The refusal of a series whose kind-of-frame text is none of the four kinds.
QString UnknownSeriesTypeText(const QString& type);

class AutoTasks {
public:
    AutoTasks(core::ProgramState& state, AutomationView& view, core::MessageSink& messages,
              AutoActions actions);

    // An entry chosen in the task's exposure-time list becomes the exposure time.
    void AutoExpTimeClicked();

    // Starts a task, or stops the running one between frames. A kind of frame other than the
    // four is refused with a box that names it, and nothing starts. A task that saves and whose
    // frames do not all fit on the disk asks first, saying how many fit: "Start anyway" starts
    // it, "Stop" (the default button) leaves it unstarted.
    void StartAuto();

    // The 500 ms tick. A tick that falls due while an earlier one still works is dropped. A
    // program closing under a tick ends its waits and refuses its bus calls, boxes and saves,
    // so the tick unwinds at once.
    void OnTick();

private:
    void RunTaskFrame();
    bool SeriesMayStart();

    core::ProgramState& m_state;
    AutomationView& m_view;
    core::MessageSink& m_messages;
    AutoActions m_actions;
    bool m_tickRunning = false;
};

}  // namespace automation
