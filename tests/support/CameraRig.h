#pragma once

#include "FakeView.h"
#include "RecordingMessages.h"
#include "camera/Camera.h"
#include "gpib/SimDriver.h"

// The camera with the simulated controller behind a fake main window, its device open.
struct CameraRig {
    explicit CameraRig(gpib::SimSettings settings = {}) : sim(settings) {
        int ud = 0;
        sim.ibdev(0, 1, 0, gpib::T10s, 1, 0, ud);
        state.CameraDevice = qint16(ud);
    }
    QList<QByteArray> Commands() const { return sim.received(); }

    gpib::SimDriver sim;
    core::ProgramState state;
    FakeView view;
    RecordingMessages messages;
    core::Waiter waiter;
    core::Clock clock;
    gpib::Channel channel{sim, state, view, messages};
    camera::Camera camera{state, view, messages, channel, waiter, clock};
};
