#pragma once
// The camera, its image store and the adapter backend, talking to the adapter simulator over
// TCP on 127.0.0.1 or over a pseudo-terminal. On virtual time the simulator runs in the test's
// thread on the rig's clock, which lets it work while a bus call blocks the thread; on the
// real clock it runs on its own thread, as a real adapter runs beside the program.

#include <QMetaObject>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "FakeView.h"
#include "RecordingMessages.h"
#include "VirtualClock.h"
#include "capture/Capture.h"
#include "core/Lifetime.h"
#include "core/Messages.h"
#include "core/Wait.h"
#include "files/ImageStore.h"
#include "gpib/Channel.h"
#include "gpib/PrologixDriver.h"
#include "tools/PrologixSim.h"
#include "ui/BusErrorReport.h"
#include "ui/CameraOperations.h"
#include "ui/ImageSave.h"

enum class Link { Tcp, Pty };
enum class Time { Virtual, Real };

class SimHost {
public:
    // With a clock: in this thread, on virtual time. Without: on its own thread, on the
    // system clock.
    explicit SimHost(const tools::PrologixSimOptions& options, VirtualClock* clock = nullptr)
        : m_clock(clock) {
        if (m_clock) {
            m_sim = new tools::PrologixSim(options, *m_clock);
            m_clock->setLinkPeer(m_sim, [sim = m_sim] { return sim->Pump(); });
            return;
        }
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        Run([&] { m_sim = new tools::PrologixSim(options); });
    }
    ~SimHost() {
        if (m_clock) {
            m_clock->setLinkPeer(nullptr, {});
            delete m_sim;
            return;
        }
        Run([&] {
            delete m_sim;
            m_context->deleteLater();
        });
        m_thread.quit();
        m_thread.wait();
    }
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // Runs `work` where the simulator lives, once it has taken in everything sent to it so
    // far, and returns when it is done.
    void Run(const std::function<void()>& work) {
        if (!m_clock) {
            QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
            return;
        }
        while (m_sim && m_sim->Pump()) {
        }
        work();
    }

    // Starts serving on the link; returns the address for the backend.
    core::PrologixAddress Serve(Link link, quint16 port = 0) {
        core::PrologixAddress address;
        core::Outcome failed;
        if (link == Link::Tcp) {
            Run([&] { failed = m_sim->listenTcp(port); });
            address.host = QStringLiteral("127.0.0.1");
            Run([&] { address.port = m_sim->tcpPort(); });
        } else {
            Run([&] { failed = m_sim->openPty(); });
            Run([&] { address.device = m_sim->ptyPath(); });
        }
        if (failed) qFatal("%s", qPrintable(failed->message));
        return address;
    }

    QList<QByteArray> received() {
        QList<QByteArray> commands;
        Run([&] { commands = m_sim->received(); });
        return commands;
    }

    void Change(const std::function<void(tools::PrologixSimOptions&, gpib::SimDriver&)>& change) {
        Run([&] { change(m_sim->options(), m_sim->camera()); });
    }

private:
    VirtualClock* m_clock;
    QThread m_thread;
    QObject* m_context = nullptr;
    tools::PrologixSim* m_sim = nullptr;
};

// On virtual time the program's own settings; on the real clock short timeouts, so the faults
// end quickly, and a generous slack, since only a lost link may depend on it.
inline gpib::PrologixSettings RigSettings(const core::PrologixAddress& address, Time time) {
    gpib::PrologixSettings settings;
    settings.address = address;
    if (time == Time::Real) {
        settings.timeoutSeconds = 0.5;
        settings.adapterReadTimeoutMs = 100;
        settings.connectTimeoutSeconds = 5;
        settings.adapterSlackSeconds = 10;
    }
    return settings;
}

struct AdapterRig {
    explicit AdapterRig(Link link, const tools::PrologixSimOptions& options = {},
                        Time time = Time::Virtual)
        : host(options, time == Time::Virtual ? &clock : nullptr),
          driver(RigSettings(host.Serve(link), time),
                 time == Time::Virtual ? static_cast<core::Clock&>(clock) : core::SystemClock()) {
        view.ObjectName = QStringLiteral("Test");
        view.Mirror(state);
        view.onObjectNameChanged = [this] { store.NextFreeFileName(); };
    }

    void StartUp() {
        camera.CameraStartup(0, 1);
        store.ShowCandidateFileName();
        store.MakeNightDirectory();
        store.StartNightLog();
        store.NextFreeFileName();
        store.ShowRecoveryReport();
    }

    // The camera's waits always run on virtual time; the bus calls' waits on the time chosen.
    VirtualClock clock;
    SimHost host;
    gpib::PrologixDriver driver;
    QTemporaryDir disk;
    core::ProgramState state;
    FakeView view;
    RecordingMessages messages;
    core::Lifetime lifetime;
    core::ClosingAwareMessages boxes{messages, lifetime};
    core::Waiter waiter{clock, lifetime};
    ui::BusErrorReport busErrors{boxes};
    capture::Capture capture{driver, state, view, busErrors, lifetime, waiter, clock};
    ui::CameraOperations camera{state, view.boxCopies, view, boxes, capture};
    // A channel of its own on the same driver, for a test's own calls.
    gpib::Channel channel{driver, state, view, busErrors, lifetime};
    files::ImageStore store{state,
                            view,
                            boxes,
                            clock,
                            &core::HandlePendingEvents,
                            disk.path() + QStringLiteral("/CCDImages"),
                            disk.path() + QStringLiteral("/data"),
                            QStringLiteral("https://observatory.example/"),
                            files::SystemFileSystem(),
                            files::ImageStore::ImageRoot::MakeIfMissing};
    ui::ImageSave save{capture, state, view.boxCopies, store, view};
};
