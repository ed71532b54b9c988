#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "core/Wait.h"

using namespace core;

class TestWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void waitsAtLeastItsLengthAndHandlesEvents() {
        Waiter waiter;
        bool handled = false;
        QTimer::singleShot(50, [&] { handled = true; });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(waiter.WaitSeconds(0.3), WaitEnd::Elapsed);
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(handled);
    }

    void stopConditionSetByNestedHandlerEndsWait() {
        Waiter waiter;
        bool interrupted = false;
        QTimer::singleShot(50, [&] { interrupted = true; });
        const auto end = waiter.WaitUntil([] { return 30.0; }, [&] { return interrupted; });
        QCOMPARE(end, WaitEnd::Interrupted);
    }

    void lengthIsReadAgainAtEveryCheck() {
        Waiter waiter;
        double length = 30.0;
        QTimer::singleShot(50, [&] { length = 0.1; });
        QCOMPARE(waiter.WaitUntil([&] { return length; }, {}), WaitEnd::Elapsed);
    }

    void abortEndsRunningAndLaterWaits() {
        Waiter waiter;
        QTimer::singleShot(50, [&] { waiter.AbortAll(); });
        QCOMPARE(waiter.WaitSeconds(30), WaitEnd::Aborted);
        QCOMPARE(waiter.WaitSeconds(30), WaitEnd::Aborted);
    }

    void nestedWaitsUnwindInOrder() {
        Waiter waiter;
        WaitEnd inner = WaitEnd::Elapsed;
        QTimer::singleShot(10, [&] {
            QTimer::singleShot(50, [&] { waiter.AbortAll(); });
            inner = waiter.WaitSeconds(30);
        });
        QCOMPARE(waiter.WaitSeconds(30), WaitEnd::Aborted);
        QCOMPARE(inner, WaitEnd::Aborted);
    }
};

QTEST_GUILESS_MAIN(TestWait)
#include "test_wait.moc"
