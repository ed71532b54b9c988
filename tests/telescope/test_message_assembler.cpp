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

// What the link would get from the framer for a pattern: each time messages ended, as
// "<ms> <count>x<newest bytes>", in order. With `timer`, the caller's timer ends held bytes
// when heldUntil() comes; without it, the framer sees their time is up only when the next
// bytes come (a timer held up behind them). Bytes still held at the end are taken when their
// time comes.
QList<QByteArray> Run(const Arrivals& arrivals, bool timer) {
    MessageAssembler assembler;
    QList<QByteArray> taken;
    const auto took = [&](Time at, qint64 count, const QByteArray& newest) {
        taken << QByteArray::number(std::chrono::duration_cast<milliseconds>(at).count()) + ' ' +
                     QByteArray::number(count) + 'x' + newest;
    };
    const auto timeUp = [&] {
        const auto until = assembler.heldUntil();
        if (const auto message = assembler.takeHeld()) took(*until, 1, *message);
    };
    Time now{0};
    for (const Arrival& arrival : arrivals) {
        now += milliseconds(arrival.afterMs);
        if (timer && assembler.heldUntil() && *assembler.heldUntil() <= now) timeUp();
        if (const auto ended = assembler.append(arrival.bytes, now))
            took(now, ended->count, ended->newest);
        if (assembler.heldBytes() >= kMessageLength) qFatal("framer holds a whole message");
    }
    timeUp();
    return taken;
}

QByteArray Took(int ms, qint64 count, const QByteArray& newest) {
    return QByteArray::number(ms) + ' ' + QByteArray::number(count) + 'x' + newest;
}

QByteArray WithoutLineFeeds(QByteArray bytes) {
    return bytes.replace('\n', ' ');
}
}  // namespace

Q_DECLARE_METATYPE(Arrival)

class TestMessageAssembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrivalPatterns_data() {
        QTest::addColumn<Arrivals>("arrivals");
        QTest::addColumn<QList<QByteArray>>("taken");
        using Taken = QList<QByteArray>;

        QTest::newRow("one message") << Arrivals{{0, kOrion}} << Taken{Took(0, 1, kOrion)};

        // Line ends: the line is the message, whatever its length.
        QTest::newRow("42 and CR LF in one arrival: the message, no second target")
            << Arrivals{{0, kOrion + "\r\n"}} << Taken{Took(0, 1, kOrion)};
        QTest::newRow("42 and LF") << Arrivals{{0, kOrion + "\n"}} << Taken{Took(0, 1, kOrion)};
        QTest::newRow("88 bytes, two with CR LF: the second, of two")
            << Arrivals{{0, kVega + "\r\n" + kOrion + "\r\n"}} << Taken{Took(0, 2, kOrion)};
        QTest::newRow("the line end in an arrival of its own: nothing more")
            << Arrivals{{0, kOrion}, {5, "\r\n"}} << Taken{Took(0, 1, kOrion)};
        QTest::newRow("split between CR and LF: whole")
            << Arrivals{{0, kOrion + "\r"}, {5, "\n"}} << Taken{Took(0, 1, kOrion)};
        QTest::newRow("with CR LF, split 100 ms apart: joined by the line end")
            << Arrivals{{0, kOrion.first(20)}, {100, kOrion.sliced(20) + "\r\n"}}
            << Taken{Took(100, 1, kOrion)};
        QTest::newRow("with CR LF, the second split around the first")
            << Arrivals{{0, kVega + "\r\n" + kOrion.first(21)}, {5, kOrion.sliced(21) + "\r\n"}}
            << Taken{Took(0, 1, kVega), Took(5, 1, kOrion)};
        QTest::newRow("empty lines are no message")
            << Arrivals{{0, "\r\n\n" + kOrion + "\r\n\r\n"}} << Taken{Took(0, 1, kOrion)};
        QTest::newRow("held bytes that the first line would carry past 42 end alone")
            << Arrivals{{0, kVega.first(30)}, {50, kOrion + "\r\n"}} << Taken{Took(50, 2, kOrion)};
        const QByteArray long50 = kOrion.first(30) + "00 J2000" + kOrion.last(12);
        QTest::newRow("a line of 50 bytes: one message")
            << Arrivals{{0, long50 + "\r\n"}} << Taken{Took(0, 1, long50)};
        QTest::newRow("after the last LF, 42 bytes: a whole message")
            << Arrivals{{0, kVega + "\r\n" + kOrion}} << Taken{Took(0, 2, kOrion)};
        QTest::newRow("after the last LF, 50 bytes: one message")
            << Arrivals{{0, kVega + "\n" + long50}} << Taken{Took(0, 2, long50)};
        QTest::newRow("after the last LF, a piece: it waits")
            << Arrivals{{0, kVega + "\n" + kOrion.first(20)}}
            << Taken{Took(0, 1, kVega), Took(250, 1, kOrion.first(20))};

        // Without line ends: a single arrival is one message, unless it is whole messages.
        QTest::newRow("50 bytes in one arrival: one message")
            << Arrivals{{0, long50}} << Taken{Took(0, 1, long50)};
        QTest::newRow("43 bytes, then a good one 50 ms later: no target of the 43rd byte")
            << Arrivals{{0, kVega + "!"}, {50, kOrion}}
            << Taken{Took(0, 1, kVega + "!"), Took(50, 1, kOrion)};
        QTest::newRow("84 bytes in one arrival: the second, of two")
            << Arrivals{{0, kOrion + kVega}} << Taken{Took(0, 2, kVega)};
        QByteArray ten;
        for (int i = 1; i <= 10; ++i) ten += Target(i);
        QTest::newRow("ten in one arrival") << Arrivals{{0, ten}} << Taken{Took(0, 10, Target(10))};
        QTest::newRow("one, then another 50 ms later")
            << Arrivals{{0, kOrion}, {50, kVega}} << Taken{Took(0, 1, kOrion), Took(50, 1, kVega)};

        // Pieces join when they make exactly 42 bytes within 250 ms of the first.
        QTest::newRow("20 then 22 bytes 150 ms apart: one whole message")
            << Arrivals{{0, kOrion.first(20)}, {150, kOrion.sliced(20)}}
            << Taken{Took(150, 1, kOrion)};
        QTest::newRow("split, 249 ms apart: joined")
            << Arrivals{{0, kOrion.first(13)}, {249, kOrion.sliced(13)}}
            << Taken{Took(249, 1, kOrion)};
        QTest::newRow("split, 250 ms apart: two messages")
            << Arrivals{{0, kOrion.first(13)}, {250, kOrion.sliced(13)}}
            << Taken{Took(250, 1, kOrion.first(13)), Took(500, 1, kOrion.sliced(13))};
        QTest::newRow("a byte every 5 ms: joined")
            << Bytewise(kOrion, 5) << Taken{Took(210, 1, kOrion)};
        // The window runs from the first piece: a trickle slower than it is cut where it ends.
        QTest::newRow("a byte every 10 ms: cut at 250 ms")
            << Bytewise(kOrion, 10)
            << Taken{Took(260, 1, kOrion.first(25)), Took(510, 1, kOrion.sliced(25))};
        const QByteArray bad41 = kVega.first(41);
        QTest::newRow("41 bytes, then whole messages every 50 ms: each whole, on arrival")
            << Arrivals{{0, bad41}, {50, Target(1)}, {50, Target(2)}, {50, Target(3)}}
            << Taken{Took(50, 2, Target(1)), Took(100, 1, Target(2)), Took(150, 1, Target(3))};
        QTest::newRow("41 bytes and a good one 5 ms later: the good one, of two")
            << Arrivals{{0, bad41}, {5, kOrion}} << Taken{Took(5, 2, kOrion)};
        QTest::newRow("20 bytes and nothing more: alone after 250 ms")
            << Arrivals{{0, kOrion.first(20)}} << Taken{Took(250, 1, kOrion.first(20))};
        QTest::newRow("short message, in two pieces 15 ms apart")
            << Arrivals{{0, "Ve"}, {15, "ga"}} << Taken{Took(250, 1, "Vega")};
        QTest::newRow("30 and 30 bytes: the first ends, the second waits")
            << Arrivals{{0, kOrion.first(30)}, {100, kVega.first(30)}}
            << Taken{Took(100, 1, kOrion.first(30)), Took(350, 1, kVega.first(30))};
        QTest::newRow("an empty arrival is no arrival")
            << Arrivals{{0, kOrion.first(30)}, {15, {}}, {15, kOrion.sliced(30)}}
            << Taken{Took(30, 1, kOrion)};

        // What the rule cannot tell apart (MessageAssembler.h): a message and the start of
        // the next in one arrival are one message, and the rest of the next a piece.
        QTest::newRow("one and the start of the next, its rest 5 ms later")
            << Arrivals{{0, kOrion + kVega.first(5)}, {5, kVega.sliced(5)}}
            << Taken{Took(0, 1, kOrion + kVega.first(5)), Took(255, 1, kVega.sliced(5))};

        const QByteArray binary("\0A\r\0\xff\x7f\x01", 7);
        QTest::newRow("bytes kept as they came")
            << Arrivals{{0, binary}} << Taken{Took(250, 1, binary)};
        QTest::newRow("bytes kept as they came, in a line")
            << Arrivals{{0, binary + "\r\n"}} << Taken{Took(0, 1, binary)};
        const QByteArray noise = WithoutLineFeeds(RandomBytes(1000, 7));
        QTest::newRow("1000 random bytes without line ends, then a message")
            << Arrivals{{0, noise}, {50, kVega}} << Taken{Took(0, 1, noise), Took(50, 1, kVega)};
        const QByteArray huge = WithoutLineFeeds(RandomBytes(1024 * 1024, 3));
        QTest::newRow("a megabyte without line ends: one message")
            << Arrivals{{0, huge}} << Taken{Took(0, 1, huge)};
        QByteArray lines;
        for (int i = 1; i <= 1000; ++i) lines += Target(i) + "\r\n";
        QTest::newRow("a thousand lines and a long rest: the rest, of 1001")
            << Arrivals{{0, lines + noise}} << Taken{Took(0, 1001, noise)};
    }
    void arrivalPatterns() {
        QFETCH(Arrivals, arrivals);
        QFETCH(QList<QByteArray>, taken);
        QCOMPARE(Run(arrivals, true), taken);
    }

    // The caller's timer may be held up behind the next bytes (both fall due in one round of
    // the event loop): the framer sees that the held bytes' time is up and never joins past it.
    void windowSeenWhenTheNextBytesCome_data() {
        QTest::addColumn<Arrivals>("arrivals");
        QTest::addColumn<QList<QByteArray>>("taken");
        QTest::newRow("41 bytes, then a good one 300 ms later: the good one, of two")
            << Arrivals{{0, kVega.first(41)}, {300, kOrion}}
            << QList<QByteArray>{Took(300, 2, kOrion)};
        QTest::newRow("split, 250 ms apart: two messages")
            << Arrivals{{0, kOrion.first(30)}, {250, kOrion.sliced(30)}}
            << QList<QByteArray>{Took(250, 1, kOrion.first(30)), Took(500, 1, kOrion.sliced(30))};
        QTest::newRow("split, 249 ms apart: joined")
            << Arrivals{{0, kOrion.first(30)}, {249, kOrion.sliced(30)}}
            << QList<QByteArray>{Took(249, 1, kOrion)};
        QTest::newRow("with CR LF, split 250 ms apart: two messages")
            << Arrivals{{0, kOrion.first(30)}, {250, kOrion.sliced(30) + "\r\n"}}
            << QList<QByteArray>{Took(250, 2, kOrion.sliced(30))};
    }
    void windowSeenWhenTheNextBytesCome() {
        QFETCH(Arrivals, arrivals);
        QFETCH(QList<QByteArray>, taken);
        QCOMPARE(Run(arrivals, false), taken);
    }

    // A stream of messages as the network may deliver it when each is written in one go:
    // several whole ones joined in one arrival, or one split in pieces within the window.
    // Each message taken is one of the messages as sent (never a mix), nothing waits for the
    // window, and the last taken is the last sent.
    void wholeOrSplitMessagesAreNeverMixed() {
        QList<QByteArray> sent;
        for (int i = 0; i < 2000; ++i) sent << Target(i);
        QRandomGenerator random(11);
        MessageAssembler assembler;
        qint64 counted = 0;
        QByteArray last;
        Time now{0};
        const auto arrive = [&](QByteArrayView bytes, int afterMs) {
            now += milliseconds(afterMs);
            if (const auto taken = assembler.append(bytes, now)) {
                counted += taken->count;
                QCOMPARE(taken->newest, sent[counted - 1]);
                last = taken->newest;
            }
        };
        for (qsizetype at = 0; at < sent.size();) {
            if (random.bounded(2)) {
                const qsizetype joined =
                    std::min<qsizetype>(1 + random.bounded(5), sent.size() - at);
                arrive(sent.mid(at, joined).join(), random.bounded(1000));
                at += joined;
            } else {
                const QByteArray& message = sent[at++];
                const qsizetype cut1 = 1 + random.bounded(kMessageLength - 1);
                const qsizetype cut2 = cut1 + random.bounded(kMessageLength - cut1);
                arrive(message.first(cut1), random.bounded(1000));
                arrive(message.sliced(cut1, cut2 - cut1), random.bounded(120));
                arrive(message.sliced(cut2), random.bounded(120));
            }
        }
        QCOMPARE(counted, sent.size());
        QCOMPARE(last, sent.last());
        QVERIFY(!assembler.takeHeld());
    }

    // With line ends the network may cut the stream anywhere: however a stream of messages
    // ended by CR LF is cut into arrivals within the window, each message taken is one of
    // the messages as sent, whole.
    void lineEndedStreamCutAnywhereIsNeverMixed() {
        QList<QByteArray> sent;
        QByteArray stream;
        for (int i = 0; i < 2000; ++i) {
            sent << Target(i);
            stream += sent.last() + "\r\n";
        }
        QRandomGenerator random(13);
        MessageAssembler assembler;
        qint64 counted = 0;
        QByteArray last;
        Time now{0};
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype size = std::min<qsizetype>(1 + random.bounded(200), stream.size() - at);
            now += milliseconds(random.bounded(6));  // 44 arrivals stay within the window
            if (const auto taken = assembler.append(QByteArrayView(stream).sliced(at, size), now)) {
                counted += taken->count;
                QCOMPARE(taken->newest, sent[counted - 1]);
                last = taken->newest;
            }
            at += size;
        }
        QCOMPARE(counted, sent.size());
        QCOMPARE(last, sent.last());
        QVERIFY(!assembler.takeHeld());
    }

    // Held bytes wait from the first of them: later pieces do not put off their end.
    void heldBytesWaitFromTheFirstPiece() {
        MessageAssembler assembler;
        QVERIFY(!assembler.heldUntil());
        QVERIFY(!assembler.append(kOrion.first(10), Time{milliseconds(100)}));
        QCOMPARE(assembler.heldUntil(), Time{milliseconds(350)});
        QVERIFY(!assembler.append(kOrion.sliced(10, 10), Time{milliseconds(300)}));
        QCOMPARE(assembler.heldUntil(), Time{milliseconds(350)});
        QCOMPARE(assembler.heldBytes(), 20);
    }

    void resetForgetsTheHeldBytes() {
        MessageAssembler assembler;
        QVERIFY(!assembler.append(kOrion.first(20), Time{0}));
        assembler.reset();
        QVERIFY(!assembler.takeHeld());
        QVERIFY(!assembler.heldUntil());
        const auto taken = assembler.append(kVega, Time{0});
        QVERIFY(taken);
        QCOMPARE(taken->count, 1);
        QCOMPARE(taken->newest, kVega);
    }
};

QTEST_GUILESS_MAIN(TestMessageAssembler)
#include "test_message_assembler.moc"
