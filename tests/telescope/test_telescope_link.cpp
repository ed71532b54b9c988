#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

#include "FakeView.h"
#include "LoopbackTelescope.h"
#include "VirtualClock.h"
#include "core/ProgramState.h"
#include "telescope/PositionMessage.h"
#include "telescope/TelescopeLink.h"

using telescope::BuildPositionMessage;
using telescope::TelescopeLink;

namespace {
const QByteArray kOrion = BuildPositionMessage("M 42 Orion", "05 35 17.3", "-05 23 28.00");
const QByteArray kVega = BuildPositionMessage("Vega", "18 36 56.3", "+38 47 01.28");

// What the program had in hand each time it chose the next file name, and when (on the
// link's clock).
struct Naming {
    QString name, ra, dec;
    std::chrono::milliseconds at{0};
};

// One piece the telescope computer writes, so many milliseconds after the one before.
struct Piece {
    int afterMs = 0;
    QByteArray bytes;
};
using Pieces = QList<Piece>;

// A target as the link applies a message: "<ms> <name>|<ra>|<dec>".
QString Applied(int ms, const QByteArray& message) {
    const telescope::PositionMessage fields = telescope::ParsePositionMessage(message);
    return QStringLiteral("%1 %2|%3|%4").arg(ms).arg(fields.name, fields.ra, fields.dec);
}

QByteArray Target(int i) {
    return BuildPositionMessage(QStringLiteral("Target %1").arg(i),
                                QStringLiteral("%1 00 00.0").arg(i),
                                QStringLiteral("+%1 00 00.00").arg(i));
}

// A telescope computer on a loopback port, and the program's side of the link.
struct Bench : LoopbackTelescope {
    FakeView view;
    core::ProgramState state;
    QList<Naming> namings;
    std::unique_ptr<TelescopeLink> link;

    explicit Bench(core::Clock& clock = core::SystemClock()) {
        view.Mirror(state);
        link = std::make_unique<TelescopeLink>(
            state, view, server.serverPort(),
            [this, &clock] {
                namings.append(
                    {view.ObjectName, state.TargetRA, state.TargetDEC,
                     std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic())});
            },
            clock);
        QObject::connect(link.get(), &TelescopeLink::failed,
                         [this](const QString& text) { failures << text; });
    }

    bool connectLink() { return accept(*link); }

    // Writes the piece and waits until the program has read it (no time passes on a virtual
    // clock meanwhile).
    bool sendAndRead(const QByteArray& bytes) {
        sent += bytes.size();
        peer->write(bytes);
        peer->flush();
        return QTest::qWaitFor([&] { return link->bytesRead() >= sent; });
    }

    QStringList applied() const {
        QStringList result;
        for (const Naming& n : namings)
            result << QStringLiteral("%1 %2|%3|%4").arg(n.at.count()).arg(n.name, n.ra, n.dec);
        return result;
    }
    QStringList failures;
    qsizetype sent = 0;

    // Refreshes lblState as the window's tick does, until it shows `text`.
    bool stateBecomes(const QString& text) {
        return QTest::qWaitFor([&] {
            link->UpdateState();
            return view.lblState == text;
        });
    }
};
}  // namespace

Q_DECLARE_METATYPE(Piece)

class TestTelescopeLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectThenDisconnect() {
        Bench b;
        b.link->ConnectTelescope();
        QVERIFY(!b.view.connectEnabled);
        QVERIFY(b.view.disconnectEnabled);
        QVERIFY(b.view.lblState == "Telescope Connection: Resolving Host" ||
                b.view.lblState == "Telescope Connection: Connecting");
        QVERIFY(b.stateBecomes("Telescope Connection: Connected"));
        QTRY_VERIFY(b.server.hasPendingConnections());
        b.peer = b.server.nextPendingConnection();

        b.link->DisconnectTelescope();
        QVERIFY(b.view.connectEnabled);
        QVERIFY(!b.view.disconnectEnabled);
        QCOMPARE(b.view.lblState, "Telescope Connection: Connected");  // left for the tick
        b.link->UpdateState();
        QCOMPARE(b.view.lblState, "Telescope Connection: Closed");
        QTRY_COMPARE(b.peer->state(), QAbstractSocket::UnconnectedState);
    }

    void refusedConnectionShowsErrorUntilDisconnect() {
        Bench b;
        const QString where = QStringLiteral("127.0.0.1 port %1").arg(b.server.serverPort());
        b.server.close();  // nothing listens on the port any more
        b.link->ConnectTelescope();
        QCOMPARE(b.view.lblStateToolTip, "Telescope computer " + where);
        QVERIFY(b.stateBecomes("Telescope Connection: Error"));
        QTest::qWait(200);
        b.link->UpdateState();
        QCOMPARE(b.view.lblState, "Telescope Connection: Error");
        QVERIFY(!b.view.connectEnabled);  // the operator must disconnect first
        // The label keeps its text; its tooltip and the line for the night log say where and
        // why, once.
        QCOMPARE(b.view.lblStateToolTip, "Telescope computer " + where + ": Connection refused");
        QCOMPARE(b.failures,
                 QStringList{"Telescope Connection: Error (" + where + ": Connection refused)"});

        b.link->DisconnectTelescope();
        b.link->UpdateState();
        QCOMPARE(b.view.lblState, "Telescope Connection: Closed");
        QCOMPARE(b.failures.size(), 1);
    }

    void connectingAgainStartsAfresh() {
        Bench b;
        const quint16 port = b.server.serverPort();
        b.server.close();
        b.link->ConnectTelescope();
        QVERIFY(b.stateBecomes("Telescope Connection: Error"));
        QVERIFY(b.server.listen(QHostAddress::LocalHost, port));
        QVERIFY(b.connectLink());
        b.link->UpdateState();
        QCOMPARE(b.view.lblState, "Telescope Connection: Connected");
    }

    // An orderly close by the telescope computer is not a failure: the link shows Closed.
    void serverCloseShowsClosed() {
        Bench b;
        QVERIFY(b.connectLink());
        b.peer->disconnectFromHost();
        QVERIFY(b.stateBecomes("Telescope Connection: Closed"));
        QVERIFY(!b.view.connectEnabled);
        const QString why = QStringLiteral("127.0.0.1 port %1: closed by the telescope computer")
                                .arg(b.server.serverPort());
        QCOMPARE(b.view.lblStateToolTip, "Telescope computer " + why);
        QCOMPARE(b.failures, QStringList{"Telescope Connection: Closed (" + why + u')'});
    }

    void messageFillsTheWindowAndNamesTheNextFile() {
        Bench b;
        QVERIFY(b.connectLink());
        int searches = 0;
        b.view.onObjectNameChanged = [&] { ++searches; };
        b.peer->write(kOrion);
        QTRY_COMPARE(b.view.beeps, 1);
        QCOMPARE(b.view.ObjectName, "M 42 Orion          ");
        QCOMPARE(searches, 1);
        QCOMPARE(b.state.TargetRA, "05 35 17.3");
        QCOMPARE(b.state.TargetDEC, "-05 23 28.00");
        QCOMPARE(b.view.txtMessage, "The telescope has moved to M 42 Orion          ");
        QCOMPARE(b.view.txtRADEC, "RA: 05 35 17.3  DEC: -05 23 28.00");
        QCOMPARE(b.namings.size(), 1);
        QCOMPARE(b.namings[0].name, "M 42 Orion          ");
        QCOMPARE(b.namings[0].ra, "05 35 17.3");
        QCOMPARE(b.namings[0].dec, "-05 23 28.00");
    }

    // However the messages arrive, every target the program takes has its name, right
    // ascension and declination from one message, and the last message sent wins.
    void framing_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("readApart");
        QTest::newRow("split in two writes")
            << QList<QByteArray>{kOrion.first(13), kOrion.sliced(13)} << false;
        QTest::newRow("two in one write") << QList<QByteArray>{kVega + kOrion} << false;
        QTest::newRow("two one after the other") << QList<QByteArray>{kVega, kOrion} << true;
        QTest::newRow("with CR LF, the second split around the first")
            << QList<QByteArray>{kVega + "\r\n" + kOrion.first(21), kOrion.sliced(21) + "\r\n"}
            << false;
        QTest::newRow("with CR LF, two in one write")
            << QList<QByteArray>{kVega + "\r\n" + kOrion + "\r\n"} << false;
        QTest::newRow("with CR LF, split between CR and LF")
            << QList<QByteArray>{kVega + "\r\n" + kOrion + "\r", "\n"} << true;
        QList<QByteArray> stream;
        for (int i = 0; i < 50; ++i) stream << (i % 2 ? kVega : kOrion);
        stream << kOrion;
        QTest::newRow("a stream, each read apart") << stream << true;
    }
    void framing() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, readApart);
        VirtualClock clock;  // no time passes: every piece comes within the join window
        Bench b(clock);
        QVERIFY(b.connectLink());
        qsizetype sent = 0;
        for (const QByteArray& piece : pieces) {
            b.peer->write(piece);
            b.peer->flush();
            sent += piece.size();
            // Each piece reaches the program before the next is sent, as from a telescope
            // that sends its messages some time apart.
            if (readApart) QVERIFY(QTest::qWaitFor([&] { return b.link->bytesRead() >= sent; }));
        }
        QTRY_COMPARE(b.link->bytesRead(), qsizetype(pieces.join().size()));
        QTRY_COMPARE(b.view.ObjectName, "M 42 Orion          ");
        QCOMPARE(b.link->heldBytes(), 0);  // nothing left waiting for the window to end
        QVERIFY(!b.namings.isEmpty());
        for (const Naming& naming : std::as_const(b.namings)) {
            const bool orion = naming.name == "M 42 Orion          " && naming.ra == "05 35 17.3" &&
                               naming.dec == "-05 23 28.00";
            const bool vega = naming.name == "Vega                " && naming.ra == "18 36 56.3" &&
                              naming.dec == "+38 47 01.28";
            QVERIFY2(orion || vega, qPrintable(naming.name + '|' + naming.ra + '|' + naming.dec));
        }
        QCOMPARE(b.namings.last().name, "M 42 Orion          ");
        QCOMPARE(b.view.txtRADEC, "RA: 05 35 17.3  DEC: -05 23 28.00");
    }

    // The timings of the framing, on the virtual clock: each piece is read by the program
    // before time moves on, and every target applied is listed with the time it was applied.
    // Bytes that end no message wait at most 250 ms from the first of them.
    void timings_data() {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QStringList>("applied");

        // A message of the wrong length costs only itself: each good one after it is applied
        // as it arrives, whole.
        const QByteArray bad41 = kVega.first(41);
        Pieces pieces{{0, bad41}};
        QStringList applied;
        for (int i = 1; i <= 20; ++i) {
            pieces.append({50, Target(i)});
            applied << Applied(50 * i, Target(i));
        }
        QTest::newRow("41 bytes, then a good one every 50 ms for a second") << pieces << applied;

        QTest::newRow("42 and CR LF in one write: the target and its DEC, no second target")
            << Pieces{{0, kOrion + "\r\n"}} << QStringList{Applied(0, kOrion)};
        QTest::newRow("88 bytes, two with CR LF: the second, with its own RA and DEC")
            << Pieces{{0, kVega + "\r\n" + kOrion + "\r\n"}} << QStringList{Applied(0, kOrion)};
        QTest::newRow("with CR LF, split 100 ms apart: one target")
            << Pieces{{0, kOrion.first(20)}, {100, kOrion.sliced(20) + "\r\n"}}
            << QStringList{Applied(100, kOrion)};
        const QByteArray long50 = kOrion.first(30) + "00 J2000" + kOrion.last(12);
        QTest::newRow("50 bytes in one write: one target, read by position")
            << Pieces{{0, long50}} << QStringList{Applied(0, kOrion)};
        QTest::newRow("84 bytes in one write: the second")
            << Pieces{{0, kVega + kOrion}} << QStringList{Applied(0, kOrion)};
        // Read by position: the declination is the last 12 characters.
        QTest::newRow("43 bytes, then a good one 50 ms later: no target of the 43rd byte")
            << Pieces{{0, kVega + "!"}, {50, kOrion}}
            << QStringList{"0 Vega                |18 36 56.3|38 47 01.28!", Applied(50, kOrion)};

        QTest::newRow("split, 5 ms apart: joined")
            << Pieces{{0, kOrion.first(13)}, {5, kOrion.sliced(13)}}
            << QStringList{Applied(5, kOrion)};
        QTest::newRow("20 then 22 bytes 150 ms apart: one whole message")
            << Pieces{{0, kOrion.first(20)}, {150, kOrion.sliced(20)}}
            << QStringList{Applied(150, kOrion)};
        QTest::newRow("split, 250 ms apart: two messages")
            << Pieces{{0, kOrion.first(30)}, {250, kOrion.sliced(30)}}
            << QStringList{Applied(250, kOrion.first(30)), Applied(500, kOrion.sliced(30))};
        Pieces bytewise;
        for (char byte : kVega) bytewise.append({5, QByteArray(1, byte)});
        QTest::newRow("a byte every 5 ms: joined") << bytewise << QStringList{Applied(210, kVega)};
        QTest::newRow("20 bytes and nothing more: applied alone after 250 ms")
            << Pieces{{0, kOrion.first(20)}} << QStringList{Applied(250, kOrion.first(20))};
        // More pieces do not put off the end: the window runs from the first.
        QTest::newRow("short message, in pieces 100 ms apart")
            << Pieces{{0, "Ve"}, {100, "g"}, {100, "a"}} << QStringList{Applied(250, "Vega")};
    }
    void timings() {
        QFETCH(Pieces, pieces);
        QFETCH(QStringList, applied);
        VirtualClock clock;
        Bench b(clock);
        QVERIFY(b.connectLink());
        for (const Piece& piece : pieces) {
            clock.advance(std::chrono::milliseconds(piece.afterMs));
            QVERIFY(b.sendAndRead(piece.bytes));
        }
        clock.advance(telescope::MessageAssembler::kJoinWindow);
        QCOMPARE(b.applied(), applied);
        QCOMPARE(b.link->heldBytes(), 0);
    }

    // The file-name search runs the event loop; messages arriving meanwhile must not be mixed
    // into the one being handled, and of those only the newest is handled after it.
    void messagesDuringTheSearchWaitAndTheNewestWins() {
        Bench b;
        QVERIFY(b.connectLink());
        const QByteArray betelgeuse =
            BuildPositionMessage("Betelgeuse", "05 55 10.3", "+07 24 25.43");
        bool sentMore = false;
        b.view.onObjectNameChanged = [&] {
            if (sentMore) return;
            sentMore = true;
            b.peer->write(kVega);
            QTRY_COMPARE(b.link->messagesTaken(), 2);
            b.peer->write(betelgeuse);
            QTRY_COMPARE(b.link->messagesTaken(), 3);
        };
        b.peer->write(kOrion);
        QTRY_COMPARE(b.view.beeps, 2);
        QCOMPARE(b.namings.size(), 2);
        QCOMPARE(b.namings[0].name, "M 42 Orion          ");
        QCOMPARE(b.namings[0].ra, "05 35 17.3");
        QCOMPARE(b.namings[1].name, "Betelgeuse          ");
        QCOMPARE(b.namings[1].ra, "05 55 10.3");
        QCOMPARE(b.view.txtMessage, "The telescope has moved to Betelgeuse          ");
        QCOMPARE(b.view.txtRADEC, "RA: 05 55 10.3  DEC: +07 24 25.43");
    }

    // The name change runs the file-name search and the event loop; a save clicked or ticked
    // there writes the name and the coordinates into one header, so they must belong together.
    void coordinatesAreInPlaceWhenTheNameChanges() {
        Bench b;
        QVERIFY(b.connectLink());
        QList<Naming> duringSearch;
        b.view.onObjectNameChanged = [&] {
            duringSearch.append({b.view.ObjectName, b.state.TargetRA, b.state.TargetDEC});
        };
        b.peer->write(kOrion);
        QTRY_COMPARE(b.view.beeps, 1);
        QCOMPARE(duringSearch.size(), 1);
        QCOMPARE(duringSearch[0].name, "M 42 Orion          ");
        QCOMPARE(duringSearch[0].ra, "05 35 17.3");
        QCOMPARE(duringSearch[0].dec, "-05 23 28.00");
    }

    void closeDuringTheSearchStopsTheHandler() {
        Bench b;
        QVERIFY(b.connectLink());
        b.view.onObjectNameChanged = [&] { b.link->Close(); };
        b.peer->write(kOrion);
        QTRY_COMPARE(b.view.ObjectName, "M 42 Orion          ");
        QTest::qWait(200);
        QCOMPARE(b.view.beeps, 0);
        QVERIFY(b.namings.isEmpty());
        QCOMPARE(b.link->socketState(), QAbstractSocket::UnconnectedState);
    }

    void floodLeavesTheProgramResponsive() {
        Bench b;
        QVERIFY(b.connectLink());
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);

        // Random bytes as fast as the link takes them, for half a second or 16 MB.
        QElapsedTimer clock;
        clock.start();
        qint64 sent = 0;
        bool flooding = true;
        const auto feed = [&] {
            if (!flooding) return;
            if (clock.elapsed() > 500 || sent > 16 * 1024 * 1024) {
                flooding = false;
                return;
            }
            while (b.peer->bytesToWrite() < 256 * 1024) {
                QByteArray chunk(16 * 1024, '\0');
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                                      chunk.size() / 4);
                sent += b.peer->write(chunk);
            }
        };
        QObject::connect(b.peer, &QTcpSocket::bytesWritten, feed);
        feed();
        QTRY_VERIFY_WITH_TIMEOUT(!flooding, 30000);
        QVERIFY(ticks > 0);
        // Every byte read, and whatever was left over taken after the quiet.
        QTRY_COMPARE_WITH_TIMEOUT(b.link->bytesRead(), sent, 30000);
        // The held bytes' message may still be on its way to the handler when they are taken.
        QTRY_VERIFY(b.link->settled());
        QVERIFY(b.view.ObjectName.size() <= telescope::kNameLength);

        const int beepsBefore = b.view.beeps;
        b.peer->write(kVega);
        QTRY_COMPARE(b.view.beeps, beepsBefore + 1);
        QCOMPARE(b.view.ObjectName, "Vega                ");
        QCOMPARE(b.state.TargetRA, "18 36 56.3");
        QCOMPARE(b.state.TargetDEC, "+38 47 01.28");
        b.link->UpdateState();
        QCOMPARE(b.view.lblState, "Telescope Connection: Connected");
    }
};

QTEST_GUILESS_MAIN(TestTelescopeLink)
#include "test_telescope_link.moc"
