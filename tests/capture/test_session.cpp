#include <QTest>

#include "VirtualClock.h"
#include "capture/Session.h"
#include "gpib/SimDriver.h"

using namespace std::chrono_literals;
using camera::FrameKind;
using capture::Phase;
using capture::Taken;

namespace {

// The simulated controller, with a hook into its image read: what a front end's handler does
// while the read runs (the INDI driver turns its loop there).
class HookedSim : public gpib::SimDriver {
public:
    using SimDriver::SimDriver;
    gpib::Result ibrd(int ud, char* buffer, long count) override {
        if (count > gpib::kReplyLength && duringImageRead) duringImageRead();
        return SimDriver::ibrd(ud, buffer, count);
    }
    std::function<void()> duringImageRead;
};

struct Rig {
    explicit Rig(gpib::SimSettings settings = {}, double timeScale = 1)
        : sim(Shortened(settings), clock),
          capture(sim, state, quiet, quiet, lifetime, waiter, clock, timeScale) {
        connection = capture.Connect(0, 1, camera::OnFailure::Stop);
        sim.clearReceived();
    }
    static gpib::SimSettings Shortened(gpib::SimSettings settings) {
        settings.timeoutSeconds = 0.5;
        return settings;
    }
    Taken Take(FrameKind kind, double seconds) {
        return session.Take(capture, {.kind = kind, .seconds = seconds},
                            [this](Phase phase) { phases << phase; });
    }

    VirtualClock clock;
    HookedSim sim;
    core::ProgramState state;
    core::Lifetime lifetime;
    core::Waiter waiter{clock, lifetime};
    capture::Quiet quiet;
    capture::Capture capture;
    capture::Session session{clock};
    camera::Connection connection;
    QList<Phase> phases;
};

// Whole milliseconds: a wait ends just after its length.
qint64 Ms(core::Clock::Duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}
qint64 Ms(double seconds) {
    return qRound64(seconds * 1000);
}

}  // namespace

Q_DECLARE_METATYPE(FrameKind)
Q_DECLARE_METATYPE(gpib::SimSettings)

class TestSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each kind of frame: the commands, the phases a client sees, and the frame once the
    // camera's time is over (lead, exposure and the wait before the read).
    void takesEachKind_data() {
        QTest::addColumn<FrameKind>("kind");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<QList<Phase>>("phases");
        QTest::addColumn<double>("readAt");
        QTest::newRow("light") << FrameKind::Light << 2.0
                               << QList<QByteArray>{"!A 20", "@T", ":A", ":J"}
                               << QList<Phase>{Phase::Waiting, Phase::Exposing, Phase::Reading}
                               << 1.5 + 2 + 3;
        QTest::newRow("dark") << FrameKind::Dark << 2.0
                              << QList<QByteArray>{"!A 20", ":C", ":B", ":J"}
                              << QList<Phase>{Phase::Exposing, Phase::Reading} << 2.0 + 5;
        QTest::newRow("bias") << FrameKind::Bias << 0.0 << QList<QByteArray>{":C", ":J"}
                              << QList<Phase>{Phase::Exposing, Phase::Reading} << 3.0;
    }
    void takesEachKind() {
        QFETCH(FrameKind, kind);
        QFETCH(double, seconds);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(QList<Phase>, phases);
        QFETCH(double, readAt);
        Rig rig;
        QVERIFY(!rig.connection.failure);
        const QDateTime asked = rig.clock.now();
        const Taken taken = rig.Take(kind, seconds);
        QCOMPARE(taken.end, Taken::End::Frame);
        QCOMPARE(rig.sim.received(), commands);
        QCOMPARE(rig.phases, phases);
        QCOMPARE(Ms(rig.clock.elapsed()), Ms(readAt));
        QVERIFY(!taken.frame.incomplete());
        // The frame is dated by its exposure's start, after a light's lead.
        const QDateTime start(taken.frame.exposureDate, taken.frame.exposureStart);
        QCOMPARE(start, asked.addMSecs(kind == FrameKind::Light ? 1500 : 0));
        QCOMPARE(taken.temperatureReply.has_value(), kind == FrameKind::Light);
        QCOMPARE(rig.session.phase(), Phase::Idle);
        QVERIFY(!rig.session.busy());
    }

    // An abort in any phase ends the take without its frame, and the phase reads Idle at once.
    // The camera's own exposure runs on: the session stays busy until its time is over. A light's
    // lead is not cut short, and a read already under way is dropped when it returns.
    void abortInEveryPhase_data() {
        QTest::addColumn<FrameKind>("kind");
        QTest::addColumn<double>("abortAt");  // seconds after the request; < 0: in the read
        QTest::addColumn<double>("endsAt");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::newRow("light, in the lead")
            << FrameKind::Light << 0.5 << 1.5 << QList<QByteArray>{"!A 100", "@T", ":A"};
        QTest::newRow("light, exposing")
            << FrameKind::Light << 4.0 << 4.0 << QList<QByteArray>{"!A 100", "@T", ":A"};
        QTest::newRow("light, reading")
            << FrameKind::Light << -1.0 << 14.5 << QList<QByteArray>{"!A 100", "@T", ":A", ":J"};
        QTest::newRow("dark, exposing")
            << FrameKind::Dark << 4.0 << 4.0 << QList<QByteArray>{"!A 100", ":C", ":B"};
        QTest::newRow("dark, reading")
            << FrameKind::Dark << -1.0 << 15.0 << QList<QByteArray>{"!A 100", ":C", ":B", ":J"};
    }
    void abortInEveryPhase() {
        QFETCH(FrameKind, kind);
        QFETCH(double, abortAt);
        QFETCH(double, endsAt);
        QFETCH(QList<QByteArray>, commands);
        Rig rig;
        const auto abort = [&] {
            // A second take from a handler nested in this one is refused, and sends nothing.
            const qsizetype sent = rig.sim.received().size();
            QCOMPARE(rig.session.Take(rig.capture, {}).end, Taken::End::Failed);
            QCOMPARE(rig.sim.received().size(), sent);
            rig.session.Abort();
            QCOMPARE(rig.session.phase(), Phase::Idle);
            QVERIFY(rig.session.busy());
        };
        if (abortAt < 0)
            rig.sim.duringImageRead = abort;
        else
            rig.clock.after(std::chrono::milliseconds(qint64(abortAt * 1000)), abort);
        const Taken taken = rig.Take(kind, 10);
        QCOMPARE(taken.end, Taken::End::Aborted);
        QVERIFY(taken.frame.buffer.isEmpty());
        QCOMPARE(rig.sim.received(), commands);
        QCOMPARE(Ms(rig.clock.elapsed()), Ms(endsAt));
        QCOMPARE(Ms(rig.session.freeAt()), Ms(camera::BusySeconds(kind, 10)));
        QCOMPARE(rig.session.busy(), rig.clock.monotonic() < rig.session.freeAt());
        rig.clock.advance(rig.session.freeAt() - rig.clock.monotonic());
        QVERIFY(!rig.session.busy());
    }

    // A failure ends the take with its facts on one line; nothing more is sent after a failed
    // command.
    void failures_data() {
        QTest::addColumn<gpib::SimSettings>("settings");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::newRow("controller off")
            << gpib::SimSettings{.absent = true}
            << QStringLiteral(
                   "The exposure failed: Error writing to device.; ibsta = &H8000 < "
                   "ERR>; iberr = ENOL <No Listener>; ibcnt = 0x0")
            << QList<QByteArray>{};
        QTest::newRow("image times out")
            << gpib::SimSettings{.imageTimesOut = true}
            << QStringLiteral(
                   "The image did not arrive whole (0 of 442368 bytes): Error reading "
                   " . from device during save.; ibsta = ")
            << QList<QByteArray>{"!A 2", ":C", ":B", ":J"};
        QTest::newRow("short image")
            << gpib::SimSettings{.shortImageBytes = 1000}
            << QStringLiteral(
                   "The image did not arrive whole (1000 of 442368 bytes): the "
                   "transfer ended early")
            << QList<QByteArray>{"!A 2", ":C", ":B", ":J"};
    }
    void failures() {
        QFETCH(gpib::SimSettings, settings);
        QFETCH(QString, failure);
        QFETCH(QList<QByteArray>, commands);
        Rig rig(settings);
        const Taken taken = rig.Take(FrameKind::Dark, 0.2);
        QCOMPARE(taken.end, Taken::End::Failed);
        QVERIFY2(taken.failure.startsWith(failure), qPrintable(taken.failure));
        QCOMPARE(rig.sim.received(), commands);
        QVERIFY(!rig.session.running());
    }

    // The quick simulator's waits are a hundredth of the camera's, the busy time with them.
    void quickSimulator() {
        Rig rig({}, 0.01);
        rig.clock.after(10ms, [&] { rig.session.Abort(); });
        QCOMPARE(rig.Take(FrameKind::Light, 10).end, Taken::End::Aborted);
        QCOMPARE(Ms(rig.session.freeAt()), Ms(camera::BusySeconds(FrameKind::Light, 10) / 100));
        rig.clock.advance(rig.session.freeAt() - rig.clock.monotonic());
        QCOMPARE(rig.Take(FrameKind::Dark, 10).end, Taken::End::Frame);
        QCOMPARE(Ms(rig.clock.elapsed()), Ms(0.145 + 0.15));
    }

    // The connection's replies as values, and the first failure where the controller is off.
    void connects() {
        Rig rig;
        QCOMPARE(camera::GainSetting(rig.connection.gainReply), 1);
        QVERIFY(camera::Celsius(rig.connection.temperatureReply).has_value());
        Rig off(gpib::SimSettings{.absent = true});
        QVERIFY(off.connection.failure);
        QCOMPARE(off.connection.failure->prompt, QStringLiteral("Error clearing device."));
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
