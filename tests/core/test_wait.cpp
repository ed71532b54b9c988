#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <limits>

#include "VirtualClock.h"
#include "core/Timer.h"
#include "core/Wait.h"

using namespace core;
using namespace std::chrono_literals;

class TestWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // On the real clock: the one proof that a wait sleeps in the event loop for its length.
    void realClock_waitsItsLengthAndHandlesEvents() {
        Lifetime lifetime;
        Waiter waiter(SystemClock(), lifetime);
        bool handled = false;
        QTimer::singleShot(50, [&] { handled = true; });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(waiter.WaitSeconds(0.3), WaitEnd::Elapsed);
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(handled);
    }

    void endsJustPastItsLength() {
        VirtualClock clock;
        Lifetime lifetime;
        Waiter waiter(clock, lifetime);
        QCOMPARE(waiter.WaitSeconds(33), WaitEnd::Elapsed);
        QVERIFY(clock.elapsed() > 33s);
        QVERIFY(clock.elapsed() < 33s + 1ms);
    }

    void stopConditionSetByNestedHandlerEndsWait() {
        VirtualClock clock;
        Lifetime lifetime;
        Waiter waiter(clock, lifetime);
        bool interrupted = false;
        clock.after(1800ms, [&] { interrupted = true; });
        QCOMPARE(waiter.WaitUntil([] { return 30.0; }, [&] { return interrupted; }),
                 WaitEnd::Interrupted);
        // Noticed at the handler's own moment, not at the next 100 ms check.
        QCOMPARE(clock.elapsed(), Clock::Duration(1800ms));
    }

    void lengthIsReadAgainAtEveryCheck() {
        VirtualClock clock;
        Lifetime lifetime;
        Waiter waiter(clock, lifetime);
        double length = 30.0;
        clock.after(1700ms, [&] { length = 0.2; });
        QCOMPARE(waiter.WaitUntil([&] { return length; }, {}), WaitEnd::Elapsed);
        QCOMPARE(clock.elapsed(), Clock::Duration(1700ms));
    }

    void closingEndsRunningAndLaterWaits() {
        VirtualClock clock;
        Lifetime lifetime;
        Waiter waiter(clock, lifetime);
        WaitEnd inner = WaitEnd::Elapsed;
        clock.after(10ms, [&] {
            clock.after(50ms, [&] { lifetime.BeginClosing(); });
            inner = waiter.WaitSeconds(30);
        });
        QCOMPARE(waiter.WaitSeconds(30), WaitEnd::Aborted);
        QCOMPARE(inner, WaitEnd::Aborted);
        QCOMPARE(clock.elapsed(), Clock::Duration(60ms));
        QCOMPARE(waiter.WaitSeconds(30), WaitEnd::Aborted);
        QCOMPARE(clock.elapsed(), Clock::Duration(60ms));
    }

    // Between events the thread sleeps: a wait wakes once for each event it handles (here the
    // ticks of a 500 ms timer) and once at its end, never on a schedule of its own.
    void sleepsUntilItsEndOrAnEvent_data() {
        QTest::addColumn<bool>("ticking");
        QTest::addColumn<int>("wakes");
        QTest::newRow("nothing to handle") << false << 1;
        QTest::newRow("a 500 ms tick") << true << 66 + 1;
    }
    void sleepsUntilItsEndOrAnEvent() {
        QFETCH(bool, ticking);
        QFETCH(int, wakes);
        struct WakeCounter : VirtualClock {
            int wakes = 0;
            void WaitForEvents(Duration deadline) override {
                ++wakes;
                VirtualClock::WaitForEvents(deadline);
            }
        } clock;
        Timer tick(clock, 500ms, false);
        if (ticking) tick.start();
        Lifetime lifetime;
        Waiter waiter(clock, lifetime);
        QCOMPARE(waiter.WaitSeconds(33), WaitEnd::Elapsed);
        QCOMPARE(clock.wakes, wakes);
    }

    // Lengths no clock can hold are taken safely: nothing overflows, the wait still ends by
    // its stop condition, and a NaN or negative length ends at once.
    void lengthsOutsideTheClock_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("endsByTime");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false;
        QTest::newRow("1e300") << 1e300 << false;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << true;
        QTest::newRow("negative") << -5.0 << true;
    }
    void lengthsOutsideTheClock() {
        QFETCH(double, seconds);
        QFETCH(bool, endsByTime);
        VirtualClock clock;
        Lifetime lifetime;
        Waiter waiter(clock, lifetime);
        bool stop = false;
        clock.after(2s, [&] { stop = true; });
        QCOMPARE(waiter.WaitUntil([&] { return seconds; }, [&] { return stop; }),
                 endsByTime ? WaitEnd::Elapsed : WaitEnd::Interrupted);
    }
};

QTEST_GUILESS_MAIN(TestWait)
#include "test_wait.moc"
