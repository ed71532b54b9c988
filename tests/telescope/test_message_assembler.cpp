#include <QSignalSpy>
#include <QTest>

#include "telescope/MessageAssembler.h"

using telescope::MessageAssembler;

namespace {
QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(i * 7 + 3);
    return bytes;
}
}  // namespace

class TestMessageAssembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitWithinTheGapIsOneMessage() {
        // A gap far longer than the pause, so a busy machine cannot part the pieces.
        MessageAssembler assembler(nullptr, std::chrono::milliseconds(1000));
        QSignalSpy messages(&assembler, &MessageAssembler::messageReady);
        assembler.append("M 42 Orion    ");
        QTest::qWait(20);
        assembler.append("      05 35 17.3-05 23 28.00");
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toByteArray(), "M 42 Orion          05 35 17.3-05 23 28.00");
        QTest::qWait(1200);
        QCOMPARE(messages.size(), 1);
    }

    void burstsApartAreSeparateMessages() {
        MessageAssembler assembler;
        QSignalSpy messages(&assembler, &MessageAssembler::messageReady);
        assembler.append("first");
        QTest::qWait(300);
        assembler.append("second");
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(messages[0][0].toByteArray(), "first");
        QCOMPARE(messages[1][0].toByteArray(), "second");
    }

    void bytesAreKeptAsTheyCame() {
        MessageAssembler assembler;
        QSignalSpy messages(&assembler, &MessageAssembler::messageReady);
        const QByteArray binary("\0A\r\n\0\xff\x7f", 7);
        assembler.append(binary);
        assembler.append(QByteArray());
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toByteArray(), binary);
    }

    // The caller of append() (the socket's read handler) must never be re-entered.
    void neverDeliversFromInsideAppend() {
        MessageAssembler assembler(nullptr, MessageAssembler::kGap, 16);
        QSignalSpy messages(&assembler, &MessageAssembler::messageReady);
        assembler.append(Pattern(100));
        QCOMPARE(messages.size(), 0);
        QTRY_COMPARE(messages.size(), 1);
    }

    void enormousBurstIsCappedAndTheRestDropped() {
        // The burst's pieces come 20 ms apart; a long gap keeps them one burst on a busy machine.
        MessageAssembler assembler(nullptr, std::chrono::milliseconds(1000),
                                   MessageAssembler::kMaxMessageBytes);
        QSignalSpy messages(&assembler, &MessageAssembler::messageReady);
        const QByteArray block = Pattern(1024);
        for (int i = 0; i < 4096; ++i) {
            assembler.append(block);
            QVERIFY(assembler.heldBytes() <= MessageAssembler::kMaxMessageBytes);
        }
        QTRY_COMPARE(messages.size(), 1);
        const QByteArray message = messages[0][0].toByteArray();
        QCOMPARE(message.size(), MessageAssembler::kMaxMessageBytes);
        QCOMPARE(message, block.repeated(4));
        QCOMPARE(assembler.heldBytes(), 0);

        // The burst goes on without a gap: all of it is dropped.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(20);
            assembler.append(block);
            QCOMPARE(assembler.heldBytes(), 0);
        }
        QTest::qWait(1300);
        QCOMPARE(messages.size(), 1);

        // After the gap the next burst is a message again.
        assembler.append("Vega");
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(messages[1][0].toByteArray(), "Vega");
    }

    void resetForgetsThePartialMessage() {
        MessageAssembler assembler;
        QSignalSpy messages(&assembler, &MessageAssembler::messageReady);
        assembler.append("half a mess");
        assembler.reset();
        QTest::qWait(300);
        QCOMPARE(messages.size(), 0);
        assembler.append("next");
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toByteArray(), "next");
    }
};

QTEST_GUILESS_MAIN(TestMessageAssembler)
#include "test_message_assembler.moc"
