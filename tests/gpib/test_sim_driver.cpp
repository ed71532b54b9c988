#include <QTest>
#include <algorithm>

#include "VirtualClock.h"
#include "gpib/SimDriver.h"

using namespace gpib;

namespace {

constexpr long kImageBuffer = 446440;

// The controller's own 10 s time-out: its waits run on virtual time.
SimSettings Quick() {
    return {};
}

void Write(SimDriver& driver, const QByteArray& command) {
    const Result result = driver.ibwrt(SimDriver::kDescriptor, command.constData(), command.size());
    QCOMPARE(result.ibsta, int(CMPL));
    QCOMPARE(result.ibcnt, long(command.size()));
}

struct Read {
    Result result;
    QByteArray buffer;
};

Read ReadInto(SimDriver& driver, long count) {
    Read read{{}, QByteArray(qsizetype(count), ' ')};
    read.result = driver.ibrd(SimDriver::kDescriptor, read.buffer.data(), count);
    return read;
}

QByteArray Reply(SimDriver& driver) {
    const Read read = ReadInto(driver, 80);
    return read.buffer.left(qsizetype(read.result.ibcnt));
}

double Mean(const QByteArray& image) {
    double sum = 0;
    for (int i = 0; i < SimImage::kBytes; i += 2)
        sum += quint8(image[i]) | (quint8(image[i + 1]) << 8);
    return sum / (SimImage::kBytes / 2);
}

bool AllBlank(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' '; });
}

}  // namespace

class TestSimDriver : public QObject {
    Q_OBJECT
    VirtualClock m_clock;

private Q_SLOTS:
    void exposureTime_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<double>("tenths");
        QTest::newRow("start-up") << QByteArray("!A10") << 10.0;
        QTest::newRow("blank before the number") << QByteArray("!A 300") << 300.0;
        QTest::newRow("fraction") << QByteArray("!A 2.5") << 2.5;
        QTest::newRow("not a number keeps the time") << QByteArray("!Ax") << 10.0;
        QTest::newRow("negative keeps the time") << QByteArray("!A-5") << 10.0;
    }
    void exposureTime() {
        QFETCH(QByteArray, command);
        QFETCH(double, tenths);
        SimDriver driver(Quick(), m_clock);
        Write(driver, command);
        QCOMPARE(driver.exposureTenths(), tenths);
    }

    // The image follows the last exposure command and its time.
    void imageOfTheHeldFrame_data() {
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        const double bias = SimImage::kBiasLevel;
        QTest::newRow("bias") << QList<QByteArray>{"!A 3000", ":C"} << int(FrameKind::Bias)
                              << bias - 2 << bias + 2;
        QTest::newRow("dark") << QList<QByteArray>{"!A 3000", ":C", ":B"} << int(FrameKind::Dark)
                              << bias + 250 << bias + 350;
        QTest::newRow("light") << QList<QByteArray>{"!A 3000", ":A"} << int(FrameKind::Light)
                               << bias + 300 + 300 * SimImage::kSkyPerSecond << 32768.0;
        QTest::newRow("focus") << QList<QByteArray>{"!A10", ":D"} << int(FrameKind::Light)
                               << bias + 1 << bias + 100;
    }
    void imageOfTheHeldFrame() {
        QFETCH(QList<QByteArray>, commands);
        QFETCH(int, kind);
        QFETCH(double, low);
        QFETCH(double, high);
        SimDriver driver(Quick(), m_clock);
        for (const QByteArray& command : commands) Write(driver, command);
        QCOMPARE(int(driver.frameKind()), kind);
        Write(driver, ":J");
        const Read read = ReadInto(driver, kImageBuffer);
        const double mean = Mean(read.buffer);
        QVERIFY2(mean > low && mean < high, qPrintable(QString::number(mean)));
    }

    void imageEndsAtEoi() {
        SimDriver driver(Quick(), m_clock);
        Write(driver, ":A");
        Write(driver, ":J");
        const Read read = ReadInto(driver, kImageBuffer);
        QCOMPARE(read.result.ibsta, int(CMPL | END));
        QCOMPARE(read.result.ibcnt, long(SimImage::kBytes));
        QVERIFY(AllBlank(read.buffer.mid(SimImage::kBytes)));
        QVERIFY(!AllBlank(read.buffer.left(SimImage::kBytes)));
        QCOMPARE(driver.queuedReplies(), 0);
    }

    void imageReadInPieces() {
        SimDriver driver(Quick(), m_clock);
        Write(driver, ":J");
        const Read head = ReadInto(driver, 80);
        QCOMPARE(head.result.ibsta, int(CMPL));  // no END: more is coming
        QCOMPARE(head.result.ibcnt, 80L);
        const Read rest = ReadInto(driver, kImageBuffer);
        QCOMPARE(rest.result.ibsta, int(CMPL | END));
        QCOMPARE(rest.result.ibcnt, long(SimImage::kBytes - 80));
    }

    void imageFaults_data() {
        QTest::addColumn<long>("shortBytes");
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<int>("ibsta");
        QTest::addColumn<long>("ibcnt");
        QTest::newRow("short image ends at EOI") << 1000L << false << int(CMPL | END) << 1000L;
        QTest::newRow("image never comes") << -1L << true << int(ERR | TIMO) << 0L;
        QTest::newRow("image stops midway") << 1000L << true << int(ERR | TIMO) << 1000L;
    }
    void imageFaults() {
        QFETCH(long, shortBytes);
        QFETCH(bool, timesOut);
        QFETCH(int, ibsta);
        QFETCH(long, ibcnt);
        SimSettings settings = Quick();
        settings.shortImageBytes = shortBytes;
        settings.imageTimesOut = timesOut;
        SimDriver driver(settings, m_clock);
        Write(driver, ":A");
        Write(driver, ":J");
        const Read read = ReadInto(driver, kImageBuffer);
        QCOMPARE(read.result.ibsta, ibsta);
        QCOMPARE(read.result.ibcnt, ibcnt);
        QCOMPARE(read.result.iberr, timesOut ? int(EABO) : 0);
        QVERIFY(AllBlank(read.buffer.mid(qsizetype(ibcnt))));
    }

    void repliesInOrder() {
        SimSettings settings = Quick();
        settings.gainReply = 1;
        settings.temperature = -40.0;
        SimDriver driver(settings, m_clock);
        Write(driver, "@T");
        Write(driver, "@B");
        const double temperature = Reply(driver).toDouble();
        QVERIFY(temperature >= -40.25 && temperature <= -39.75);
        QCOMPARE(Reply(driver), QByteArray("1"));
        QCOMPARE(driver.received(), (QList<QByteArray>{"@T", "@B"}));
        driver.clearReceived();
        QVERIFY(driver.received().isEmpty());
    }

    // A long night's commands do not pile up: the record keeps the latest ones.
    void recordKeepsTheLatestCommands() {
        SimDriver driver(Quick(), m_clock);
        for (qsizetype i = 0; i < SimDriver::kReceivedKept + 10; ++i)
            Write(driver, "!A" + QByteArray::number(i));
        const QList<QByteArray> kept = driver.received();
        QCOMPARE(kept.size(), SimDriver::kReceivedKept);
        QCOMPARE(kept.first(), QByteArray("!A10"));
        QCOMPARE(kept.last(), "!A" + QByteArray::number(SimDriver::kReceivedKept + 9));
    }

    void gainReplyDefault() {
        SimDriver driver(Quick(), m_clock);
        Write(driver, "@B");
        const Read read = ReadInto(driver, 80);
        QCOMPARE(read.result.ibsta, int(CMPL | END));
        QCOMPARE(read.result.ibcnt, 1L);
        QCOMPARE(read.buffer, QByteArray("0") + QByteArray(79, ' '));
    }

    void temperatureVariesALittle() {
        SimDriver driver(Quick(), m_clock);
        QSet<QByteArray> replies;
        for (int i = 0; i < 40; ++i) {
            Write(driver, "@T");
            const QByteArray reply = Reply(driver);
            QVERIFY2(std::abs(reply.toDouble() + 45.3) < 0.25, reply.constData());
            replies.insert(reply);
        }
        QVERIFY(replies.size() > 1);
    }

    void readWithNothingQueuedTimesOut() {
        SimDriver driver(Quick(), m_clock);
        const Read read = ReadInto(driver, 80);
        QCOMPARE(read.result.ibsta, int(ERR | TIMO));
        QCOMPARE(read.result.iberr, int(EABO));
        QCOMPARE(read.result.ibcnt, 0L);
        QVERIFY(AllBlank(read.buffer));
    }

    void clearEmptiesTheQueue() {
        SimDriver driver(Quick(), m_clock);
        Write(driver, "@T");
        QCOMPARE(driver.ibclr(SimDriver::kDescriptor).ibsta, int(CMPL));
        QCOMPARE(ReadInto(driver, 80).result.ibsta, int(ERR | TIMO));
    }

    void replyDelay() {
        SimSettings settings = Quick();
        settings.replyDelaySeconds = 0.01;
        SimDriver driver(settings, m_clock);
        Write(driver, "@B");
        QCOMPARE(Reply(driver), QByteArray("0"));

        // A reply slower than the timeout is missed and stays waiting.
        driver.settings().replyDelaySeconds = settings.timeoutSeconds;
        Write(driver, "@B");
        QCOMPARE(ReadInto(driver, 80).result.ibsta, int(ERR | TIMO));
        QCOMPARE(driver.queuedReplies(), 1);
    }

    void waitReturnsComplete() {
        SimDriver driver(Quick(), m_clock);
        const Result result = driver.ibwait(SimDriver::kDescriptor, CMPL);
        QCOMPARE(result.ibsta, int(CMPL));
    }

    void absentController() {
        SimSettings settings = Quick();
        settings.absent = true;
        SimDriver driver(settings, m_clock);
        int ud = 0;
        QCOMPARE(driver.ibdev(0, 1, 0, T10s, 1, 0, ud).ibsta, int(CMPL));
        QVERIFY(ud > 0);

        for (const Result& result : {driver.ibclr(ud), driver.ibwrt(ud, "@T", 2)}) {
            QCOMPARE(result.ibsta, int(ERR));
            QCOMPARE(result.iberr, int(ENOL));
        }
        char buffer[80];
        std::fill(std::begin(buffer), std::end(buffer), ' ');
        const VirtualClock::Duration start = m_clock.elapsed();
        for (const Result& result : {driver.ibrd(ud, buffer, 80), driver.ibwait(ud, CMPL)}) {
            QCOMPARE(result.ibsta, int(ERR | TIMO));
            QCOMPARE(result.iberr, int(EABO));
            QCOMPARE(result.ibcnt, 0L);
        }
        QVERIFY(driver.received().isEmpty());
        // Each waited out the time-out on the program's clock.
        QCOMPARE(m_clock.elapsed() - start, VirtualClock::Duration(std::chrono::seconds(20)));
    }
};

QTEST_GUILESS_MAIN(TestSimDriver)
#include "test_sim_driver.moc"
