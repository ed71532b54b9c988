#include <fitsio.h>

#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <memory>

#include "AdapterRig.h"
#include "files/FitsHeader.h"
#include "gpib/Factory.h"

using namespace gpib;

Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Time)

using namespace std::chrono_literals;

namespace {

constexpr long kImageBuffer = 446440;

QString Report(const QString& prompt, const QString& status, const QString& error,
               const QString& count) {
    return prompt + QStringLiteral("\r\nibsta = &H") + status + QStringLiteral("\r\n") + error +
           QStringLiteral("\r\nibcnt = 0x") + count + QStringLiteral("\r\rI'm quitting!");
}

const QString kTimedOut = QStringLiteral("C000 < ERR TIMO>");
const QString kAborted = QStringLiteral("iberr = EABO <Op. aborted>");

// The image the simulated camera sends after `commands`, from a second camera given the same
// (its replies to the queries are read and dropped first).
QByteArray CameraImage(const QList<QByteArray>& commands) {
    SimDriver reference;
    for (const QByteArray& command : commands)
        reference.ibwrt(SimDriver::kDescriptor, command.constData(), command.size());
    QByteArray reply(kImageBuffer, ' ');
    while (reference.queuedReplies() > 0) {
        const Result read = reference.ibrd(SimDriver::kDescriptor, reply.data(), kImageBuffer);
        if (read.ibcnt > files::kImageBytes / 2) return reply.left(qsizetype(read.ibcnt));
    }
    return {};
}

// Every pixel of the image in the file, as CFITSIO reads it.
std::vector<short> FitsPixels(const QString& path) {
    fitsfile* fits = nullptr;
    int status = 0;
    std::vector<short> pixels(files::kImageBytes / 2);
    fits_open_file(&fits, path.toLocal8Bit().constData(), READONLY, &status);
    fits_read_img(fits, TSHORT, 1, LONGLONG(pixels.size()), nullptr, pixels.data(), nullptr,
                  &status);
    fits_close_file(fits, &status);
    if (status != 0) pixels.clear();
    return pixels;
}

void AddLinks() {
    QTest::addColumn<Link>("link");
    QTest::newRow("tcp") << Link::Tcp;
    QTest::newRow("pty") << Link::Pty;
}

}  // namespace

class TestPrologix : public QObject {
    Q_OBJECT
    std::unique_ptr<AdapterRig> m_shared[2];  // one rig per link for the escaping rows

private Q_SLOTS:
    void startupQueries_data() { AddLinks(); }
    void startupQueries() {
        QFETCH(Link, link);
        AdapterRig rig(link);
        rig.camera.CameraStartup(0, 1);
        QCOMPARE(rig.host.received(), (QList<QByteArray>{"!A10", "@T", "@B", ":A"}));
        QVERIFY(rig.view.txtTemperature.startsWith(QStringLiteral("Chip Temperature: -4")));
        QCOMPARE(rig.view.txtGain, QStringLiteral("Gain: 1"));
        QCOMPARE(rig.view.txtGPIBStatus, QStringLiteral("GPIB Status: 256"));
        QCOMPARE(rig.state.CameraDevice, qint16(PrologixDriver::kDescriptor));
        QCOMPARE(rig.messages.texts(), QStringList{});
        QVERIFY(rig.driver.version().startsWith("Prologix GPIB-ETHERNET"));
    }

    void exposure_data() { AddLinks(); }
    void exposure() {
        QFETCH(Link, link);
        AdapterRig rig(link);
        rig.camera.CameraStartup(0, 1);
        rig.view.setExposureTimeText(QStringLiteral("0.2"));
        rig.camera.Expose();
        QCOMPARE(rig.host.received().mid(4), (QList<QByteArray>{"!A 2", "@T", ":A"}));
        QCOMPARE(rig.view.txtStatus, QStringLiteral("Status: Ready"));
        QVERIFY(rig.view.txtTemperature.startsWith(QStringLiteral("Chip Temperature: -4")));
        QCOMPARE(rig.messages.texts(), QStringList{});
    }

    // The frame in the saved file is the camera's, pixel for pixel (turned by 180 degrees).
    // Over TCP once more on the real clock, with the adapter on its own thread: the real
    // blocking path.
    void saveHoldsTheCameraFrame_data() {
        QTest::addColumn<Link>("link");
        QTest::addColumn<Time>("time");
        QTest::newRow("tcp") << Link::Tcp << Time::Virtual;
        QTest::newRow("pty") << Link::Pty << Time::Virtual;
        QTest::newRow("tcp, real clock") << Link::Tcp << Time::Real;
    }
    void saveHoldsTheCameraFrame() {
        QFETCH(Link, link);
        QFETCH(Time, time);
        AdapterRig rig(link, {}, time);
        rig.StartUp();
        QVERIFY(!rig.save.SaveImage());
        QCOMPARE(rig.messages.texts(), QStringList{});
        QCOMPARE(rig.state.ibcnt, qint16(quint16(files::kImageBytes & 0xFFFF)));

        const QByteArray image = CameraImage(rig.host.received());
        QCOMPARE(image.size(), files::kImageBytes);
        // The bytes after the frame are the read buffer's blanks: nothing of the adapter's own
        // output stays behind.
        QFile file(rig.store.lastSavedPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().right(1152), QByteArray(1152, ' '));
        const std::vector<short> pixels = FitsPixels(rig.store.lastSavedPath());
        QCOMPARE(pixels.size(), size_t(files::kImageBytes / 2));
        const int count = int(pixels.size());
        for (int j = 0; j < count; ++j) {
            const int p = count - 1 - j;
            const auto expected = short(quint8(image[2 * p]) | (quint8(image[2 * p + 1]) << 8));
            if (pixels[size_t(j)] != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1: %2, camera sent %3")
                                     .arg(j)
                                     .arg(pixels[size_t(j)])
                                     .arg(expected)));
        }
    }

    // Each fault through the whole program path: the start-up queries, then a save; the
    // reports are compared word for word.
    void faults_data() {
        QTest::addColumn<Link>("link");
        QTest::addColumn<Time>("time");
        QTest::addColumn<bool>("off");
        QTest::addColumn<qint64>("stopAfter");
        QTest::addColumn<int>("slowMs");
        QTest::addColumn<qint64>("dropAfter");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("recovers");  // the next command works

        const QString readError = QStringLiteral("Error reading from device.");
        const QString saveError = QStringLiteral("Error reading  . from device during save.");
        const QStringList off{Report(readError, kTimedOut, kAborted, "0"),
                              Report(readError, kTimedOut, kAborted, "0"),
                              Report(saveError, kTimedOut, kAborted, "0")};
        const QStringList stopped{Report(saveError, kTimedOut, kAborted, "3E8")};
        const QStringList gone{
            Report(saveError, "8000 < ERR>", QStringLiteral("iberr = EDVR <DOS Error>"), "3E8")};
        for (const Link link : {Link::Tcp, Link::Pty}) {
            const char* name = link == Link::Tcp ? "tcp" : "pty";
            QTest::addRow("camera off, %s", name)
                << link << Time::Virtual << true << qint64(-1) << 0 << qint64(-1) << off
                << "GPIB Status: -16384" << false;
            QTest::addRow("reply stops after 1000 bytes, %s", name)
                << link << Time::Virtual << false << qint64(1000) << 0 << qint64(-1) << stopped
                << "GPIB Status: -16384" << true;
            QTest::addRow("slow adapter, %s", name)
                << link << Time::Virtual << false << qint64(-1) << 150 << qint64(-1)
                << QStringList{} << "GPIB Status: 8448" << true;
        }
        // The time-outs on the real clock.
        QTest::addRow("camera off, tcp, real clock")
            << Link::Tcp << Time::Real << true << qint64(-1) << 0 << qint64(-1) << off
            << "GPIB Status: -16384" << false;
        // Over TCP the next call reaches the adapter anew; the pseudo-terminal is gone for good,
        // as a USB adapter pulled out is.
        QTest::addRow("adapter gone mid-read, tcp")
            << Link::Tcp << Time::Virtual << false << qint64(-1) << 0 << qint64(1000) << gone
            << "GPIB Status: -32768" << true;
        QTest::addRow("adapter gone mid-read, pty")
            << Link::Pty << Time::Virtual << false << qint64(-1) << 0 << qint64(1000) << gone
            << "GPIB Status: -32768" << false;
    }
    void faults() {
        QFETCH(Link, link);
        QFETCH(Time, time);
        QFETCH(bool, off);
        QFETCH(qint64, stopAfter);
        QFETCH(int, slowMs);
        QFETCH(qint64, dropAfter);
        QFETCH(QStringList, reports);
        QFETCH(QString, status);
        QFETCH(bool, recovers);

        tools::PrologixSimOptions options;
        options.camera.absent = off;
        options.camera.shortImageBytes = stopAfter;
        options.camera.imageTimesOut = stopAfter >= 0;
        options.answerDelayMs = slowMs;
        options.dropAfterBytes = dropAfter;
        AdapterRig rig(link, options, time);
        rig.StartUp();
        rig.save.SaveImage();
        QCOMPARE(rig.messages.texts().mid(0, reports.size()), reports);
        // The save's own reports (what was and was not written) follow the bus report.
        for (const QString& text : rig.messages.texts().mid(reports.size()))
            QVERIFY2(!text.contains(QStringLiteral("ibsta")), qPrintable(text));
        QCOMPARE(rig.view.txtGPIBStatus, status);

        rig.channel.WriteGPIB("@B");
        const QString gain = rig.channel.ReadGPIB();
        if (recovers) {
            QCOMPARE(gain.trimmed(), QStringLiteral("0"));
            QCOMPARE(rig.state.ibsta, qint16(CMPL | END));
        } else {
            QCOMPARE(rig.state.ibsta, qint16(quint16(off ? ERR | TIMO : ERR)));
            QCOMPARE(rig.state.iberr, qint16(off ? EABO : EDVR));
        }
    }

    // The bytes the adapter would take for itself are escaped: every value reaches the camera
    // as it was written, also first in the line and doubled. Over the pseudo-terminal this
    // also proves the line is raw (no flow control, no line editing, no CR/LF translation).
    void escaping_data() {
        QTest::addColumn<Link>("link");
        QTest::addColumn<QByteArray>("command");
        for (const Link link : {Link::Tcp, Link::Pty}) {
            const char* name = link == Link::Tcp ? "tcp" : "pty";
            for (int value = 0; value < 256; ++value) {
                const char byte = char(value);
                QTest::addRow("byte 0x%02x, %s", value, name)
                    << link << (QByteArray(2, byte) + 'x' + byte);
            }
            QByteArray all;
            for (int value = 0; value < 256; ++value) all += char(value);
            QTest::addRow("every byte in one command, %s", name) << link << all;
            QTest::addRow("an adapter command as data, %s", name) << link << QByteArray("++ver");
            QTest::addRow("escape before plus, %s", name) << link << QByteArray("\x1b+\x1b\r\n");
        }
    }
    void escaping() {
        QFETCH(Link, link);
        QFETCH(QByteArray, command);
        std::unique_ptr<AdapterRig>& shared = m_shared[int(link)];
        if (!shared) shared = std::make_unique<AdapterRig>(link);
        const Result wrote =
            shared->driver.ibwrt(PrologixDriver::kDescriptor, command.constData(), command.size());
        QCOMPARE(wrote.ibsta, int(CMPL));
        QCOMPARE(wrote.ibcnt, long(command.size()));
        // A query after it proves the line ended where it should.
        shared->driver.ibwrt(PrologixDriver::kDescriptor, "@B", 2);
        QByteArray reply(80, ' ');
        const Result read = shared->driver.ibrd(PrologixDriver::kDescriptor, reply.data(), 80);
        QCOMPARE(read.ibsta, int(CMPL | END));
        QCOMPARE(reply.left(qsizetype(read.ibcnt)), QByteArray("0"));
        const QList<QByteArray> received = shared->host.received();
        QCOMPARE(received.mid(received.size() - 2), (QList<QByteArray>{command, "@B"}));
    }
    void cleanupTestCase() {
        for (auto& shared : m_shared) shared.reset();
    }

    // A reply longer than the count is kept for the next read, which ends at its EOI.
    void replyLongerThanTheCount() {
        AdapterRig rig(Link::Tcp);
        rig.driver.ibwrt(PrologixDriver::kDescriptor, "@T", 2);
        QByteArray first(2, ' ');
        const Result head = rig.driver.ibrd(PrologixDriver::kDescriptor, first.data(), 2);
        QCOMPARE(head.ibsta, int(CMPL));
        QCOMPARE(head.ibcnt, 2L);
        QCOMPARE(first, QByteArray("-4"));
        QByteArray rest(80, ' ');
        const Result tail = rig.driver.ibrd(PrologixDriver::kDescriptor, rest.data(), 80);
        QCOMPARE(tail.ibsta, int(CMPL | END));
        QCOMPARE(tail.ibcnt, 3L);
        QVERIFY(rest.startsWith("5.") || rest.startsWith("4.") || rest.startsWith("5.5"));
        QCOMPARE(rest.mid(3), QByteArray(77, ' '));
    }

    // An adapter that cannot be reached is told once, naming it and the reason; the calls
    // then fail with EDVR.
    void unreachableAdapter_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("reason");

        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const QString port = QString::number(closed.serverPort());
        closed.close();
        QTest::newRow("nothing on the port")
            << "prologix:127.0.0.1:" + port << "127.0.0.1:" + port << "Connection refused";
        QTest::newRow("no such device") << "prologix:/dev/tessaly-no-adapter:3"
                                        << "/dev/tessaly-no-adapter"
                                        << "No such file";
    }
    void unreachableAdapter() {
        QFETCH(QString, setting);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        const Backend backend = MakeBackend(setting);
        QVERIFY2(backend.problem.startsWith(QStringLiteral("The GPIB adapter ") + named +
                                            QStringLiteral(" could not be reached")),
                 qPrintable(backend.problem));
        QVERIFY2(backend.problem.contains(reason), qPrintable(backend.problem));
        QVERIFY(backend.problem.contains(QStringLiteral("--camera sim")));
        QVERIFY(backend.description.contains(named));

        int ud = 0;
        const Result opened = backend.driver->ibdev(0, backend.pad, 0, T10s, 1, 0, ud);
        QCOMPARE(opened.ibsta, int(ERR));
        QCOMPARE(opened.iberr, int(EDVR));
        QCOMPARE(ud, -1);
        QCOMPARE(backend.driver->ibwrt(ud, "@T", 2).iberr, int(EDVR));
    }

    // A camera that does not answer: the read gives up after the bus time-out, 10 s on the
    // program's clock, and nothing of the program runs meanwhile (no timer, no posted work).
    void silentCameraTimesOutAfterTenSeconds() {
        tools::PrologixSimOptions options;
        options.camera.absent = true;
        AdapterRig rig(Link::Tcp, options);
        bool handlerRan = false;
        rig.clock.after(1s, [&] { handlerRan = true; });
        QObject poster;  // takes its posted work with it when the test ends
        QMetaObject::invokeMethod(
            &poster, [&] { handlerRan = true; }, Qt::QueuedConnection);
        QCOMPARE(rig.driver.ibwrt(PrologixDriver::kDescriptor, "@T", 2).ibsta, int(CMPL));
        const VirtualClock::Duration start = rig.clock.elapsed();
        QByteArray reply(80, ' ');
        const Result read = rig.driver.ibrd(PrologixDriver::kDescriptor, reply.data(), 80);
        QCOMPARE(read.ibsta, int(ERR | TIMO));
        QCOMPARE(read.iberr, int(EABO));
        QCOMPARE(rig.clock.elapsed() - start, VirtualClock::Duration(10s));
        QVERIFY(!handlerRan);
        QCOMPARE(reply, QByteArray(80, ' '));
    }

    // An adapter that comes up after the program is reached by a later call, once the pause
    // after the failed attempt is over.
    void adapterPluggedInLaterIsPickedUp() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        core::PrologixAddress address;
        address.host = QStringLiteral("127.0.0.1");
        address.port = probe.serverPort();
        probe.close();
        VirtualClock clock;
        PrologixDriver driver(RigSettings(address, Time::Virtual), clock);
        QVERIFY(driver.connectError());

        SimHost host({}, &clock);
        host.Serve(Link::Tcp, address.port);
        int ud = -1;
        clock.advance(4900ms);
        QCOMPARE(driver.ibdev(0, 1, 0, T10s, 1, 0, ud).iberr, int(EDVR));
        QVERIFY(driver.version().isEmpty());
        clock.advance(100ms);
        QCOMPARE(driver.ibdev(0, 1, 0, T10s, 1, 0, ud).ibsta, int(CMPL));
        QCOMPARE(ud, int(PrologixDriver::kDescriptor));
        QCOMPARE(driver.ibwrt(ud, "@B", 2).ibsta, int(CMPL));
    }

    // Something that takes the connection but does not speak the adapter's language.
    void silentPeerIsNoAdapter() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        core::PrologixAddress address;
        address.host = QStringLiteral("127.0.0.1");
        address.port = silent.serverPort();
        VirtualClock clock;
        const PrologixDriver driver(RigSettings(address, Time::Virtual), clock);
        QVERIFY(driver.connectError());
        QCOMPARE(driver.connectError()->message,
                 QStringLiteral("127.0.0.1:%1 did not answer as a Prologix-compatible GPIB "
                                "adapter (no answer to ++ver within 3 s)")
                     .arg(address.port));
        QVERIFY(clock.elapsed() >= 3s);
    }
};

QTEST_GUILESS_MAIN(TestPrologix)
#include "test_prologix.moc"
