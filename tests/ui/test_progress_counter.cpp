/*
 * Checks ui::ProgressCounter on its own: Load sets the total, each OnTick gives the seconds left
 * and whether this tick finishes, and ExposureTimeText and RemainingText put those numbers into
 * the operator's words. Any time below two seconds is counted as one, and a second Load starts the
 * count again.
 */
#include <QTest>

#include "ui/ProgressCounter.h"

using ui::ProgressCounter;

class TestProgressCounter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoSecondsFinishesOnFirstTick() {
        ProgressCounter c;
        c.Load(2);
        QCOMPARE(c.ExposureTimeText(), QStringLiteral("Exposure Time:  2 seconds "));
        const auto tick = c.OnTick();
        QCOMPARE(tick.remaining, 1);
        QVERIFY(tick.finishing);
        QCOMPARE(ProgressCounter::RemainingText(tick.remaining),
                 QStringLiteral("Time Remaining:  1 seconds "));
    }

    void countsDownOncePerTick_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("30 s") << 30;
        QTest::newRow("past the 16-bit range") << 100000;
    }
    void countsDownOncePerTick() {
        QFETCH(int, seconds);
        ProgressCounter c;
        c.Load(seconds);
        // For 30 s the loop sees 29 down to 2, none of them finishing; the 29th tick then gives 1
        // and finishing.
        for (int expected = seconds - 1; expected > 1; --expected) {
            const auto tick = c.OnTick();
            QCOMPARE(tick.remaining, expected);
            QVERIFY(!tick.finishing);
        }
        const auto last = c.OnTick();
        QCOMPARE(last.remaining, 1);
        QVERIFY(last.finishing);
    }

    void shortOrMissingTimeCountsOneSecond_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("zero") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("negative") << -5;
    }
    void shortOrMissingTimeCountsOneSecond() {
        QFETCH(int, seconds);
        ProgressCounter c;
        c.Load(seconds);
        // Zero, one and negative times all become a total of 1, so the first tick already
        // finishes.
        QCOMPARE(c.total(), 1);
        QVERIFY(c.OnTick().finishing);
    }

    void reloadRestartsTheCount() {
        ProgressCounter c;
        c.Load(10);
        c.OnTick();
        c.OnTick();
        c.Load(5);
        // Two ticks into 10 s, loading 5 starts the count afresh: the next tick gives 4, not 7.
        QCOMPARE(c.OnTick().remaining, 4);
    }
};

QTEST_GUILESS_MAIN(TestProgressCounter)
#include "test_progress_counter.moc"
