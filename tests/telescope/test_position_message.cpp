#include <QTest>

#include "telescope/ConnectionState.h"
#include "telescope/PositionMessage.h"

using namespace telescope;

class TestPositionMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsFieldsByPosition_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ra");
        QTest::addColumn<QString>("dec");
        const QString binary = QString::fromLatin1("A\0B\x01\xff", 5);
        QTest::newRow("exactly 42")
            << QByteArray("M 42 Orion          05 35 17.3-05 23 28.00") << "M 42 Orion          "
            << "05 35 17.3"
            << "-05 23 28.00";
        QTest::newRow("empty") << QByteArray() << ""
                               << ""
                               << "";
        QTest::newRow("shorter than 12") << QByteArray("Vega") << "Vega"
                                         << ""
                                         << "Vega";
        QTest::newRow("shorter than 21") << QByteArray("Betelgeuse star") << "Betelgeuse star"
                                         << ""
                                         << "elgeuse star";
        QTest::newRow("exactly 20") << QByteArray("ABCDEFGHIJKLMNOPQRST") << "ABCDEFGHIJKLMNOPQRST"
                                    << ""
                                    << "IJKLMNOPQRST";
        QTest::newRow("exactly 21") << QByteArray("ABCDEFGHIJKLMNOPQRSTU") << "ABCDEFGHIJKLMNOPQRST"
                                    << "U"
                                    << "JKLMNOPQRSTU";
        QTest::newRow("between 21 and 42, fields overlap")
            << QByteArray("ABCDEFGHIJKLMNOPQRST0123456789") << "ABCDEFGHIJKLMNOPQRST"
            << "0123456789"
            << "ST0123456789";
        QTest::newRow("longer than 42, middle ignored")
            << QByteArray("ABCDEFGHIJKLMNOPQRST0123456789xxxxxxxx+12 34 56.78")
            << "ABCDEFGHIJKLMNOPQRST"
            << "0123456789"
            << "+12 34 56.78";
        QTest::newRow("two messages joined") << QByteArray(
                                                    "Vega                18 36 56.3+38 47 01.28"
                                                    "M 31                00 42 44.3+41 16 09.00")
                                             << "Vega                "
                                             << "18 36 56.3"
                                             << "+41 16 09.00";
        QTest::newRow("binary bytes kept, NUL included")
            << QByteArray("A\0B\x01\xff", 5) << binary << "" << binary;
    }
    void readsFieldsByPosition() {
        QFETCH(QByteArray, message);
        QFETCH(QString, name);
        QFETCH(QString, ra);
        QFETCH(QString, dec);
        const PositionMessage fields = ParsePositionMessage(message);
        QCOMPARE(fields.name, name);
        QCOMPARE(fields.ra, ra);
        QCOMPARE(fields.dec, dec);
    }

    void buildsFixedWidthFields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ra");
        QTest::addColumn<QString>("dec");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("short fields padded")
            << "M 31"
            << "00 42 44"
            << "+41" << QByteArray("M 31                00 42 44  +41         ");
        QTest::newRow("long fields cut")
            << "NGC 7000 North America Nebula"
            << "20 59 17.10"
            << "+44 31 44.000" << QByteArray("NGC 7000 North Ameri20 59 17.1+44 31 44.00");
        QTest::newRow("outside Latin-1") << QString::fromUtf8("\u03b1 Lyr\u00e6") << ""
                                         << "" << QByteArray("? Lyr\xe6") + QByteArray(36, ' ');
    }
    void buildsFixedWidthFields() {
        QFETCH(QString, name);
        QFETCH(QString, ra);
        QFETCH(QString, dec);
        QFETCH(QByteArray, message);
        QCOMPARE(BuildPositionMessage(name, ra, dec), message);
        QCOMPARE(message.size(), kMessageLength);
    }

    void showsSocketStates_data() {
        QTest::addColumn<QAbstractSocket::SocketState>("socket");
        QTest::addColumn<bool>("errorSeen");
        QTest::addColumn<QString>("text");
        using S = QAbstractSocket;
        QTest::newRow("unconnected")
            << S::UnconnectedState << false << "Telescope Connection: Closed";
        QTest::newRow("host lookup")
            << S::HostLookupState << false << "Telescope Connection: Resolving Host";
        QTest::newRow("connecting")
            << S::ConnectingState << false << "Telescope Connection: Connecting";
        QTest::newRow("connected")
            << S::ConnectedState << false << "Telescope Connection: Connected";
        QTest::newRow("bound") << S::BoundState << false << "Telescope Connection: Open";
        QTest::newRow("listening")
            << S::ListeningState << false << "Telescope Connection: Listening";
        QTest::newRow("closing") << S::ClosingState << false << "Telescope Connection: Closing";
        QTest::newRow("error after failure")
            << S::UnconnectedState << true << "Telescope Connection: Error";
        QTest::newRow("error wins over connected")
            << S::ConnectedState << true << "Telescope Connection: Error";
    }
    void showsSocketStates() {
        QFETCH(QAbstractSocket::SocketState, socket);
        QFETCH(bool, errorSeen);
        QFETCH(QString, text);
        const auto state = ConnectionStateOf(socket, errorSeen);
        QVERIFY(state);
        QCOMPARE(ConnectionStateText(*state), text);
    }

    void unknownSocketStateShowsNothing() {
        QCOMPARE(ConnectionStateOf(QAbstractSocket::SocketState(42), false), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPositionMessage)
#include "test_position_message.moc"
