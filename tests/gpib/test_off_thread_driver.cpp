// The bus call off the window thread: each call runs on the bus thread and returns in order,
// while the calling thread handles nothing but its redraw.

#include <QAbstractEventDispatcher>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "AdapterRig.h"
#include "gpib/OffThreadDriver.h"

using gpib::OffThreadDriver;
using gpib::Result;

namespace {

// A read that lasts until the calling thread has drawn its windows `rounds` times; every other
// call returns at once. Each call notes the thread it ran on.
class SlowReadDriver : public gpib::Driver {
public:
    Result ibdev(int, int pad, int, int, int, int, int& ud) override {
        Note();
        ud = pad + 100;
        return {gpib::CMPL, 0, 0};
    }
    Result ibclr(int) override { return Note(), Result{gpib::CMPL, 0, 0}; }
    Result ibwrt(int, const char* data, long count) override {
        Note();
        written = QByteArray(data, int(count));
        return {gpib::CMPL, 0, count};
    }
    Result ibrd(int, char* buffer, long count) override {
        Note();
        drawn.acquire(rounds);
        std::fill(buffer, buffer + count, 'R');
        return {gpib::CMPL | gpib::END, 0, count};
    }
    Result ibwait(int, int) override { return Note(), Result{gpib::CMPL, 0, 0}; }

    void Note() { threads.append(QThread::currentThread()); }

    int rounds = 0;
    QSemaphore drawn;
    QByteArray written;
    QList<QThread*> threads;
};

}  // namespace

class TestOffThreadDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callsRunOnTheBusThreadInOrder();
    void nothingButTheRedrawRunsDuringACall();
    void aCallFromTheRedrawIsRefused();
    void theAdapterLinkMovesToTheBusThread();
};

void TestOffThreadDriver::callsRunOnTheBusThreadInOrder() {
    auto owned = std::make_unique<SlowReadDriver>();
    SlowReadDriver& inner = *owned;
    OffThreadDriver driver(std::move(owned), [&](bool) { inner.drawn.release(); });

    int ud = 0;
    QCOMPARE(driver.ibdev(0, 1, 0, gpib::T10s, 1, 0, ud).ibsta, int(gpib::CMPL));
    QCOMPARE(ud, 101);
    QCOMPARE(driver.ibwrt(ud, ":J", 2).ibcnt, 2L);
    QCOMPARE(inner.written, QByteArray(":J"));
    QByteArray buffer(8, ' ');
    const Result read = driver.ibrd(ud, buffer.data(), buffer.size());
    QCOMPARE(read.ibsta, int(gpib::CMPL | gpib::END));
    QCOMPARE(buffer, QByteArray(8, 'R'));
    QCOMPARE(driver.ibwait(ud, gpib::CMPL).ibsta, int(gpib::CMPL));

    QCOMPARE(inner.threads.size(), 4);
    for (QThread* thread : inner.threads) {
        QCOMPARE(thread, &driver.busThread());
        QVERIFY(thread != QThread::currentThread());
    }
}

// Timers, posted work, socket data and the redraw's own count: only the redraw runs while the
// read waits; the rest runs once it has returned.
void TestOffThreadDriver::nothingButTheRedrawRunsDuringACall() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    QVERIFY(client.waitForConnected(5000));

    QStringList happened;
    auto owned = std::make_unique<SlowReadDriver>();
    SlowReadDriver& inner = *owned;
    inner.rounds = 5;
    OffThreadDriver driver(std::move(owned), [&](bool fresh) {
        happened << (fresh ? QStringLiteral("first redraw") : QStringLiteral("redraw"));
        // Something for each kind of work to do, should it run before the read returns.
        if (fresh) {
            QTimer::singleShot(0, [&] { happened << QStringLiteral("timer"); });
            QMetaObject::invokeMethod(
                &server, [&] { happened << QStringLiteral("posted"); }, Qt::QueuedConnection);
            peer->write("news");
            peer->flush();
        }
        inner.drawn.release();
    });
    connect(&client, &QTcpSocket::readyRead, this, [&] { happened << QStringLiteral("socket"); });

    char buffer[4];
    driver.ibrd(1, buffer, sizeof buffer);
    happened << QStringLiteral("read returned");
    // A loaded machine may fit one more redraw in before the read is seen to have returned.
    const qsizetype returned = happened.indexOf(QStringLiteral("read returned"));
    QVERIFY2(returned >= 5, qPrintable(happened.join(u',')));
    QCOMPARE(happened.first(), QStringLiteral("first redraw"));
    QCOMPARE(happened.mid(1, returned - 1), QStringList(returned - 1, QStringLiteral("redraw")));
    QTRY_VERIFY(happened.contains(QStringLiteral("socket")));
    QVERIFY(happened.contains(QStringLiteral("timer")));
    QVERIFY(happened.contains(QStringLiteral("posted")));
}

void TestOffThreadDriver::aCallFromTheRedrawIsRefused() {
    auto owned = std::make_unique<SlowReadDriver>();
    SlowReadDriver& inner = *owned;
    inner.rounds = 1;
    std::optional<Result> nested;
    OffThreadDriver* self = nullptr;
    OffThreadDriver driver(std::move(owned), [&](bool) {
        if (!nested) nested = self->ibwrt(1, "@T", 2);
        inner.drawn.release();
    });
    self = &driver;
    char buffer[1];
    QCOMPARE(driver.ibrd(1, buffer, 1).ibsta, int(gpib::CMPL | gpib::END));
    QVERIFY(nested);
    QCOMPARE(nested->ibsta, int(gpib::ERR));
    QCOMPARE(nested->iberr, int(gpib::ECIC));
    QVERIFY(inner.written.isEmpty());
}

// The adapter's socket was made on this thread; once handed over, the bus thread uses it
// without Qt's complaints about notifiers of another thread, and reconnects there too.
void TestOffThreadDriver::theAdapterLinkMovesToTheBusThread() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    SimHost host({});
    const core::PrologixAddress address = host.Serve(Link::Tcp);
    auto adapter = std::make_unique<gpib::PrologixDriver>(RigSettings(address, Time::Real),
                                                          core::SystemClock());
    QVERIFY(!adapter->connectError());
    OffThreadDriver driver(std::move(adapter), {});
    int ud = 0;
    QVERIFY(!(driver.ibdev(0, 1, 0, gpib::T10s, 1, 0, ud).ibsta & gpib::ERR));
    QVERIFY(!(driver.ibwrt(ud, "@T", 2).ibsta & gpib::ERR));
    char reply[gpib::kReplyLength];
    const Result read = driver.ibrd(ud, reply, sizeof reply);
    QVERIFY(!(read.ibsta & gpib::ERR));
    QVERIFY(read.ibcnt > 0);
}

QTEST_GUILESS_MAIN(TestOffThreadDriver)
#include "test_off_thread_driver.moc"
