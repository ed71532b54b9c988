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

#include "IndiServer.h"
#include "IndiWire.h"
#include "core/Frame.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "gpib/SimImage.h"

namespace {

const QByteArray kDevice = "Star 1 CCD";

QByteArray SetNumber(const char* property, const char* element, const QByteArray& value) {
    return "<newNumberVector device=\"" + kDevice + "\" name=\"" + property +
           "\"><oneNumber name=\"" + element + "\">" + value + "</oneNumber></newNumberVector>";
}

QByteArray SetNumbers(const char* property, const QList<QPair<QByteArray, QByteArray>>& values) {
    QByteArray xml = "<newNumberVector device=\"" + kDevice + "\" name=\"" + property + "\">";
    for (const auto& [name, value] : values)
        xml += "<oneNumber name=\"" + name + "\">" + value + "</oneNumber>";
    return xml + "</newNumberVector>";
}

QByteArray SetSwitch(const char* property, const char* element) {
    return "<newSwitchVector device=\"" + kDevice + "\" name=\"" + property +
           "\"><oneSwitch name=\"" + element + "\">On</oneSwitch></newSwitchVector>";
}

QByteArray SetText(const char* property, const QList<QPair<QByteArray, QByteArray>>& values) {
    QByteArray xml = "<newTextVector device=\"" + kDevice + "\" name=\"" + property + "\">";
    for (const auto& [name, value] : values)
        xml += "<oneText name=\"" + name + "\">" + value + "</oneText>";
    return xml + "</newTextVector>";
}

// One indiserver with the driver; the simulated camera's commands go to a log in its home.
struct Server : IndiServer {
    Server() : IndiServer(QStringLiteral(INDI_DRIVER)) {}

    QString commandLog;

    bool Start(const QStringList& extraEnvironment = {}) {
        commandLog = home() + QStringLiteral("/commands.txt");
        return IndiServer::Start(QStringList{QStringLiteral("TESSALY_COMMAND_LOG=") + commandLog,
                                             QStringLiteral("TESSALY_SIM_TIMEOUT=0.5")} +
                                 extraEnvironment);
    }

    // The commands the camera received, in order, without their time stamps.
    QStringList Commands() const {
        QFile file(commandLog);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList commands;
        for (const QString& line :
             QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            commands << line.section(u'\t', 0, 0);
        return commands;
    }
};

QByteArray LastBlob(const QByteArray& received) {
    const qsizetype open = received.lastIndexOf("<oneBLOB");
    if (open < 0) return {};
    const qsizetype start = received.indexOf('>', open) + 1;
    const qsizetype end = received.indexOf("</oneBLOB>", start);
    return QByteArray::fromBase64(received.mid(start, end - start).simplified().replace(' ', ""));
}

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

}  // namespace

class TestIndiDriver : public QObject {
    Q_OBJECT

private:
    Server m_server;
    IndiWire m_client;
    QTemporaryDir m_scratch;
    int m_programFiles = 0;

    // Sends `xml` and waits for the property's answer.
    QString Request(const QByteArray& xml, const QString& property, int seconds = 20) {
        m_client.Mark();
        m_client.Send(xml);
        return m_client.WaitState(property, seconds);
    }

    // One exposure to its end: the state it ended in (Ok once the image is sent).
    QString Expose(const QByteArray& seconds) {
        m_client.Mark();
        m_client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", seconds));
        const QString first = m_client.WaitState(QStringLiteral("CCD_EXPOSURE"));
        if (first != QLatin1String("Busy")) return first;
        return m_client
            .WaitFor(QStringLiteral(
                "<setNumberVector[^>]*name=\"CCD_EXPOSURE\"[^>]*state=\"(Ok|Alert|Idle)\""))
            .captured(1);
    }

    QString Connect(const QByteArray& bus) {
        if (Request(SetText("CAMERA_BUS", {{"BACKEND", bus}}), QStringLiteral("CAMERA_BUS")) !=
            QLatin1String("Ok"))
            return QStringLiteral("bus refused");
        return Request(SetSwitch("CONNECTION", "CONNECT"), QStringLiteral("CONNECTION"));
    }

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
        QCOMPARE(Connect("sim"), QStringLiteral("Ok"));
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
        m_client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.2"));
        QCOMPARE(m_client.WaitState(QStringLiteral("CCD_EXPOSURE")), QStringLiteral("Busy"));
        QCOMPARE(
            Request(SetSwitch("CCD_ABORT_EXPOSURE", "ABORT"), QStringLiteral("CCD_ABORT_EXPOSURE")),
            QStringLiteral("Ok"));
        m_client.WaitFor(QStringLiteral("runs on until"), 5);
        QVERIFY2(m_client.Messages().contains(QStringLiteral("no stop command")),
                 qPrintable(m_client.Messages()));

        QCOMPARE(Request(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.2"),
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

    // Local upload: files named by INDI's prefix convention, saved durably, no image sent.
    void localUpload() {
        const QByteArray directory =
            QFile::encodeName(m_scratch.filePath(QStringLiteral("upload")));
        QVERIFY(QDir().mkpath(QString::fromLocal8Bit(directory)));
        QFile taken(QString::fromLocal8Bit(directory) + QStringLiteral("/Light_007.fits"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QCOMPARE(Request(SetText("UPLOAD_SETTINGS",
                                 {{"UPLOAD_DIR", directory}, {"UPLOAD_PREFIX", "Light_XXX"}}),
                         QStringLiteral("UPLOAD_SETTINGS")),
                 QStringLiteral("Ok"));
        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_LOCAL"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        QVERIFY(!m_client.since().contains("<setBLOBVector"));
        const QString saved = QString::fromLocal8Bit(directory) + QStringLiteral("/Light_008.fits");
        QVERIFY2(m_client.Messages().contains(QStringLiteral("Image saved to ") + saved),
                 qPrintable(m_client.Messages()));
        QVERIFY(!Pixels(saved).empty());
        QCOMPARE(
            QDir(QString::fromLocal8Bit(directory)).entryList(QDir::Files | QDir::Hidden).size(),
            2);

        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_BOTH"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
        QCOMPARE(Expose("0.1"), QStringLiteral("Ok"));
        QVERIFY(m_client.since().contains("<setBLOBVector"));
        QVERIFY(
            !Pixels(QString::fromLocal8Bit(directory) + QStringLiteral("/Light_009.fits")).empty());
        QCOMPARE(Request(SetSwitch("UPLOAD_MODE", "UPLOAD_CLIENT"), QStringLiteral("UPLOAD_MODE")),
                 QStringLiteral("Ok"));
    }

    // The controller switched off: the connection ends in Alert with the bus report, and the
    // driver connects again once the controller is back.
    void controllerOff() {
        QCOMPARE(Request(SetSwitch("CONNECTION", "DISCONNECT"), QStringLiteral("CONNECTION")),
                 QStringLiteral("Idle"));
        QCOMPARE(Connect("sim:absent"), QStringLiteral("Alert"));
        m_client.WaitFor(QStringLiteral("ibcnt"), 5);
        const QString messages = m_client.Messages();
        QVERIFY2(messages.contains(QStringLiteral("Error clearing device.")), qPrintable(messages));
        QVERIFY2(messages.contains(QStringLiteral("ENOL")), qPrintable(messages));
        QVERIFY(!messages.contains(QStringLiteral("quitting")));
        QCOMPARE(Connect("sim"), QStringLiteral("Ok"));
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
        QCOMPARE(Connect("sim"), QStringLiteral("Ok"));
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
        QVERIFY(faulty.Start({QStringLiteral("TESSALY_SIM_FAULT=image-times-out")}));
        IndiWire client;
        QVERIFY(client.Open(faulty.port()));
        QVERIFY(
            client.WaitFor(QStringLiteral("<defTextVector[^>]*name=\"CAMERA_BUS\"")).hasMatch());
        client.Send(SetText("CAMERA_BUS", {{"BACKEND", "sim"}}));
        client.Send(SetSwitch("CONNECTION", "CONNECT"));
        QVERIFY(client.WaitFor(QStringLiteral("name=\"CONNECTION\"[^>]*state=\"Ok\"")).hasMatch());
        client.Mark();
        client.Send(SetNumber("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", "0.1"));
        QVERIFY(
            client.WaitFor(QStringLiteral("name=\"CCD_EXPOSURE\"[^>]*state=\"Alert\"")).hasMatch());
        client.WaitFor(QStringLiteral("did not arrive whole"), 5);
        QVERIFY2(client.Messages().contains(QStringLiteral("TIMO")), qPrintable(client.Messages()));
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
