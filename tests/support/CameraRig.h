#pragma once

#include "FakeView.h"
#include "RecordingMessages.h"
#include "VirtualClock.h"
#include "capture/Capture.h"
#include "gpib/SimDriver.h"
#include "ui/BusErrorReport.h"
#include "ui/CameraOperations.h"

// The camera with the simulated controller behind a fake main window, its device open, on a
// virtual clock.
struct CameraRig {
    // Measurements hand in the system clock; tests run on the virtual one.
    explicit CameraRig(gpib::SimSettings settings = {}, core::Clock* realClock = nullptr)
        : sim(settings), time(realClock ? *realClock : clock) {
        int ud = 0;
        sim.ibdev(0, 1, 0, gpib::T10s, 1, 0, ud);
        state.CameraDevice = qint16(ud);
        view.Mirror(state);
    }
    QList<QByteArray> Commands() const { return sim.received(); }

    gpib::SimDriver sim;
    core::ProgramState state;
    FakeView view;
    RecordingMessages messages;
    core::Lifetime lifetime;
    core::ClosingAwareMessages boxes{messages, lifetime};  // as the program reaches them
    VirtualClock clock;
    core::Clock& time;
    core::Waiter waiter{time, lifetime};
    ui::BusErrorReport busErrors{boxes};  // the window's report of a bus failure
    capture::Capture capture{sim, state, view, busErrors, lifetime, waiter, time};
    ui::CameraOperations camera{state, view.boxCopies, view, boxes, capture};
};
