// Alpaca discovery over loopback: the question is sent by unicast to 127.0.0.1 only, never
// broadcast, to a responder on a free port.

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "alpaca/Discovery.h"

namespace {

// Sends each datagram to 127.0.0.1:`port` from one socket and returns the first reply. The
// wait runs no event loop on this thread: the responder answers from its own.
QNetworkDatagram Ask(quint16 port, const QList<QByteArray>& datagrams) {
    QUdpSocket client;
    client.bind(QHostAddress::LocalHost, 0);
    for (const QByteArray& datagram : datagrams)
        client.writeDatagram(datagram, QHostAddress::LocalHost, port);
    if (!client.hasPendingDatagrams()) client.waitForReadyRead(20000);
    return client.receiveDatagram();
}

}  // namespace

class TestDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersTheQuestion() {
        alpaca::Discovery discovery;
        const auto problem = discovery.start(QHostAddress::LocalHost, 4567, 0);
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QVERIFY(discovery.port() != 0);

        const QNetworkDatagram reply = Ask(discovery.port(), {"alpacadiscovery1"});
        QCOMPARE(reply.data(), QByteArray(R"({"AlpacaPort":4567})"));
        QCOMPARE(reply.senderPort(), int(discovery.port()));
    }

    // Each wrong datagram goes first, the question after it from the same socket: loopback
    // keeps their order, so the first reply would be the wrong one's if it were answered.
    void ignoresOtherDatagrams_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("one byte short") << QByteArray("alpacadiscovery");
        QTest::newRow("one byte more") << QByteArray("alpacadiscovery12");
        QTest::newRow("with a line end") << QByteArray("alpacadiscovery1\n");
        QTest::newRow("upper case") << QByteArray("ALPACADISCOVERY1");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("the question many times") << QByteArray("alpacadiscovery1").repeated(100);
    }
    void ignoresOtherDatagrams() {
        QFETCH(QByteArray, datagram);
        alpaca::Discovery discovery;
        QVERIFY(!discovery.start(QHostAddress::LocalHost, 11111, 0));
        const QNetworkDatagram reply =
            Ask(discovery.port(), {datagram, datagram, "alpacadiscovery1"});
        QCOMPARE(reply.data(), QByteArray(R"({"AlpacaPort":11111})"));
    }

    // Several devices on one computer share the discovery port.
    void sharesItsPort() {
        alpaca::Discovery first, second;
        QVERIFY(!first.start(QHostAddress::LocalHost, 1000, 0));
        const auto problem = second.start(QHostAddress::LocalHost, 2000, first.port());
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QCOMPARE(second.port(), first.port());
        const QByteArray answer = Ask(first.port(), {"alpacadiscovery1"}).data();
        QVERIFY2(answer == R"({"AlpacaPort":1000})" || answer == R"({"AlpacaPort":2000})",
                 answer.constData());
    }

    void stopsAndStartsAgain() {
        alpaca::Discovery discovery;
        QVERIFY(!discovery.start(QHostAddress::LocalHost, 1234, 0));
        discovery.stop();
        discovery.stop();
        QCOMPARE(discovery.port(), quint16(0));
        QVERIFY(!discovery.start(QHostAddress(QHostAddress::AnyIPv4), 4321, 0));
        QCOMPARE(Ask(discovery.port(), {"alpacadiscovery1"}).data(),
                 QByteArray(R"({"AlpacaPort":4321})"));
    }
};

QTEST_GUILESS_MAIN(TestDiscovery)
#include "test_discovery.moc"
