// The telescope link and the image save together, as the main window wires them: position
// messages from a telescope computer on loopback, the simulated camera, and the files read
// back with CFITSIO.

#include <fitsio.h>

#include <QFile>
#include <QTest>
#include <memory>

#include "LoopbackTelescope.h"
#include "StoreRig.h"
#include "telescope/PositionMessage.h"
#include "telescope/TelescopeLink.h"

using telescope::BuildPositionMessage;

namespace {
const QByteArray kOrion = BuildPositionMessage("M 42 Orion", "05 35 17.3", "-05 23 28.00");
const QByteArray kVega = BuildPositionMessage("Vega", "18 36 56.3", "+38 47 01.28");

struct Cards {
    QString object, ra, dec;
};

// OBJECT, OBJCTRA and OBJCTDEC of a saved file, as CFITSIO reads them (trailing blanks go).
Cards ReadCards(const QString& path) {
    fitsfile* fits = nullptr;
    int status = 0;
    Cards cards;
    if (fits_open_file(&fits, QFile::encodeName(path).constData(), READONLY, &status)) return {};
    char value[FLEN_VALUE] = {};
    fits_read_key(fits, TSTRING, "OBJECT", value, nullptr, &status);
    cards.object = QString::fromLatin1(value);
    fits_read_key(fits, TSTRING, "OBJCTRA", value, nullptr, &status);
    cards.ra = QString::fromLatin1(value);
    fits_read_key(fits, TSTRING, "OBJCTDEC", value, nullptr, &status);
    cards.dec = QString::fromLatin1(value);
    fits_close_file(fits, &status);
    return status ? Cards{} : cards;
}

// The store on a temporary disk with its camera, the link wired to it as the main window wires
// them, and a telescope computer on a loopback port.
struct Rig : LoopbackTelescope {
    StoreRig files;
    std::unique_ptr<telescope::TelescopeLink> link;

    Rig() {
        files.StartUp();
        link =
            std::make_unique<telescope::TelescopeLink>(files.state, files.view, server.serverPort(),
                                                       [this] { files.store.NextFreeFileName(); });
    }
};
}  // namespace

class TestLinkSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Messages close together were once joined, giving one target's name with another's
    // declination: the saved file's three cards now come from one message.
    void savedCardsComeFromOneMessage_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("readApart");
        QTest::newRow("one after the other") << QList<QByteArray>{kOrion, kVega} << true;
        QTest::newRow("in one write") << QList<QByteArray>{kOrion + kVega} << false;
        QTest::newRow("with CR LF, in one write")
            << QList<QByteArray>{kOrion + "\r\n" + kVega + "\r\n"} << false;
        QTest::newRow("with CR LF, the second split around the first")
            << QList<QByteArray>{kOrion + "\r\n" + kVega.first(30), kVega.sliced(30) + "\r\n"}
            << false;
    }
    void savedCardsComeFromOneMessage() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, readApart);
        Rig rig;
        QVERIFY(rig.accept(*rig.link));
        qsizetype sent = 0;
        for (const QByteArray& piece : pieces) {
            rig.peer->write(piece);
            rig.peer->flush();
            sent += piece.size();
            // Each piece reaches the program before the next is sent, as from a telescope
            // that sends its messages some time apart.
            if (readApart) QVERIFY(QTest::qWaitFor([&] { return rig.link->bytesRead() >= sent; }));
        }
        QTRY_COMPARE(rig.files.view.txtMessage, "The telescope has moved to Vega                ");

        QVERIFY(!rig.files.save.SaveImage());
        const Cards cards = ReadCards(rig.files.inNight("Vega_1.fit"));
        QCOMPARE(cards.object, "Vega");
        QCOMPARE(cards.ra, "18 36 56.3");
        QCOMPARE(cards.dec, "+38 47 01.28");
    }

    // A message that arrives while the camera's image is read over the bus (no events are
    // processed then, however long the read takes) is handled at the save's first name-search
    // round: the file, its cards and its log line carry the new target.
    void messageDuringTheBusReadLandsInThatSave() {
        Rig rig;
        QVERIFY(rig.accept(*rig.link));
        rig.peer->write(kOrion);
        QTRY_COMPARE(rig.files.view.txtMessage, "The telescope has moved to M 42 Orion          ");

        bool sent = false;
        rig.files.camera.duringRead = [&] { sent = rig.sendNow(kVega); };
        QVERIFY(!rig.files.save.SaveImage());
        QVERIFY(sent);

        const Cards cards = ReadCards(rig.files.inNight("Vega_1.fit"));
        QCOMPARE(cards.object, "Vega");
        QCOMPARE(cards.ra, "18 36 56.3");
        QCOMPARE(cards.dec, "+38 47 01.28");
        QCOMPARE(rig.files.entries(), QStringList{"Vega_1.fit"});
        QVERIFY(rig.files.logLines().last().contains("   Vega_1.fit   "));
        QCOMPARE(rig.files.view.txtFilename, "Vega_2.fit");
        QCOMPARE(rig.files.view.txtRADEC, "RA: 18 36 56.3  DEC: +38 47 01.28");
    }
};

QTEST_GUILESS_MAIN(TestLinkSave)
#include "test_link_save.moc"
