#pragma once

#include <functional>

#include "core/ProgramState.h"
#include "core/StartupView.h"
#include "core/Wait.h"

namespace core {

// The actions of the other parts that start-up runs at their fixed places. An empty function
// is skipped.
struct StartupSteps {
    std::function<void()> CameraStartup;
    std::function<void()> ShowCandidateFileName;  // txtFilename for ObjectName and FileNumber
    std::function<void()> MakeNightDirectory;
    std::function<void()> StartNightLog;
    std::function<void()> NextFreeFileName;
    std::function<void()> ConnectTelescope;
    // How long the camera's waits are against its own (gpib::Backend::timeScale): the wait for
    // its start-up exposure follows it, so a quick simulator starts quickly.
    double timeScale = 1;
};

inline const QStringList& ExposureTimeEntries() {
    static const QStringList entries{
        QStringLiteral("0.2"), QStringLiteral("1"),  QStringLiteral("5"),   QStringLiteral("10"),
        QStringLiteral("30"),  QStringLiteral("60"), QStringLiteral("360"), QStringLiteral("480")};
    return entries;
}

inline const QStringList& FrameTypeEntries() {
    static const QStringList entries{QStringLiteral("Exposures"), QStringLiteral("Dark Frames"),
                                     QStringLiteral("Flat Fields"), QStringLiteral("Bias Frames")};
    return entries;
}

// Runs the start-up sequence, in order, from the main window's load while the window is still
// hidden. A program closed during the camera's start-up (behind one of its error reports)
// stops there; later, its closed seams let the sequence run out without effect.
void Startup(ProgramState& state, StartupView& view, Waiter& waiter, const StartupSteps& steps);

}  // namespace core
