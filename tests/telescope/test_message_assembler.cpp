#include <QRandomGenerator>
#include <QTest>
#include <chrono>

#include "telescope/MessageAssembler.h"
#include "telescope/PositionMessage.h"

using telescope::BuildPositionMessage;
using telescope::kMessageLength;
using telescope::MessageAssembler;

namespace {
using std::chrono::milliseconds;
using Time = MessageAssembler::Time;

const QByteArray kOrion = BuildPositionMessage("M 42 Orion", "05 35 17.3", "-05 23 28.00");
const QByteArray kVega = BuildPositionMessage("Vega", "18 36 56.3", "+38 47 01.28");

QByteArray Target(int i) {
    return BuildPositionMessage(QStringLiteral("Target %1").arg(i),
                                QStringLiteral("%1 00 00.0").arg(i),
                                QStringLiteral("+%1 00 00.00").arg(i));
}

QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) byte = char(random.bounded(256));
    return bytes;
}

// One arrival of bytes, so many milliseconds after the one before.
struct Arrival {
    int afterMs = 0;
    QByteArray bytes;
};
using Arrivals = QList<Arrival>;

Arrivals Bytewise(const QByteArray& bytes, int apartMs) {
    Arrivals arrivals;
    for (char byte : bytes) arrivals.append({apartMs, QByteArray(1, byte)});
    return arrivals;
}

// What the link would get from the framer for a pattern: each message ended, as
// "<count>x<newest bytes>", in order. With `timer`, the caller's timer ends a held message once
// the line has been quiet for the gap; without it, the framer sees the gap only when the next
// bytes come (a timer held up behind them), and the quiet at the end.
QList<QByteArray> Run(const Arrivals& arrivals, bool timer) {
    MessageAssembler assembler;
    QList<QByteArray> taken;
    const auto quiet = [&] {
        if (const auto message = assembler.takeAfterQuiet()) taken << "1x" + *message;
    };
    Time now{0}, latest{0};
    for (const Arrival& arrival : arrivals) {
        now += milliseconds(arrival.afterMs);
        if (timer && assembler.heldBytes() > 0 && now - latest >= MessageAssembler::kJoinGap)
            quiet();
        if (const auto whole = assembler.append(arrival.bytes, now))
            taken << QByteArray::number(whole->count) + 'x' + whole->newest;
        if (!arrival.bytes.isEmpty()) latest = now;
        if (assembler.heldBytes() >= kMessageLength) qFatal("framer holds a whole message");
    }
    quiet();
    return taken;
}
}  // namespace

Q_DECLARE_METATYPE(Arrival)

class TestMessageAssembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrivalPatterns_data() {
        QTest::addColumn<Arrivals>("arrivals");
        QTest::addColumn<QList<QByteArray>>("taken");

        QTest::newRow("one message") << Arrivals{{0, kOrion}} << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("split, 5 ms apart: joined")
            << Arrivals{{0, kOrion.first(13)}, {5, kOrion.sliced(13)}}
            << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("split, 19 ms apart: joined")
            << Arrivals{{0, kOrion.first(13)}, {19, kOrion.sliced(13)}}
            << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("split, 20 ms apart: two messages")
            << Arrivals{{0, kOrion.first(13)}, {20, kOrion.sliced(13)}}
            << QList<QByteArray>{"1x" + kOrion.first(13), "1x" + kOrion.sliced(13)};
        QTest::newRow("a byte every 10 ms: joined")
            << Bytewise(kOrion, 10) << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("two in one arrival: the newest, of two")
            << Arrivals{{0, kOrion + kVega}} << QList<QByteArray>{"2x" + kVega};
        QByteArray ten;
        for (int i = 1; i <= 10; ++i) ten += Target(i);
        QTest::newRow("ten in one arrival")
            << Arrivals{{0, ten}} << QList<QByteArray>{"10x" + Target(10)};
        QTest::newRow("one and the start of the next, its rest 5 ms later")
            << Arrivals{{0, kOrion + kVega.first(5)}, {5, kVega.sliced(5)}}
            << QList<QByteArray>{"1x" + kOrion, "1x" + kVega};
        QTest::newRow("one, then another 50 ms later")
            << Arrivals{{0, kOrion}, {50, kVega}} << QList<QByteArray>{"1x" + kOrion, "1x" + kVega};

        // A message of the wrong length costs only itself.
        const QByteArray bad41 = kVega.first(41);
        QTest::newRow("41 bytes, then good ones 50 ms apart")
            << Arrivals{{0, bad41}, {50, Target(1)}, {50, Target(2)}, {50, Target(3)}}
            << QList<QByteArray>{"1x" + bad41, "1x" + Target(1), "1x" + Target(2),
                                 "1x" + Target(3)};
        const QByteArray bad43 = kVega + "!";
        QTest::newRow("43 bytes, then a good one 50 ms later")
            << Arrivals{{0, bad43}, {50, kOrion}}
            << QList<QByteArray>{"1x" + kVega, "1x!", "1x" + kOrion};
        QTest::newRow("short message alone")
            << Arrivals{{0, "Vega"}} << QList<QByteArray>{"1xVega"};
        // Too close to tell apart: the 42nd byte ends the first, the rest ends at the gap.
        QTest::newRow("41 bytes and a good one 5 ms later")
            << Arrivals{{0, bad41}, {5, kOrion}}
            << QList<QByteArray>{"1x" + bad41 + kOrion.first(1), "1x" + kOrion.sliced(1)};
        QTest::newRow("an empty arrival is no arrival")
            << Arrivals{{0, kOrion.first(30)}, {15, {}}, {15, kOrion.sliced(30)}}
            << QList<QByteArray>{"1x" + kOrion.first(30), "1x" + kOrion.sliced(30)};

        const QByteArray binary("\0A\r\n\0\xff\x7f", 7);
        QTest::newRow("bytes kept as they came")
            << Arrivals{{0, binary}} << QList<QByteArray>{"1x" + binary};
        // 1000 bytes: 23 whole messages and 34 bytes, which end at the gap; the message after
        // them stands alone.
        const QByteArray noise = RandomBytes(1000, 7);
        QTest::newRow("random bytes, then a message")
            << Arrivals{{0, noise}, {50, kVega}}
            << QList<QByteArray>{"23x" + noise.sliced(22 * 42, 42), "1x" + noise.last(34),
                                 "1x" + kVega};
    }
    void arrivalPatterns() {
        QFETCH(Arrivals, arrivals);
        QFETCH(QList<QByteArray>, taken);
        QCOMPARE(Run(arrivals, true), taken);
    }

    // The caller's timer may be held up behind the next bytes (both fall due in one round of
    // the event loop): the framer sees the gap itself and never joins across it.
    void gapSeenWhenTheNextBytesCome_data() {
        QTest::addColumn<Arrivals>("arrivals");
        QTest::addColumn<QList<QByteArray>>("taken");
        QTest::newRow("41 bytes, then a good one: the good one, of two")
            << Arrivals{{0, kVega.first(41)}, {50, kOrion}} << QList<QByteArray>{"2x" + kOrion};
        QTest::newRow("split, 25 ms apart: two messages")
            << Arrivals{{0, kOrion.first(30)}, {25, kOrion.sliced(30)}}
            << QList<QByteArray>{"1x" + kOrion.first(30), "1x" + kOrion.sliced(30)};
        QTest::newRow("split, 19 ms apart: joined")
            << Arrivals{{0, kOrion.first(30)}, {19, kOrion.sliced(30)}}
            << QList<QByteArray>{"1x" + kOrion};
    }
    void gapSeenWhenTheNextBytesCome() {
        QFETCH(Arrivals, arrivals);
        QFETCH(QList<QByteArray>, taken);
        QCOMPARE(Run(arrivals, false), taken);
    }

    // However a stream of whole messages is cut into arrivals less than the gap apart, each
    // message taken is one of the messages as sent (never a mix), nothing waits for the gap,
    // and the last taken is the last sent.
    void streamCutAnywhereIsNeverMixed() {
        QList<QByteArray> sent;
        QByteArray stream;
        for (int i = 0; i < 2000; ++i) {
            sent << Target(i);
            stream += sent.last();
        }
        QRandomGenerator random(11);
        MessageAssembler assembler;
        qint64 counted = 0;
        QByteArray last;
        Time now{0};
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype size = std::min<qsizetype>(1 + random.bounded(200), stream.size() - at);
            now += milliseconds(random.bounded(20));
            if (const auto taken = assembler.append(QByteArrayView(stream).sliced(at, size), now)) {
                counted += taken->count;
                QCOMPARE(taken->newest, sent[counted - 1]);
                last = taken->newest;
            }
            at += size;
        }
        QCOMPARE(counted, sent.size());
        QCOMPARE(last, sent.last());
        QVERIFY(!assembler.takeAfterQuiet());
    }

    void resetForgetsTheUnfinishedMessage() {
        MessageAssembler assembler;
        QVERIFY(!assembler.append(kOrion.first(20), Time{0}));
        assembler.reset();
        QVERIFY(!assembler.takeAfterQuiet());
        const auto taken = assembler.append(kVega, Time{0});
        QVERIFY(taken);
        QCOMPARE(taken->count, 1);
        QCOMPARE(taken->newest, kVega);
    }
};

QTEST_GUILESS_MAIN(TestMessageAssembler)
#include "test_message_assembler.moc"
