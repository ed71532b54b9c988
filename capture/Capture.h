#pragma once
// One exposure from request to frame, for every front end: the window program's operations, its
// automated tasks and the INDI driver all take their frames through here, so the commands, their
// order and the waits are the same whoever asks.

#include <QDateTime>
#include <QString>
#include <optional>

#include "camera/Controller.h"
#include "camera/Readout.h"
#include "core/Clock.h"
#include "core/Frame.h"
#include "core/Lifetime.h"
#include "core/ProgramState.h"
#include "core/Wait.h"
#include "gpib/BusFailure.h"
#include "gpib/Channel.h"
#include "gpib/Driver.h"
#include "gpib/StatusView.h"

namespace capture {

// What a frame carries from the exposure it was read after.
struct ExposureFacts {
    // The local date and time of day the exposure started; null when none was.
    QDate date;
    QTime time;
    QString temperatureReply;  // the last reply to the temperature query
    QString exposureTimeText;  // the exposure time as the front end states it
};

// The seams of a front end that takes every failure from the operation's result and shows no
// bus status of its own.
class Quiet final : public gpib::FailureSink, public gpib::StatusView {
public:
    void BusFailed(const gpib::BusFailure&) override {}
    void setGpibStatus(const QString&) override {}
};

// A readout made into a frame.
struct FrameRead {
    core::Frame frame;
    std::optional<gpib::BusFailure> failure;  // the readout's first, if any
};

// The camera on one bus connection: its channel, controller and readout. Every bus failure is
// handed to `failures` at once, in the middle of the operation that met it, and comes back in
// the operation's result as a value. Once `lifetime` says the program is closing, no bus call is
// made and every operation returns at once.
class Capture {
public:
    Capture(gpib::Driver& driver, core::ProgramState& state, gpib::StatusView& status,
            gpib::FailureSink& failures, const core::Lifetime& lifetime, core::Waiter& waiter,
            const core::Clock& clock, double timeScale = 1)
        : m_channel(driver, state, status, failures, lifetime),
          m_controller(m_channel, waiter, clock, timeScale) {}

    // How long the waits are against the camera's own (gpib::Backend::timeScale).
    double timeScale() const { return m_controller.timeScale(); }

    camera::Connection Connect(int board, int pad, camera::OnFailure onFailure) {
        return m_controller.Connect(board, pad, onFailure);
    }
    QDateTime StartupExposure() { return m_controller.StartupExposure(); }
    camera::ExposureOutcome Expose(camera::FrameKind kind, const camera::ExposureTime& time,
                                   const std::function<bool()>& stop,
                                   const camera::ExposurePhases& phases = {},
                                   camera::OnFailure onFailure = camera::OnFailure::GoOn) {
        return m_controller.Expose(kind, time, stop, phases, onFailure);
    }
    std::optional<gpib::BusFailure> Focus(double seconds) { return m_controller.Focus(seconds); }

    // Reads the camera's image (camera::ReadImage) and makes it a frame with `facts`. Empty
    // when the program closed before the read.
    std::optional<FrameRead> ReadFrame(const ExposureFacts& facts,
                                       const camera::ReadoutSteps& steps = {});

    // The bus status of the last call, shown again.
    void ShowBusStatus() { m_channel.ShowStatus(); }

private:
    gpib::Channel m_channel;
    camera::Controller m_controller;
};

}  // namespace capture
