// Hostile and clumsy clients, as a table of trials on 127.0.0.1: each trial does its worst to
// one door of the program (the INDI driver under indiserver, the telescope link, the settings
// file, the Alpaca device), then checks that the program still serves a well-behaved client and
// that no frame was lost or carries another's name.
//
// Trials of the same doors kept elsewhere, not repeated here:
//   test_indi_driver refusesBadValues       exposure NaN, inf, -inf, negative; frame NaN
//   test_indi_driver formatsInClientText    printf directives in every text property
//   test_indi_driver abortThenRefusal       an abort while the camera exposes
//   test_indi_driver secondExposureWhileRunning   a second exposure on the same client
//   test_indi_driver localUpload            a hidden frame a crashed save left, published
//   test_telescope_link (tests/telescope)   messages split, joined and cut, byte by byte
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include "AlpacaTrials.h"
#include "HostileRig.h"
#include "RecordingMessages.h"
#include "SettingsRun.h"
#include "VirtualClock.h"
#include "WindowRig.h"
#include "core/Settings.h"
#include "gpib/Factory.h"
#include "telescope/PositionMessage.h"
#include "telescope/TelescopeLink.h"
#include "ui/frmMain.h"

namespace {

const QByteArray kTimingOutBus = "sim:image-times-out:timeout=3:quick";
// An exposure of a second on the quick simulator: long enough for a second request to come
// while it runs.
const QByteArray kSecondLong = "100";

}  // namespace

class TestHostileClients : public QObject {
    Q_OBJECT

    std::unique_ptr<IndiRig> m_indi;   // started by the first INDI trial of a part
    std::unique_ptr<IndiRig> m_kills;  // the driver that stops where the trial says
    std::unique_ptr<WindowRig> m_window;
    std::unique_ptr<AlpacaRig> m_alpaca;

    IndiRig& Indi() {
        if (!m_indi) {
            m_indi = std::make_unique<IndiRig>();
            if (!m_indi->Start()) qFatal("indiserver with the driver did not start");
        }
        return *m_indi;
    }

private Q_SLOTS:
    void init() {
        if (QByteArray(QTest::currentTestFunction()).startsWith("indi") &&
            QStandardPaths::findExecutable(QStringLiteral("indiserver")).isEmpty())
            QSKIP("indiserver is not installed (Debian's indi-bin)");
    }

    // One request each, from a client that is then served as usual: the request answered as
    // the row says, the camera told nothing of it, and the same driver process serving.
    void indiRequests_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("throwaway");  // sent by a client that then goes away
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("state");    // the property's answer; empty: none
        QTest::addColumn<QString>("message");  // a piece of the message that comes with it
        // A text of 10 MB brought the driver down in libindi 1.9.9 as it was echoed (so does
        // a text of 3 MB, and the field's simulator falls the same way): texts past 4 KiB are
        // refused before they are echoed.
        const auto exposure = [](const QByteArray& value) {
            return SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", value);
        };
        const auto bus = [](const QByteArray& value) {
            return SetText("CAMERA_BUS", {{"BACKEND", value}});
        };
        QTest::newRow("exposure 1e308") << exposure("1e308") << false << "CCD_EXPOSURE"
                                        << "Alert"
                                        << "out of bounds";
        QTest::newRow("exposure as text") << exposure("soon") << false << "CCD_EXPOSURE"
                                          << ""
                                          << "Bad format soon";
        QTest::newRow("bus empty") << bus("") << false << "CAMERA_BUS"
                                   << "Alert"
                                   << "is not one of";
        QTest::newRow("bus of 100,000 characters")
            << bus(QByteArray(100000, 'x')) << false << "CAMERA_BUS"
            << "Alert"
            << "100000 bytes long, more than the 4096 taken";
        QTest::newRow("bus a path") << bus("/dev/ttyUSB0") << false << "CAMERA_BUS"
                                    << "Alert"
                                    << "is not one of";
        QTest::newRow("element of 10 MB")
            << SetText("FITS_HEADER", {{"FITS_OBJECT", QByteArray(10 << 20, 'M')}}) << false
            << "FITS_HEADER"
            << "Alert"
            << "10485760 bytes long, more than the 4096 taken";
        QTest::newRow("upload folder of 5,000 characters")
            << SetText("UPLOAD_SETTINGS", {{"UPLOAD_DIR", "/tmp/" + QByteArray(4995, 'u')}})
            << false << "UPLOAD_SETTINGS"
            << "Alert"
            << "5000 bytes long, more than the 4096 taken";
        QTest::newRow("unclosed XML")
            << QByteArray(
                   "<newTextVector device=\"Star 1 CCD\" name=\"FITS_HEADER\"><oneText "
                   "name=\"FITS_OBJECT\">never closed")
            << true << "FITS_HEADER"
            << ""
            << "";
        // libindi's own dispatch ends a driver on these; the driver answers them with its
        // properties instead, as libindi answers a good one.
        QTest::newRow("getProperties without a version")
            << QByteArray("<getProperties/>") << true << ""
            << ""
            << "";
        QTest::newRow("getProperties of version 9")
            << QByteArray("<getProperties version=\"9.0\" device=\"Star 1 CCD\"/>") << true << ""
            << ""
            << "";
        QTest::newRow("unclosed XML of 10 MB")
            << QByteArray(
                   "<newTextVector device=\"Star 1 CCD\" name=\"FITS_HEADER\"><oneText "
                   "name=\"FITS_OBJECT\">") +
                   QByteArray(10 << 20, 'M')
            << true << "FITS_HEADER"
            << ""
            << "";
    }

    void indiRequests() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, throwaway);
        QFETCH(QString, property);
        QFETCH(QString, state);
        QFETCH(QString, message);
        IndiRig& rig = Indi();
        const qint64 driver = rig.server.DriverPid();
        const qsizetype commands = rig.server.Commands().size();
        if (throwaway) {
            QTcpSocket clumsy;
            clumsy.connectToHost(QStringLiteral("127.0.0.1"), rig.server.port());
            QVERIFY(clumsy.waitForConnected(5000));
            clumsy.write(xml);
            QVERIFY(clumsy.waitForBytesWritten(20000) || clumsy.bytesToWrite() == 0);
            clumsy.disconnectFromHost();
        } else {
            rig.client.Mark();
            rig.client.Send(xml);
            if (!state.isEmpty()) QCOMPARE(rig.client.WaitState(property), state);
            rig.client.WaitFor(QRegularExpression::escape(message), 5);
            QVERIFY2(rig.client.Messages().contains(message), qPrintable(rig.client.Messages()));
            // libindi answers a number it cannot read with its message alone.
            if (state.isEmpty())
                QVERIFY(!rig.client.since().contains("name=\"" + property.toLatin1() + '"'));
        }
        QCOMPARE(rig.server.Commands().size(), commands);
        QVERIFY(rig.Serves(QTest::currentDataTag()));
        QCOMPARE(rig.server.DriverPid(), driver);
    }

    // Local upload folders and prefixes a client may give: the frame is saved whole where the
    // row says, inside the folder, or (where it cannot be) goes to the client, with the reason.
    void indiUpload_data() {
        QTest::addColumn<QString>("folder");  // "SCRATCH" stands for a folder of the test's
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("saved");    // where the frame must stand; empty: the client
        QTest::addColumn<QString>("message");  // a piece of the message that says so
        const QString deep = QStringLiteral("/") + QString(200, u'd');
        QTest::newRow("folder with ..") << "SCRATCH/up/../dotdot"
                                        << "Light_XXX"
                                        << "dotdot/Light_001.fits"
                                        << "Image saved to";
        QTest::newRow("prefix with ..") << "SCRATCH/pre"
                                        << "../Light_XXX"
                                        << "pre/_.._Light_001.fits"
                                        << "Image saved to";
        // The driver's home is the server's folder; the test's is elsewhere in /tmp.
        QTest::newRow("folder outside the home") << "SCRATCH/outside"
                                                 << "Light_XXX"
                                                 << "outside/Light_001.fits"
                                                 << "Image saved to";
        QTest::newRow("folder not writable") << "SCRATCH/locked"
                                             << "Light_XXX"
                                             << ""
                                             << "Permission denied";
        // Longer than a name may be; a text of 5,000 characters is refused when set (above).
        QTest::newRow("prefix of 300 characters") << "SCRATCH/long" << QString(300, u'p') << ""
                                                  << "File name too";
        QTest::newRow("folder of 4,000 characters")
            << QStringLiteral("SCRATCH") + deep.repeated(20) << "Light_XXX"
            << QString(deep.repeated(20) + QStringLiteral("/Light_001.fits")).mid(1)
            << "Image saved to";
        QTest::newRow("prefix without XXX") << "SCRATCH/plain"
                                            << "Frame"
                                            << "plain/Frame.fits"
                                            << "Image saved to";
        QTest::newRow("prefix without XXX, again") << "SCRATCH/plain"
                                                   << "Frame"
                                                   << "plain/Frame_001.fits"
                                                   << "Image saved to";
    }

    void indiUpload() {
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        QFETCH(QString, saved);
        QFETCH(QString, message);
        IndiRig& rig = Indi();
        const QString scratch = rig.scratch.path();
        folder.replace(QStringLiteral("SCRATCH"), scratch);
        if (folder.endsWith(QStringLiteral("/locked"))) {
            // Root writes into any folder: the refusal cannot be tried as root.
            if (::geteuid() == 0) QSKIP("running as root, who may write into any folder");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QByteArray object = QTest::currentDataTag();
        QVERIFY(rig.Label(object));
        QCOMPARE(rig.Request(SetText("UPLOAD_SETTINGS", {{"UPLOAD_DIR", folder.toUtf8()},
                                                         {"UPLOAD_PREFIX", prefix.toUtf8()}}),
                             QStringLiteral("UPLOAD_SETTINGS")),
                 QStringLiteral("Ok"));
        QCOMPARE(
            rig.Request(SetSwitch("UPLOAD_MODE", "UPLOAD_LOCAL"), QStringLiteral("UPLOAD_MODE")),
            QStringLiteral("Ok"));
        const QStringList before = Entries(scratch);
        QCOMPARE(rig.client.Expose("0.1"), QStringLiteral("Ok"));
        rig.client.WaitFor(QRegularExpression::escape(message), 5);
        QVERIFY2(rig.client.Messages().contains(message), qPrintable(rig.client.Messages()));
        // Nothing lands beside the folders the rows name.
        QCOMPARE(Entries(scratch), before);
        if (saved.isEmpty()) {
            QVERIFY(rig.client.Messages().contains(QStringLiteral("goes to the client instead")));
            const FrameFacts frame = ReceivedFrame(rig.client.since(), scratch);
            QVERIFY(frame.whole);
            QCOMPARE(frame.object, QString::fromLatin1(object));
        } else {
            QVERIFY(!rig.client.since().contains("<setBLOBVector"));
            const FrameFacts frame = ReadFrame(scratch + u'/' + saved);
            QVERIFY2(frame.whole, qPrintable(rig.client.Messages()));
            QCOMPARE(frame.object, QString::fromLatin1(object));
        }
        QVERIFY(rig.Serves(object + " afterwards"));
    }

    // Two clients ask for an exposure at the same moment: one runs, the other is refused with
    // the reason, and both receive the one frame.
    void indiTwoClientsAtOnce() {
        IndiRig& rig = Indi();
        DriverClient other;
        QVERIFY(other.Open(rig.server.port()));
        QVERIFY(rig.Label("both"));
        QVERIFY(
            other.WaitFor(QStringLiteral("<defTextVector[^>]*name=\"FITS_HEADER\"")).hasMatch());
        const qsizetype commands = rig.server.Commands().size();
        rig.client.Mark();
        other.Mark();
        rig.client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", kSecondLong));
        other.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", kSecondLong));
        const QString done =
            QStringLiteral("<setNumberVector[^>]*name=\"CCD_EXPOSURE\"[^>]*state=\"Ok\"");
        for (DriverClient* client : {&rig.client, &other}) {
            QVERIFY(client->WaitFor(QStringLiteral("the running one goes on")).hasMatch());
            QVERIFY(client->WaitFor(done).hasMatch());
            const FrameFacts frame = ReceivedFrame(client->since(), rig.scratch.path());
            QVERIFY(frame.whole);
            QCOMPARE(frame.object, QStringLiteral("both"));
        }
        QCOMPARE(rig.server.Commands().mid(commands).count(QStringLiteral(":J")), 1);
        QCOMPARE(rig.client.since().count("<setBLOBVector"), 1);
        QVERIFY(rig.Serves("after two at once"));
    }

    // An abort sent with the request (it lands before the take or as the camera starts) and
    // one during the image read: the exposure ends without an image, and the next one works.
    void indiAbortPhases() {
        IndiRig& rig = Indi();
        const QByteArray abort = SetSwitch("CCD_ABORT_EXPOSURE", "ABORT");
        const QString ended =
            QStringLiteral("<setNumberVector[^>]*name=\"CCD_EXPOSURE\"[^>]*state=\"(Idle|Alert)\"");

        // With the request, before the take or as the camera starts: no image is read.
        const qsizetype commands = rig.server.Commands().size();
        rig.client.Mark();
        rig.client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", kSecondLong) + '\n' +
                        abort);
        QVERIFY(rig.client.WaitFor(ended).hasMatch());
        QVERIFY(!rig.server.Commands().mid(commands).contains(QStringLiteral(":J")));
        QVERIFY(!rig.client.since().contains("<setBLOBVector"));
        QVERIFY(ServesOnceFree(rig, "after an abort before the start"));

        // During the read: a bus whose image never comes, so the read lasts its time-out.
        QCOMPARE(rig.Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        QCOMPARE(rig.client.Connect(kTimingOutBus), QStringLiteral("Ok"));
        rig.client.Mark();
        rig.client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.1"));
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.server.Commands().endsWith(QStringLiteral(":J")); }, 20000));
        QElapsedTimer timer;
        timer.start();
        rig.client.Send(abort);
        QVERIFY(rig.client.WaitFor(ended).hasMatch());
        qInfo("the read ended %lld ms after the abort", timer.elapsed());
        QVERIFY(!rig.client.since().contains("<setBLOBVector"));
        // The read's bus call runs on to its time-out, and the bus stays as it is until then.
        QCOMPARE(rig.Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Alert"));
        rig.client.WaitFor(QStringLiteral("has not returned yet"), 5);
        QVERIFY2(rig.client.Messages().contains(QStringLiteral("disconnect again once it has")),
                 qPrintable(rig.client.Messages()));
        // libindi takes a refused disconnect for a disconnect, so the client connects anew: once
        // the bus call has returned, a new bus serves. (A connect that replaced the bus under
        // the waiting read left the driver busy for good.)
        QString state;
        for (int attempt = 0; attempt < 20 && state != QLatin1String("Ok"); ++attempt) {
            if (attempt > 0) QTest::qWait(1000);
            state = rig.client.Connect("sim:quick");
            QVERIFY2(state == QLatin1String("Ok") || rig.client.Messages().contains(QStringLiteral(
                                                         "connect again once it has")),
                     qPrintable(rig.client.Messages()));
        }
        QCOMPARE(state, QStringLiteral("Ok"));
        QVERIFY(ServesOnceFree(rig, "after an abort in the read"));
        qInfo("served again %lld ms after the abort", timer.elapsed());
    }

    // A client that goes away while its image is on the way, and one that never reads its
    // socket (indiserver queues the images for it, up to its own limit of 128 MB): the driver
    // and the other client go on, frame after frame.
    void indiClientsThatStopReading() {
        IndiRig& rig = Indi();
        const qint64 driver = rig.server.DriverPid();
        {
            IndiWire leaving;
            QVERIFY(leaving.Open(rig.server.port()));
            leaving.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.1"));
            QVERIFY(leaving.WaitFor(QStringLiteral("<setBLOBVector")).hasMatch());
        }
        QVERIFY(rig.Serves("after a client left during the image"));

        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(rig.server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const QByteArray hello = "<getProperties version=\"1.7\"/>\n<enableBLOB device=\"" +
                                 kDevice + "\">Also</enableBLOB>\n";
        QCOMPARE(::send(silent, hello.constData(), size_t(hello.size()), 0), hello.size());
        // Ten frames of about 600 kB as text each: more than the socket buffers hold.
        for (int frame = 1; frame <= 10; ++frame)
            QVERIFY(rig.Serves("beside a client that never reads " + QByteArray::number(frame)));
        QCOMPARE(rig.server.DriverPid(), driver);
        QCOMPARE(rig.server.process().state(), QProcess::Running);
        ::close(silent);
        QVERIFY(rig.Serves("after the silent client"));
    }

    // A hostile telescope computer: the window stays drawn and answers a click throughout,
    // its memory and open files stay bounded, and the next well-formed target shows whole.
    void telescopeLink_data() {
        QTest::addColumn<QString>("trial");
        for (const char* trial :
             {"1 MB in one write", "NUL and high bytes inside a message", "silent for 5 s",
              "closes 1,000 times in a row", "accepts and never reads"})
            QTest::newRow(trial) << QString::fromLatin1(trial);
    }

    void telescopeLink() {
        QFETCH(QString, trial);
        if (!m_window) {
            m_window = std::make_unique<WindowRig>();
            QVERIFY(m_window->Start());
            QVERIFY(m_window->ClickedAndApplied());
        }
        WindowRig& rig = *m_window;
        const qint64 memory = ResidentKilobytes();
        const qsizetype files = OpenFiles();
        if (trial.startsWith(u'1')) {
            auto* link = rig.window->findChild<telescope::TelescopeLink*>();
            QVERIFY(link);
            const qint64 read = link->bytesRead();
            rig.peer->write(QByteArray(1 << 20, 'x'));
            QVERIFY(rig.Drawn());
            // All of it read; being more than a message, it is read as one, by position.
            QVERIFY(QTest::qWaitFor([&] { return link->bytesRead() == read + (1 << 20); }, 20000));
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.Label("txtMessage").contains(QString(20, u'x')); }, 20000));
            QVERIFY(link->heldBytes() < telescope::kMessageLength);
            QVERIFY(rig.Drawn());
        } else if (trial.startsWith(u'N')) {
            QByteArray message =
                telescope::BuildPositionMessage(QStringLiteral("M42"), QStringLiteral("05 35 17.3"),
                                                QStringLiteral("-05 23 28.00"));
            message[3] = '\0';
            message[4] = char(0xff);
            message[5] = char(0xe9);
            message[15] = '\0';
            rig.peer->write(message);
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.Label("txtMessage").contains(QStringLiteral("M42")); }, 20000));
            QVERIFY(rig.Drawn());
            const QString file = rig.Label("txtFilename");
            QVERIFY2(!file.contains(QChar(0)) && !file.contains(u'/'), qPrintable(file));
        } else if (trial.startsWith(u's')) {
            for (int second = 0; second < 5; ++second) {
                QTest::qWait(1000);
                QVERIFY(rig.Drawn());
            }
        } else if (trial.startsWith(u'c')) {
            for (int round = 0; round < 1000; ++round) {
                rig.Reconnect();
                QVERIFY(rig.Accept());
                // In order and by reset, by turns.
                if (round % 2)
                    rig.peer->close();
                else
                    rig.peer->abort();
                if (round % 100 == 0) QVERIFY(rig.Drawn());
            }
            QVERIFY(QTest::qWaitFor([&] {
                return rig.Label("lblState").contains(QStringLiteral("Telescope Connection: "));
            }));
        } else {
            // The program never writes to the telescope computer; what it would write waits.
            rig.peer->setReadBufferSize(1);
            QVERIFY(rig.Drawn());
        }
        QVERIFY(rig.ClickedAndApplied());
        qInfo("resident memory %lld kB -> %lld kB, open files %lld -> %lld", memory,
              ResidentKilobytes(), qint64(files), qint64(OpenFiles()));
#ifndef __SANITIZE_ADDRESS__
        // Under AddressSanitizer freed memory is held back in its quarantine (up to 256 MB), so
        // resident memory says nothing there; its leak check at exit does the same work.
        QVERIFY(ResidentKilobytes() < memory + 16 * 1024);
#endif
        QVERIFY(OpenFiles() <= files + 2);
    }

    // Every key of the settings file with a value it cannot use, or can use only as a text:
    // the program reads the file and goes on (here as far as the missing display), a refused
    // value named with the file and the key, and shown as it is in the file.
    void settingsValues_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("refused");
        const QList<QPair<const char*, QByteArray>> values{{"empty", ""},
                                                           {"huge", QByteArray(100000, '7')},
                                                           {"negative", "-1"},
                                                           {"not a number", "seven"},
                                                           {"not UTF-8", "\xff\xfe\x80"}};
        // Keys whose value is any text, and those for which an empty one is refused too.
        const QList<QByteArray> anyText{"telescope", "observatory-url"};
        const QList<QByteArray> nonEmpty{"image-root", "data-dir"};
        for (const QByteArray key : {"camera", "image-root", "data-dir", "telescope",
                                     "telescope-port", "observatory-url", "skip-logon"})
            for (const auto& [kind, value] : values) {
                const bool taken =
                    anyText.contains(key) || (nonEmpty.contains(key) && !value.isEmpty());
                QTest::addRow("%s %s", key.constData(), kind) << key << value << !taken;
            }
    }

    void settingsValues() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, refused);
        const SettingsRun run(key + '=' + value + '\n');
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("DISPLAY")), qPrintable(run.err.left(500)));
        const QString named = QStringLiteral("Settings file %1, key \"%2\": ")
                                  .arg(run.file, QString::fromLatin1(key));
        QCOMPARE(run.err.contains(named), refused);
        if (refused) {
            const QString line = run.err.section(named, 1).section(u'\n', 0, 0);
            QVERIFY2(line.contains(QString::fromUtf8(value)), qPrintable(line.left(500)));
        }
    }

    // An image root that is a file, a link to nothing, a name too long or not UTF-8: the
    // settings are taken as they are (the disk may be mounted later), and the main window,
    // started on them as the program starts it, names the root when it cannot save there.
    void settingsImageRoot_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("name");  // the root's name in a folder of the test's
        QTest::newRow("root is a file") << "file" << QByteArray("CCDImages");
        QTest::newRow("root is a dangling link") << "link" << QByteArray("CCDImages");
        QTest::newRow("root of 100,000 characters") << "missing" << QByteArray(100000, 'r');
        QTest::newRow("root not UTF-8") << "missing" << QByteArray("CCD\xff\xfeImages");
    }

    void settingsImageRoot() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, name);
        QTemporaryDir disk;
        const QByteArray path = QFile::encodeName(disk.path()) + '/' + name;
        const QString root = QFile::decodeName(path);
        if (kind == u"link") {
            QVERIFY(QFile::link(disk.filePath(QStringLiteral("unmounted/CCDImages")), root));
        } else if (kind == u"file") {
            QFile file(root);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray ini = "image-root=" + path + "\ncamera=sim:quick\n" +
                               "telescope-port=1\nskip-logon=true\ndata-dir=" +
                               QFile::encodeName(disk.filePath(QStringLiteral("data"))) + '\n';
        const SettingsRun run(ini);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(!run.err.contains(QStringLiteral("Settings file")), qPrintable(run.err));

        QSettings file(run.file, QSettings::IniFormat);
        const core::ParsedCommandLine parsed =
            core::ParseCommandLine({QStringLiteral("tessaly")}, file);
        // As the settings file's reader reads it: bytes that are not UTF-8 each become U+FFFD.
        QCOMPARE(parsed.settings.imageRoot, QString::fromUtf8(path));
        RecordingMessages boxes;
        // Its waits (the camera's start-up exposure above all) pass on a clock of the test's.
        VirtualClock clock;
        ui::frmMain window({.settings = parsed.settings,
                            .backend = gpib::MakeBackend(parsed.settings.camera),
                            .messages = &boxes,
                            .clock = &clock});
        window.Load();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char* button : {"Expose", "Save"})
            QTest::mouseClick(window.findChild<QPushButton*>(QString::fromLatin1(button)),
                              Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !boxes.shown.isEmpty(); }, 20000));
        QVERIFY2(boxes.texts().join(u'\n').contains(parsed.settings.imageRoot),
                 qPrintable(boxes.texts().join(u'\n').left(1000)));
    }

    // ASCOM Alpaca: the program tessaly-alpaca on the quick simulator, one process for every
    // row. After each, a well-behaved client is served (a state read, a light and its whole
    // image) and the program's resident memory stays bounded (printed; the bound is generous,
    // the program holds a few frames at most).
    void alpacaClients_data() {
        QTest::addColumn<AlpacaTrial>("trial");
        QTest::newRow("request line of 1 MB") << &alpacatrials::LongRequestLine;
        QTest::newRow("10,000 headers") << &alpacatrials::ManyHeaders;
        QTest::newRow("body that never ends") << &alpacatrials::EndlessBody;
        QTest::newRow("body of a terabyte announced") << &alpacatrials::AnnouncedEndlessBody;
        QTest::newRow("500 connections held open") << &alpacatrials::HeldConnections;
        QTest::newRow("image read a byte a second") << &alpacatrials::SlowImageReader;
        QTest::newRow("every member with every wrong type") << &alpacatrials::WrongTypes;
    }
    void alpacaClients() {
        QFETCH(AlpacaTrial, trial);
        if (!m_alpaca) {
            m_alpaca = std::make_unique<AlpacaRig>();
            QString why;
            QVERIFY2(m_alpaca->Start(why), qPrintable(why));
        }
        AlpacaRig& rig = *m_alpaca;
        const QString problem = trial(rig);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rig.program.state(), QProcess::Running);
        const QString served = rig.Serves();
        QVERIFY2(served.isEmpty(), qPrintable(served));
        const qint64 resident = rig.ResidentKilobytes();
        qInfo("tessaly-alpaca resident: %lld kB", resident);
        QVERIFY(resident > 0 && resident < 500 * 1024);
    }

    // kill -9 of the driver at each step of a local save (stop_at.c stops it there): no partial
    // file under a final name, and after indiserver restarts the driver, the next frame into
    // the folder publishes every whole frame left hidden and takes the next number. Four
    // restarts of one server, well under its limit of ten.
    void indiKilledDuringSave_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("stopped");     // the final names when it stopped
        QTest::addColumn<QStringList>("afterwards");  // the folder's files, OBJECT of each
        QTest::addColumn<QString>("note");            // what the driver said of the folder
        const QStringList none;
        QTest::newRow("write") << "write" << none << QStringList{"after write"}
                               << "An incomplete frame an interrupted save left";
        QTest::newRow("flush") << "flush" << none << QStringList{"killed at flush", "after flush"}
                               << "A frame an interrupted save left hidden is now";
        QTest::newRow("link") << "link" << none << QStringList{"killed at link", "after link"}
                              << "A frame an interrupted save left hidden is now";
        QTest::newRow("unlink") << "unlink" << QStringList{"Light_001.fits"}
                                << QStringList{"killed at unlink", "after unlink"} << "";
    }

    void indiKilledDuringSave() {
        QFETCH(QString, step);
        QFETCH(QStringList, stopped);
        QFETCH(QStringList, afterwards);
        QFETCH(QString, note);
        if (!m_kills) {
            m_kills = std::make_unique<IndiRig>();
            const QString knob = m_kills->scratch.filePath(QStringLiteral("stop-at"));
            QVERIFY(m_kills->Start({QStringLiteral("LD_PRELOAD=" STOP_AT),
                                    QStringLiteral("TESSALY_STOP_AT=") + knob,
                                    QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0")}));
        }
        IndiRig& rig = *m_kills;
        const QString folder = rig.scratch.filePath(QStringLiteral("killed-") + step);
        const auto save = [&](const QByteArray& object) {
            return rig.Label(object) &&
                   rig.Request(SetText("UPLOAD_SETTINGS", {{"UPLOAD_DIR", folder.toUtf8()},
                                                           {"UPLOAD_PREFIX", "Light_XXX"}}),
                               QStringLiteral("UPLOAD_SETTINGS")) == QLatin1String("Ok") &&
                   rig.Request(SetSwitch("UPLOAD_MODE", "UPLOAD_LOCAL"),
                               QStringLiteral("UPLOAD_MODE")) == QLatin1String("Ok");
        };
        QVERIFY(save("killed at " + step.toLatin1()));
        QFile knob(rig.scratch.filePath(QStringLiteral("stop-at")));
        QVERIFY(knob.open(QIODevice::WriteOnly));
        knob.write(step.toLatin1());
        knob.close();
        const qint64 driver = rig.server.DriverPid();
        rig.client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.1"));
        QVERIFY(QTest::qWaitFor([&] { return ProcessState(driver) == 'T'; }, 20000));

        // Stopped: the hidden file, and under a final name only a whole frame.
        QStringList visible;
        for (const QString& name : Entries(folder))
            if (!name.startsWith(u'.')) visible << name;
        QCOMPARE(visible, stopped);
        QCOMPARE(Entries(folder).size(), stopped.size() + 1);
        for (const QString& name : visible)
            QVERIFY2(ReadFrame(folder + u'/' + name).whole, qPrintable(name));
        QCOMPARE(::kill(pid_t(driver), SIGKILL), 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const qint64 now = rig.server.DriverPid();
                return now != 0 && now != driver;
            },
            20000));
        QVERIFY(rig.client.WaitFor(QStringLiteral("<defSwitchVector[^>]*name=\"CONNECTION\""))
                    .hasMatch());
        QCOMPARE(rig.client.Connect("sim:quick"), QStringLiteral("Ok"));
        QVERIFY(save("after " + step.toLatin1()));
        QCOMPARE(rig.client.Expose("0.1"), QStringLiteral("Ok"));
        QVERIFY2(rig.client.Messages().contains(note), qPrintable(rig.client.Messages()));

        QStringList objects;
        for (const QString& name : Entries(folder)) {
            const FrameFacts frame = ReadFrame(folder + u'/' + name);
            QVERIFY2(frame.whole, qPrintable(name));
            objects << frame.object;
        }
        QCOMPARE(objects, afterwards);
        QCOMPARE(Entries(folder).last(),
                 QStringLiteral("Light_%1.fits").arg(afterwards.size(), 3, 10, QChar(u'0')));
        QVERIFY(rig.Serves("served after the kill at " + step.toLatin1()));
    }
};

QTEST_MAIN(TestHostileClients)
#include "test_hostile_clients.moc"
