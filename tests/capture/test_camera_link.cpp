#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "CountingDriver.h"
#include "VirtualClock.h"
#include "capture/CameraLink.h"
#include "gpib/BusLock.h"
#include "gpib/Factory.h"

using capture::LinkFailure;
using Step = capture::LinkFailure::Step;

namespace {

const QString kSetting = QStringLiteral("gpib:0:1");

// Whether another program could take the camera's bus now.
bool BusFree(const QString& lockDirectory) {
    gpib::BusLock probe(kSetting, lockDirectory);
    return !probe.Take(QStringLiteral("probe"));
}

// What became of the backend's driver.
struct DriverFate {
    int alive = 0;
    bool busFreeWhenGone = false;  // another program could have taken the bus by then
};

// Passes every call on; when it goes, notes whether the bus lock was still held.
class WatchedDriver final : public CountingDriver {
public:
    WatchedDriver(std::unique_ptr<gpib::Driver> inner, DriverFate& fate, QString lockDirectory)
        : CountingDriver(std::move(inner)),
          m_fate(fate),
          m_lockDirectory(std::move(lockDirectory)) {
        ++m_fate.alive;
    }
    ~WatchedDriver() override {
        m_fate.busFreeWhenGone = BusFree(m_lockDirectory);
        --m_fate.alive;
    }

private:
    DriverFate& m_fate;
    QString m_lockDirectory;
};

// A link on shared hardware (so the lock is taken) whose backend is the quick simulator, or a
// switched-off one, behind a watched driver.
struct Rig {
    capture::LinkSettings Settings(const QString& sim, const QString& problem = {}) {
        return {.setting = kSetting,
                .program = QStringLiteral("test_camera_link"),
                .lockDirectory = locks.path(),
                .makeBackend =
                    [this, sim, problem](const QString&) {
                        ++backendsMade;
                        driversLeftAtMake = std::max(driversLeftAtMake, fate.alive);
                        gpib::Backend backend = gpib::MakeBackend(sim);
                        backend.driver = std::make_unique<WatchedDriver>(std::move(backend.driver),
                                                                         fate, locks.path());
                        backend.problem = problem;
                        return backend;
                    },
                .wrapDriver = {},
                .turnLoop = {}};
    }

    QTemporaryDir locks;
    VirtualClock clock;
    capture::CameraLink link{clock};
    DriverFate fate;
    int backendsMade = 0;
    int driversLeftAtMake = 0;  // the most drivers of earlier connections alive at a new one
};

}  // namespace

Q_DECLARE_METATYPE(Step)

class TestCameraLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A connection that fails at any step holds nothing afterwards: the front end words the
    // failure and another program may take the camera at once.
    void failedConnectHoldsNothing_data() {
        QTest::addColumn<bool>("heldByAnother");
        QTest::addColumn<QString>("sim");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("words");
        QTest::newRow("bus held by another program")
            << true << "sim:quick" << QString() << Step::Lock << "(tessaly)";
        QTest::newRow("backend not ready") << false << "sim:quick"
                                           << "The adapter is gone.\nReason: none" << Step::Backend
                                           << "The adapter is gone. Reason: none";
        QTest::newRow("camera does not answer")
            << false << "sim:absent" << QString() << Step::Camera << "ibsta";
    }
    void failedConnectHoldsNothing() {
        QFETCH(bool, heldByAnother);
        QFETCH(QString, sim);
        QFETCH(QString, problem);
        QFETCH(Step, step);
        QFETCH(QString, words);
        Rig rig;
        std::optional<gpib::BusLock> other;
        if (heldByAnother) {
            other.emplace(kSetting, rig.locks.path());
            QVERIFY(!other->Take(QStringLiteral("tessaly")));
        }

        const capture::Linked linked = rig.link.Connect(rig.Settings(sim, problem));

        QVERIFY(linked.failure);
        QCOMPARE(linked.failure->step, step);
        QVERIFY2(linked.failure->message.contains(words), qPrintable(linked.failure->message));
        QVERIFY(!linked.failure->message.contains(u'\n'));
        QVERIFY(!rig.link.connected());
        // The adapter is not reached while the bus is another program's.
        QCOMPARE(rig.backendsMade, heldByAnother ? 0 : 1);
        QCOMPARE(rig.fate.alive, 0);
        other.reset();
        QVERIFY(BusFree(rig.locks.path()));
    }

    // The lock is held from the connection to its release, and let go of only after the
    // driver: no other program reaches the bus while a call of ours could still be under way.
    // Connecting again while connected lets go of the first connection before the second
    // reaches the bus: two drivers never speak to one adapter.
    void holdsTheBusUntilReleased() {
        Rig rig;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const capture::Linked linked = rig.link.Connect(rig.Settings("sim:quick"));
            QVERIFY2(!linked.failure, qPrintable(linked.failure ? linked.failure->message : ""));
            QVERIFY(rig.link.connected());
            QCOMPARE(rig.fate.alive, 1);
            QVERIFY(!BusFree(rig.locks.path()));
        }
        QCOMPARE(rig.driversLeftAtMake, 0);
        QVERIFY(!rig.fate.busFreeWhenGone);

        rig.link.Release();

        QVERIFY(!rig.link.connected());
        QCOMPARE(rig.fate.alive, 0);
        QVERIFY(!rig.fate.busFreeWhenGone);
        QVERIFY(BusFree(rig.locks.path()));
    }
};

QTEST_GUILESS_MAIN(TestCameraLink)
#include "test_camera_link.moc"
