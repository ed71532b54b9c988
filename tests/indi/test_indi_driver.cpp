// The driver as clients use it: indiserver with the built driver on a free port and a private
// socket, the simulated camera behind it, a plain XML client in front. Runs on the real clock
// (the camera's own waits), with exposures of a fraction of a second.
#include <fitsio.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "DriverRig.h"
#include "core/Frame.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "gpib/SimImage.h"

namespace {

// The pixels of a FITS file as 16-bit values in file order, through CFITSIO.
std::vector<short> Pixels(const QString& path, QString* imageType = nullptr,
                          QString* frameType = nullptr) {
    fitsfile* file = nullptr;
    int status = 0;
    const QByteArray name = QFile::encodeName(path);
    if (fits_open_file(&file, name.constData(), READONLY, &status)) return {};
    long axes[2] = {0, 0};
    int naxis = 0;
    fits_get_img_dim(file, &naxis, &status);
    fits_get_img_size(file, 2, axes, &status);
    std::vector<short> pixels(size_t(axes[0] * axes[1]));
    int anyNull = 0;
    fits_read_img(file, TSHORT, 1, long(pixels.size()), nullptr, pixels.data(), &anyNull, &status);
    char text[FLEN_VALUE] = {};
    if (imageType && fits_read_key(file, TSTRING, "IMAGETYP", text, nullptr, &status) == 0)
        *imageType = QString::fromLatin1(text);
    if (frameType && fits_read_key(file, TSTRING, "FRAME", text, nullptr, &status) == 0)
        *frameType = QString::fromLatin1(text);
    fits_close_file(file, &status);
    if (status != 0 || naxis != 2 || axes[0] != core::kFrameColumns || axes[1] != core::kFrameRows)
        return {};
    return pixels;
}

// The simulated controller without the camera's waits, so a frame takes a moment; the waits
// themselves are tried on the program's clock in the capture session's test.
const QByteArray kQuick = "sim:quick";
// An exposure that leaves a client time to act while it runs: 3 s on the quick simulator.
const QByteArray kLongSeconds = "300";

}  // namespace

class TestIndiDriver : public QObject {
    Q_OBJECT

private:
    Server m_server;
    DriverClient m_client;
    QTemporaryDir m_scratch;
    int m_programFiles = 0;

    QString Request(const QByteArray& xml, const QString& property, int seconds = 20) {
        return m_client.Request(xml, property, seconds);
    }
    QString Expose(const QByteArray& seconds) { return m_client.Expose(seconds); }
    QString Connect(const QByteArray& bus) { return m_client.Connect(bus); }

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("indiserver")).isEmpty())
            QSKIP("indiserver is not installed (Debian's indi-bin)");
        QVERIFY(m_server.Start());
        QVERIFY(m_client.Open(m_server.port()));
        QVERIFY(
            m_client.WaitFor(QStringLiteral("<defTextVector[^>]*name=\"CAMERA_BUS\"")).hasMatch());
    }

    // Connecting runs the program's start-up queries and not its start-up exposure.
    void connectsWithoutStartupExposure() {
        QCOMPARE(Connect(kQuick), QStringLiteral("Ok"));
        QCOMPARE(m_server.Commands(), QStringList({"!A10", "@T", "@B"}));
        // Defined with the temperature read at connect, and not set before that (a client
        // drops a value for a property it does not know).
        const QRegularExpressionMatch defined = m_client.WaitFor(QStringLiteral(
            "<defNumberVector[^>]*name=\"CCD_TEMPERATURE\"[^>]*>\\s*<defNumber[^>]*>\\s*-4[0-9]"));
        QVERIFY(defined.hasMatch());
        QVERIFY(!QString::fromLatin1(m_client.since())
                     .left(defined.capturedStart())
                     .contains(QStringLiteral("name=\"CCD_TEMPERATURE\"")));
        // A capture format to choose: libindi's clients drop an empty CCD_CAPTURE_FORMAT.
        QVERIFY(m_client
                    .WaitFor(QStringLiteral("<defSwitchVector[^>]*name=\"CCD_CAPTURE_FORMAT\"[^>]*>"
                                            "\\s*<defSwitch name=\"INDI_MONO\"[^>]*>\\s*On"))
                    .hasMatch());
        QVERIFY(
            m_client
                .WaitFor(QStringLiteral(
                    "name=\"CAMERA_GAIN\"[^>]*>\\s*<(?:one|def)Number name=\"GAIN\"[^>]*>\\s*1"))
                .hasMatch());
    }

    // The first light after connecting is the simulator's frame 1: its image holds the same
    // values in the same order as the program's own file of that readout.
    void lightMatchesProgramFile() {
        const qsizetype before = m_server.Commands().size();
        QCOMPARE(Expose("0.2"), QStringLiteral("Ok"));
        QCOMPARE(m_server.Commands().mid(before), QStringList({"!A 2", "@T", ":A", ":J"}));

        QVERIFY(m_client.since().contains("format=\".fits\""));
        QString imageType;
        const std::vector<short> ours = ReceivedPixels(&imageType);
        QCOMPARE(imageType, QStringLiteral("Light Frame"));
        QCOMPARE(ours.size(), size_t(core::kFrameColumns * core::kFrameRows));
        QVERIFY(ours == FirstLightPixels());
    }

    void frameTypes_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("imageType");
        QTest::newRow("dark") << QByteArray("FRAME_DARK") << QStringList({"!A 1", ":C", ":B", ":J"})
                              << QStringLiteral("Dark Frame");
        QTest::newRow("bias") << QByteArray("FRAME_BIAS") << QStringList({":C", ":J"})
                              << QStringLiteral("Bias Frame");
        QTest::newRow("flat") << QByteArray("FRAME_FLAT") << QStringList({"!A 1", "@T", ":A", ":J"})
                              << QStringLiteral("Flat Frame");
    }

    void frameTypes() {
        QFETCH(QByteArray, type);
        QFETCH(QStringList, commands);
        QFETCH(QString, imageType);
        QCOMPARE(Request(SetSwitch("CCD_FRAME_TYPE", type.constData()),
                         QStringLiteral("CCD_FRAME_TYPE")),
                 QStringLiteral("Ok"));
        const qsizetype before = m_server.Commands().size();
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        QCOMPARE(m_server.Commands().mid(before), commands);
        QString readType;
        QVERIFY(!ReceivedPixels(&readType).empty());
        QCOMPARE(readType, imageType);
    }

    // Bad values are refused with a message, and the camera hears nothing of them.
    void refusesBadValues_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("message");
        QTest::newRow("time too long")
            << SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "100000")
            << QStringLiteral("CCD_EXPOSURE") << QStringLiteral("out of bounds");
        QTest::newRow("negative time")
            << SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "-1")
            << QStringLiteral("CCD_EXPOSURE") << QStringLiteral("out of bounds");
        // NaN passes libindi's bounds check (and would be a 0 s light with EXPTIME = nan).
        QTest::newRow("time NaN") << SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "nan")
                                  << QStringLiteral("CCD_EXPOSURE")
                                  << QStringLiteral("must be a finite number");
        QTest::newRow("time infinite")
            << SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "inf")
            << QStringLiteral("CCD_EXPOSURE") << QStringLiteral("must be a finite number");
        QTest::newRow("time minus infinity")
            << SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "-inf")
            << QStringLiteral("CCD_EXPOSURE") << QStringLiteral("must be a finite number");
        QTest::newRow("frame NaN")
            << SetNumbers("CCD_FRAME",
                          {{"X", "nan"}, {"Y", "0"}, {"WIDTH", "384"}, {"HEIGHT", "576"}})
            << QStringLiteral("CCD_FRAME") << QStringLiteral("must be a finite number");
        QTest::newRow("sub-frame")
            << SetNumbers("CCD_FRAME",
                          {{"X", "0"}, {"Y", "0"}, {"WIDTH", "100"}, {"HEIGHT", "576"}})
            << QStringLiteral("CCD_FRAME") << QStringLiteral("only its full frame");
        QTest::newRow("binning") << SetNumbers("CCD_BINNING", {{"HOR_BIN", "2"}, {"VER_BIN", "2"}})
                                 << QStringLiteral("CCD_BINNING") << QStringLiteral("no binning");
        QTest::newRow("native transfer format")
            << SetSwitch("CCD_TRANSFER_FORMAT", "FORMAT_NATIVE")
            << QStringLiteral("CCD_TRANSFER_FORMAT") << QStringLiteral("FITS only");
        QTest::newRow("unknown bus")
            << SetText("CAMERA_BUS", {{"BACKEND", "serial:9"}}) << QStringLiteral("CAMERA_BUS")
            << QStringLiteral("is not one of");
        // Longer than libindi lets a message be: the text gives way in its middle, the
        // reason stays whole.
        QTest::newRow("unknown bus, long")
            << SetText("CAMERA_BUS", {{"BACKEND", "serial:" + QByteArray(300, 'x')}})
            << QStringLiteral("CAMERA_BUS") << QStringLiteral("sim or sim:absent; it stays ");
    }

    void refusesBadValues() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, property);
        QFETCH(QString, message);
        const qsizetype before = m_server.Commands().size();
        QCOMPARE(Request(xml, property), QStringLiteral("Alert"));
        m_client.WaitFor(QRegularExpression::escape(message), 5);
        QVERIFY2(m_client.Messages().contains(message), qPrintable(m_client.Messages()));
        QCOMPARE(m_server.Commands().size(), before);
    }

    // Abort ends the wait at once; the camera's own exposure runs on, and a new exposure is
    // refused until then with the time it may start.
    void abortThenRefusal() {
        QCOMPARE(
            Request(SetSwitch("CCD_FRAME_TYPE", "FRAME_LIGHT"), QStringLiteral("CCD_FRAME_TYPE")),
            QStringLiteral("Ok"));
        m_client.Mark();
        m_client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", kLongSeconds));
        QCOMPARE(m_client.WaitState(QStringLiteral("CCD_EXPOSURE")), QStringLiteral("Busy"));
        QCOMPARE(
            Request(SetSwitch("CCD_ABORT_EXPOSURE", "ABORT"), QStringLiteral("CCD_ABORT_EXPOSURE")),
            QStringLiteral("Ok"));
        m_client.WaitFor(QStringLiteral("runs on until"), 5);
        QVERIFY2(m_client.Messages().contains(QStringLiteral("no stop command")),
                 qPrintable(m_client.Messages()));

        QCOMPARE(Request(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", kLongSeconds),
                         QStringLiteral("CCD_EXPOSURE")),
                 QStringLiteral("Alert"));
        m_client.WaitFor(QStringLiteral("can start then"), 5);
        QVERIFY2(m_client.Messages().contains(QRegularExpression(
                     QStringLiteral("runs on until [0-9]{2}:[0-9]{2}:[0-9]{2} UTC"))),
                 qPrintable(m_client.Messages()));
        // No image of the aborted frame was read.
        QVERIFY(!m_server.Commands().endsWith(QStringLiteral(":J")));
        QVERIFY(!m_client.since().contains("<setBLOBVector"));

        // Once the camera's time is over, exposures run again.
        QString state;
        for (int attempt = 0; attempt < 20 && state != QLatin1String("Ok"); ++attempt) {
            // The camera's own time has to pass: a second on the socket between tries.
            m_client.Mark();
            m_client.WaitFor(QStringLiteral("(?!)"), 1);
            state = Expose("0.1");
        }
        QCOMPARE(state, QStringLiteral("Ok"));
    }

    // A second request while an exposure runs (a second client, say) is refused with the time
    // the camera is free; the running exposure is not aborted and its image arrives.
    void secondExposureWhileRunning() {
        const qsizetype before = m_server.Commands().size();
        m_client.Mark();
        m_client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", kLongSeconds));
        QCOMPARE(m_client.WaitState(QStringLiteral("CCD_EXPOSURE")), QStringLiteral("Busy"));
        m_client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.1"));
        QVERIFY(m_client.WaitFor(QStringLiteral("the running one goes on")).hasMatch());
        QVERIFY2(m_client.Messages().contains(QRegularExpression(
                     QStringLiteral("free at about [0-9]{2}:[0-9]{2}:[0-9]{2} UTC"))),
                 qPrintable(m_client.Messages()));
        const QString end =
            m_client
                .WaitFor(QStringLiteral(
                    "<setNumberVector[^>]*name=\"CCD_EXPOSURE\"[^>]*state=\"(Ok|Alert|Idle)\""))
                .captured(1);
        QCOMPARE(end, QStringLiteral("Ok"));
        QVERIFY(m_client.since().contains("<setBLOBVector"));
        QCOMPARE(m_server.Commands().mid(before), QStringList({"!A 3000", "@T", ":A", ":J"}));
    }

    // Local upload: files named by INDI's prefix convention, saved durably, no image sent.
    // What a crashed save left in the directory is resolved before the first frame goes in,
    // even when the directory is named after connecting.
    void localUpload() {
        const QByteArray directory =
            QFile::encodeName(m_scratch.filePath(QStringLiteral("upload")));
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(directory)));
        QFile taken(QString::fromLocal8Bit(directory) + QStringLiteral("/Light_007.fits"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        // A whole frame a crashed save left hidden, of the same size as the window program's.
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        const QByteArray crashed = LastBlob(m_client.since());
        QCOMPARE(crashed.size(), 446400);
        QFile hidden(QString::fromLocal8Bit(directory) +
                     QStringLiteral("/.Light_008.fits.0a1b2c3d.part"));
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.write(crashed);
        hidden.close();
        QCOMPARE(Request(SetText("UPLOAD_SETTINGS",
                                 {{"UPLOAD_DIR", directory}, {"UPLOAD_PREFIX", "Light_XXX"}}),
                         QStringLiteral("UPLOAD_SETTINGS")),
                 QStringLiteral("Ok"));
        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_LOCAL"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        QVERIFY(!m_client.since().contains("<setBLOBVector"));
        const QString recovered =
            QString::fromLocal8Bit(directory) + QStringLiteral("/Light_008.fits");
        const QString saved = QString::fromLocal8Bit(directory) + QStringLiteral("/Light_009.fits");
        QVERIFY2(m_client.Messages().contains(QStringLiteral("left hidden is now ") + recovered),
                 qPrintable(m_client.Messages()));
        QVERIFY2(m_client.Messages().contains(QStringLiteral("Image saved to ") + saved),
                 qPrintable(m_client.Messages()));
        QVERIFY(!Pixels(saved).empty());
        QFile published(recovered);
        QVERIFY(published.open(QIODevice::ReadOnly));
        QVERIFY(published.readAll() == crashed);
        QCOMPARE(
            QDir(QString::fromLocal8Bit(directory)).entryList(QDir::Files | QDir::Hidden).size(),
            3);

        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_BOTH"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        QVERIFY(m_client.since().contains("<setBLOBVector"));
        QVERIFY(
            !Pixels(QString::fromLocal8Bit(directory) + QStringLiteral("/Light_010.fits")).empty());
        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_CLIENT"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
    }

    // The controller switched off: the connection ends in Alert with the bus report, and the
    // driver connects again once the controller is back.
    void controllerOff() {
        QCOMPARE(Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        QCOMPARE(Connect("sim:absent:timeout=0.5"), QStringLiteral("Alert"));
        m_client.WaitFor(QStringLiteral("ibcnt"), 5);
        const QString messages = m_client.Messages();
        QVERIFY2(messages.contains(QStringLiteral("Error clearing device.")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("ENOL")), qPrintable(messages));
        QVERIFY(!messages.contains(QStringLiteral("quitting")));
        QCOMPARE(Connect(kQuick), QStringLiteral("Ok"));
    }

    // Another program holds the camera: the driver does not connect and names the holder.
    void lockHeldByProgram() {
        QCOMPARE(Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_server.home());
        holder.setProcessEnvironment(env);
        holder.start(QStringLiteral(HOLD_LOCK), {QStringLiteral("gpib:0:7")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        QCOMPARE(Connect("gpib:0:7"), QStringLiteral("Alert"));
        m_client.WaitFor(QStringLiteral("in use by"), 5);
        const QString expected =
            QStringLiteral("in use by process %1 (tessaly)").arg(holder.processId());
        QVERIFY2(m_client.Messages().contains(expected), qPrintable(m_client.Messages()));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(Connect(kQuick), QStringLiteral("Ok"));
    }

    // The adapter backend against the adapter simulator on 127.0.0.1: its camera's first light
    // arrives as the built-in simulator's does.
    void adapterBackend() {
        QProcess adapter;
        adapter.start(QStringLiteral(PROLOGIX_SIM),
                      {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(adapter.waitForReadyRead(10000));
        const QString port = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:([0-9]+)"))
                                 .match(QString::fromLatin1(adapter.readLine()))
                                 .captured(1);
        QVERIFY(!port.isEmpty());
        QCOMPARE(Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        const qsizetype before = m_server.Commands().size();
        QCOMPARE(Connect("prologix:127.0.0.1:" + port.toLatin1()), QStringLiteral("Ok"));
        QCOMPARE(Expose("0.2"), QStringLiteral("Ok"));
        QCOMPARE(m_server.Commands().mid(before),
                 QStringList({"!A10", "@T", "@B", "!A 2", "@T", ":A", ":J"}));
        QVERIFY(ReceivedPixels() == FirstLightPixels());
        QCOMPARE(Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        adapter.terminate();
        adapter.waitForFinished(5000);
    }

    // The bus times out in the middle of the readout: the exposure ends in Alert with a
    // message, and the driver stays up and connects again.
    void readoutTimesOut() {
        Server faulty;
        QVERIFY(faulty.Start());
        IndiWire client;
        QVERIFY(client.Open(faulty.port()));
        QVERIFY(
            client.WaitFor(QStringLiteral("<defTextVector[^>]*name=\"CAMERA_BUS\"")).hasMatch());
        client.Send(SetText("CAMERA_BUS", {{"BACKEND", "sim:image-times-out:timeout=0.5:quick"}}));
        client.Send(SetSwitch("CONNECTION", "CONNECT"));
        QVERIFY(client.WaitFor(QStringLiteral("name=\"CONNECTION\"[^>]*state=\"Ok\"")).hasMatch());
        client.Mark();
        client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.1"));
        QVERIFY(
            client.WaitFor(QStringLiteral("name=\"CCD_EXPOSURE\"[^>]*state=\"Alert\"")).hasMatch());
        client.WaitFor(QStringLiteral("did not arrive whole"), 5);
        QVERIFY2(client.Messages().contains(QStringLiteral("TIMO")), qPrintable(client.Messages()));
        // The whole report, though longer than libindi lets one message be.
        QVERIFY2(client.Messages().contains(QStringLiteral("ibcnt")),
                 qPrintable(client.Messages()));
        client.Mark();
        client.Send(SetSwitch("CONNECTION", "DISCONNECT"));
        QVERIFY(
            client.WaitFor(QStringLiteral("name=\"CONNECTION\"[^>]*state=\"Idle\"")).hasMatch());
        client.Mark();
        client.Send(SetSwitch("CONNECTION", "CONNECT"));
        QVERIFY2(client.WaitFor(QStringLiteral("name=\"CONNECTION\"[^>]*state=\"Ok\"")).hasMatch(),
                 qPrintable(client.Messages()));
        QCOMPARE(faulty.process().state(), QProcess::Running);
    }

    // printf conversions in every text a client can set: the driver stays up (the same
    // process) and every text comes back as it was sent, in the property, in its messages and
    // in the image.
    void formatsInClientText() {
        const QByteArray hostile = "%p%s%n%s%s%s%s%s%s%s%s%s%s%s";
        const qint64 driver = m_server.DriverPid();
        QVERIFY(driver > 0);
        if (Request(SetSwitch("CONNECTION", "CONNECT"), QStringLiteral("CONNECTION")) !=
            QLatin1String("Ok"))
            QCOMPARE(Connect(kQuick), QStringLiteral("Ok"));

        // Every text property a client may write, as the driver defines them.
        m_client.Mark();
        m_client.Send(R"(<getProperties version="1.7" device="Star 1 CCD"/>)");
        m_client.Send(R"(<getProperties version="1.7" device="Star 1 CCD" name="CONNECTION"/>)");
        QVERIFY(m_client.WaitFor(QStringLiteral("(<defSwitchVector[^>]*name=\"CONNECTION\".*){2}"))
                    .hasMatch());
        const QString definitions = QString::fromLatin1(m_client.since());
        static const QRegularExpression vector(
            QStringLiteral("<defTextVector[^>]*name=\"(\\w+)\"[^>]*perm=\"(?:rw|wo)\"[^>]*>(.*?)"
                           "</defTextVector>"),
            QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression element(QStringLiteral("<defText name=\"(\\w+)\""));
        QMap<QString, QStringList> writable;
        for (const auto& match : vector.globalMatch(definitions))
            for (const auto& one : element.globalMatch(match.captured(2)))
                writable[match.captured(1)] << one.captured(1);
        QCOMPARE(writable.keys(),
                 QStringList({"ACTIVE_DEVICES", "CAMERA_BUS", "FITS_HEADER", "UPLOAD_SETTINGS"}));

        const QString folder = m_scratch.filePath(QString::fromLatin1(hostile));
        for (auto it = writable.begin(); it != writable.end(); ++it) {
            QList<QPair<QByteArray, QByteArray>> values;
            for (const QString& name : *it)
                values << qMakePair(name.toLatin1(),
                                    name == u"UPLOAD_DIR" ? QFile::encodeName(folder) : hostile);
            const QString state = Request(SetText(qPrintable(it.key()), values), it.key());
            if (it.key() == u"CAMERA_BUS") {
                // Not a bus: refused, the text named in the message.
                QCOMPARE(state, QStringLiteral("Alert"));
                m_client.WaitFor(QRegularExpression::escape(QString::fromLatin1(hostile)), 5);
                QVERIFY2(m_client.Messages().contains(QString::fromLatin1(hostile)),
                         qPrintable(m_client.Messages()));
                continue;
            }
            QCOMPARE(state, QStringLiteral("Ok"));
            for (const QString& name : *it)
                QVERIFY2(m_client.since().contains(
                             "name=\"" + name.toLatin1() + "\">\n" +
                             (name == u"UPLOAD_DIR" ? QFile::encodeName(folder) : hostile)),
                         qPrintable(name + QStringLiteral(": ") +
                                    QString::fromLatin1(m_client.since())));
        }
        QCOMPARE(m_server.DriverPid(), driver);

        // In a local save's path and message, and the image's OBJECT.
        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_LOCAL"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        const QString path = folder + u'/' + QString::fromLatin1(hostile) + QStringLiteral(".fits");
        QVERIFY2(m_client.Messages().contains(QStringLiteral("Image saved to ") + path),
                 qPrintable(m_client.Messages()));
        fitsfile* file = nullptr;
        int status = 0;
        char object[FLEN_VALUE] = {};
        QVERIFY(fits_open_file(&file, QFile::encodeName(path).constData(), READONLY, &status) == 0);
        fits_read_key(file, TSTRING, "OBJECT", object, nullptr, &status);
        fits_close_file(file, &status);
        QCOMPARE(QByteArray(object), hostile);

        // A directory that cannot be made, in the message with its reason; the frame goes to
        // the client all the same.
        QFile inTheWay(m_scratch.filePath(QStringLiteral("plain")));
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        inTheWay.close();
        const QByteArray blocked = QFile::encodeName(inTheWay.fileName()) + '/' + hostile;
        QCOMPARE(Request(SetText("UPLOAD_SETTINGS", {{"UPLOAD_DIR", blocked}}),
                         QStringLiteral("UPLOAD_SETTINGS")),
                 QStringLiteral("Ok"));
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        m_client.WaitFor(QStringLiteral("goes to the client instead"), 5);
        QVERIFY2(m_client.Messages().contains(
                     QString::fromLocal8Bit(blocked) + QStringLiteral(" could not be made: ") +
                     inTheWay.fileName() + QStringLiteral(" is a file, not a directory.")),
                 qPrintable(m_client.Messages()));
        QVERIFY(!ReceivedPixels().empty());
        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_CLIENT"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));

        // A bus that is valid and saved in the configuration, then connected to, twice.
        QCOMPARE(Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(Connect("prologix:/dev/" + hostile), QStringLiteral("Alert"));
            m_client.WaitFor(QStringLiteral("/dev/%p%s%n"), 5);
            QVERIFY2(m_client.Messages().contains(QStringLiteral("/dev/") +
                                                  QString::fromLatin1(hostile)),
                     qPrintable(m_client.Messages()));
        }
        QCOMPARE(m_server.DriverPid(), driver);
        QCOMPARE(Connect(kQuick), QStringLiteral("Ok"));
    }

private:
    // The pixels of the last image received, through a file; empty if it is not a valid image.
    std::vector<short> ReceivedPixels(QString* imageType = nullptr) {
        const QString path = m_scratch.filePath(QStringLiteral("received.fits"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        out.write(LastBlob(m_client.since()));
        out.close();
        return Pixels(path, imageType);
    }

    // The program's own file of a simulated camera's first light of 0.2 s.
    std::vector<short> FirstLightPixels() {
        return ProgramPixels(gpib::SimImage(1).Make(gpib::FrameKind::Light, 0.2, 1));
    }

    // The pixels of the program's own file of a readout, written by its save.
    std::vector<short> ProgramPixels(QByteArray buffer) {
        // A new name each time: the program's save never overwrites a file.
        const QString name = QStringLiteral("Program_%1.fit").arg(++m_programFiles);
        files::FitsHeaderValues values;
        const files::ImageFileResult saved =
            files::WriteImageFile(files::SystemFileSystem(), m_scratch.path(), name,
                                  files::FitsHeader(values), buffer, {}, {});
        if (saved.error) return {};
        return Pixels(saved.path);
    }
};

QTEST_GUILESS_MAIN(TestIndiDriver)
#include "test_indi_driver.moc"
