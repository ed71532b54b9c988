#include <QRandomGenerator>
#include <QTest>

#include "telescope/MessageAssembler.h"
#include "telescope/PositionMessage.h"

using telescope::BuildPositionMessage;
using telescope::kMessageLength;
using telescope::MessageAssembler;

namespace {
const QByteArray kOrion = BuildPositionMessage("M 42 Orion", "05 35 17.3", "-05 23 28.00");
const QByteArray kVega = BuildPositionMessage("Vega", "18 36 56.3", "+38 47 01.28");

// A step of an arrival pattern: bytes arriving, or (an empty block) the line going quiet.
const QByteArray kQuiet;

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

QList<QByteArray> Bytewise(const QByteArray& bytes) {
    QList<QByteArray> pieces;
    for (char byte : bytes) pieces << QByteArray(1, byte);
    return pieces;
}

// What the link would get from the framer for a pattern: each message taken, as
// "<count>x<bytes>" (count 1 for a quiet take), in order.
QList<QByteArray> Run(MessageAssembler& assembler, const QList<QByteArray>& steps) {
    QList<QByteArray> taken;
    for (const QByteArray& step : steps) {
        if (step.isEmpty()) {
            if (const auto message = assembler.takeAfterQuiet()) taken << "1x" + *message;
        } else if (const auto whole = assembler.append(step)) {
            taken << QByteArray::number(whole->count) + 'x' + whole->newest;
        }
        if (assembler.heldBytes() > 2 * kMessageLength) qFatal("framer holds too much");
    }
    return taken;
}
}  // namespace

class TestMessageAssembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void arrivalPatterns_data() {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<QList<QByteArray>>("taken");

        QTest::newRow("one message")
            << QList<QByteArray>{kOrion} << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("split in two") << QList<QByteArray>{kOrion.first(13), kOrion.sliced(13)}
                                      << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("split in 42 pieces") << Bytewise(kOrion) << QList<QByteArray>{"1x" + kOrion};
        QTest::newRow("two in one read: the newest, of two")
            << QList<QByteArray>{kOrion + kVega} << QList<QByteArray>{"2x" + kVega};
        QByteArray ten;
        for (int i = 1; i <= 10; ++i) ten += Target(i);
        QTest::newRow("ten in one read")
            << QList<QByteArray>{ten} << QList<QByteArray>{"10x" + Target(10)};
        QTest::newRow("two reads joined across the boundary")
            << QList<QByteArray>{kOrion + kVega.first(5), kVega.sliced(5)}
            << QList<QByteArray>{"2x" + kVega};
        QTest::newRow("one then another, read apart")
            << QList<QByteArray>{kOrion, kVega} << QList<QByteArray>{"1x" + kOrion, "1x" + kVega};

        const QByteArray tail = kVega.first(21);
        QTest::newRow("42 + a 21-character tail, then quiet: one long message")
            << QList<QByteArray>{kOrion + tail, kQuiet} << QList<QByteArray>{"1x" + kOrion + tail};
        QTest::newRow("42, then a 21-character tail and quiet: the tail is a short message")
            << QList<QByteArray>{kOrion, tail, kQuiet}
            << QList<QByteArray>{"1x" + kOrion, "1x" + tail};
        QTest::newRow("42 + a 21-character tail whose rest follows")
            << QList<QByteArray>{kOrion + tail, kVega.sliced(21)}
            << QList<QByteArray>{"2x" + kVega};

        QTest::newRow("short message followed by quiet")
            << QList<QByteArray>{"Vega", kQuiet} << QList<QByteArray>{"1xVega"};
        QTest::newRow("quiet with nothing held")
            << QList<QByteArray>{kOrion, kQuiet, kQuiet} << QList<QByteArray>{"1x" + kOrion};
        const QByteArray binary("\0A\r\n\0\xff\x7f", 7);
        QTest::newRow("bytes kept as they came")
            << QList<QByteArray>{binary, kQuiet} << QList<QByteArray>{"1x" + binary};

        // 1000 bytes are no whole number of messages: they wait for quiet and are taken as one
        // (first and last 42 kept), and the message after them stands alone.
        const QByteArray noise = RandomBytes(1000, 7);
        QTest::newRow("random bytes then a message")
            << QList<QByteArray>{noise, kQuiet, kVega}
            << QList<QByteArray>{"1x" + noise.first(42) + noise.last(42), "1x" + kVega};
    }
    void arrivalPatterns() {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, taken);
        MessageAssembler assembler;
        QCOMPARE(Run(assembler, steps), taken);
        QCOMPARE(assembler.pendingBytes(), 0);
    }

    // A long run (over 5 MB, never a whole number of messages) keeps only what a positional
    // read needs, and reads as the whole run would.
    void longRunReadsAsAWhole() {
        constexpr qsizetype kChunk = 1560 * kMessageLength;  // keeps the count off a boundary
        const QByteArray run =
            kOrion.first(30) + RandomBytes(1 + 80 * kChunk, 3) + QByteArray("+01 02 03.45");
        MessageAssembler assembler;
        const QByteArrayView bytes(run);
        QVERIFY(!assembler.append(bytes.first(31)));
        for (qsizetype at = 31; at < run.size() - 12; at += kChunk) {
            QVERIFY(!assembler.append(bytes.sliced(at, kChunk)));
            QVERIFY(assembler.heldBytes() <= 2 * kMessageLength);
        }
        QVERIFY(!assembler.append(bytes.last(12)));
        QCOMPARE(assembler.pendingBytes(), run.size());
        const auto message = assembler.takeAfterQuiet();
        QVERIFY(message);
        const telescope::PositionMessage fields = telescope::ParsePositionMessage(*message);
        const telescope::PositionMessage whole = telescope::ParsePositionMessage(run);
        QCOMPARE(fields.name, whole.name);
        QCOMPARE(fields.ra, whole.ra);
        QCOMPARE(fields.dec, "+01 02 03.45");
        QCOMPARE(fields.dec, whole.dec);
    }

    // However a stream of whole messages is cut into reads, each take is one of the messages
    // as sent (never a mix), nothing waits for quiet, and the last take is the last message.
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
        for (qsizetype at = 0; at < stream.size();) {
            const qsizetype size = std::min<qsizetype>(1 + random.bounded(200), stream.size() - at);
            if (const auto taken = assembler.append(QByteArrayView(stream).sliced(at, size))) {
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

    void resetForgetsThePartialMessage() {
        MessageAssembler assembler;
        QVERIFY(!assembler.append(kOrion.first(20)));
        assembler.reset();
        QVERIFY(!assembler.takeAfterQuiet());
        const auto taken = assembler.append(kVega);
        QVERIFY(taken);
        QCOMPARE(taken->newest, kVega);
    }
};

QTEST_GUILESS_MAIN(TestMessageAssembler)
#include "test_message_assembler.moc"
