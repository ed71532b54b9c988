// The installed program as a client meets it: tessaly-alpaca started with the quick simulator
// on a free port of 127.0.0.1, found by discovery over loopback, and a short session through
// HTTP (connect, a light, its image as ImageBytes); then its refusals at start and its end at
// SIGTERM.

#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include "RawHttp.h"

namespace {

const QString kProgram = QStringLiteral(TESSALY_ALPACA);

// A UDP port free a moment ago on 127.0.0.1, for the program's discovery.
quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

QByteArray Form(const QByteArray& member, const QByteArray& form, quint16 port) {
    return "PUT /api/v1/camera/0/" + member +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           QByteArray::number(form.size()) + "\r\n\r\n" + form;
}

// The "Value" of a member's JSON reply, as text; empty when the reply has an error.
QByteArray Value(const rawhttp::Reply& reply) {
    static const QRegularExpression value(QStringLiteral("\"ErrorNumber\":0,.*\"Value\":(.*)\\}$"));
    const auto match = value.match(QString::fromUtf8(reply.body));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

qint32 Int32At(const QByteArray& bytes, int index) {
    return qFromLittleEndian<qint32>(bytes.constData() + 4 * index);
}

}  // namespace

class TestAlpacaProgram : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());  // the bus lock's folder
        return env;
    }

    // Starts the program and reads its first line; empty when it did not say where it listens.
    QString start(QProcess& process, const QStringList& args) {
        process.setProcessEnvironment(environment());
        process.start(kProgram, args);
        if (!process.waitForStarted(20000)) return {};
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(20000);
        return QString::fromUtf8(process.readLine());
    }

private Q_SLOTS:
    void sessionThroughHttp() {
        const quint16 discoveryPort = FreeUdpPort();
        QProcess program;
        const QString line = start(program, {"--camera", "sim:quick", "--port", "0",
                                             "--discovery-port", QString::number(discoveryPort)});
        const auto where =
            QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:([0-9]+)/.*UniqueID "
                                              "([0-9a-f-]{36}).*no authentication"))
                .match(line);
        QVERIFY2(where.hasMatch(), qPrintable(line + program.readAllStandardError()));
        const quint16 port = quint16(where.captured(1).toUInt());
        const QByteArray uniqueId = where.captured(2).toUtf8();

        // Discovery by unicast to loopback tells the port.
        QUdpSocket client;
        client.bind(QHostAddress::LocalHost, 0);
        client.writeDatagram("alpacadiscovery1", QHostAddress::LocalHost, discoveryPort);
        if (!client.hasPendingDatagrams()) client.waitForReadyRead(20000);
        QCOMPARE(client.receiveDatagram().data(),
                 "{\"AlpacaPort\":" + QByteArray::number(port) + '}');

        // The management API names the device with the ID the program printed and saved.
        const rawhttp::Reply devices = rawhttp::Get(port, "/management/v1/configureddevices");
        QCOMPARE(devices.status, 200);
        QVERIFY2(devices.body.contains("\"UniqueID\":\"" + uniqueId + '"'), devices.body);

        QCOMPARE(rawhttp::Exchange(port, Form("connect", "ClientTransactionID=1", port)).status,
                 200);
        QVERIFY(QTest::qWaitFor(
            [&] { return Value(rawhttp::Get(port, "/api/v1/camera/0/connecting")) == "false"; },
            20000));
        QCOMPARE(Value(rawhttp::Get(port, "/api/v1/camera/0/connected")), QByteArray("true"));

        const rawhttp::Reply started =
            rawhttp::Exchange(port, Form("startexposure", "Duration=0.1&Light=true", port));
        QVERIFY2(started.body.contains("\"ErrorNumber\":0"), started.body);
        QVERIFY(QTest::qWaitFor(
            [&] { return Value(rawhttp::Get(port, "/api/v1/camera/0/imageready")) == "true"; },
            20000));

        const rawhttp::Reply image =
            rawhttp::Exchange(port,
                              "GET /api/v1/camera/0/imagearray HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Accept: application/imagebytes\r\n\r\n");
        QCOMPARE(image.status, 200);
        QCOMPARE(image.header("Content-Type"), QByteArray("application/imagebytes"));
        QVERIFY(image.body.size() >= 44);
        QCOMPARE(Int32At(image.body, 0), 1);   // MetadataVersion
        QCOMPARE(Int32At(image.body, 1), 0);   // ErrorNumber
        QCOMPARE(Int32At(image.body, 4), 44);  // DataStart
        QCOMPARE(Int32At(image.body, 7), 2);   // Rank
        const qint32 columns = Int32At(image.body, 8), rows = Int32At(image.body, 9);
        QCOMPARE(qint64(columns) * rows, qint64(384) * 576);
        const int elementBytes = Int32At(image.body, 6) == 1 || Int32At(image.body, 6) == 8 ? 2 : 4;
        QCOMPARE(image.body.size(), 44 + qsizetype(columns) * rows * elementBytes);

        program.terminate();
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void refusedAtStart_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("bad port") << QStringList{"--port", "70000"} << "--port 70000";
        QTest::newRow("bad camera") << QStringList{"--camera", "usb:1"} << "--camera usb:1";
        QTest::newRow("address of no computer here")
            << QStringList{"--listen", "192.0.2.1", "--port", "0", "--discovery-port", "0"}
            << "192.0.2.1:0";
    }
    void refusedAtStart() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(kProgram, args);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 2);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.contains(said), qPrintable(error));
    }

    void portTakenNamed() {
        QProcess first;
        const QString line =
            start(first, {"--camera", "sim", "--port", "0", "--discovery-port", "0"});
        const auto where =
            QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:([0-9]+)")).match(line);
        QVERIFY2(where.hasMatch(), qPrintable(line));

        QProcess second;
        second.setProcessEnvironment(environment());
        second.start(kProgram,
                     {"--camera", "sim", "--port", where.captured(1), "--discovery-port", "0"});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 2);
        const QString error = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("127.0.0.1:") + where.captured(1)),
                 qPrintable(error));

        first.terminate();
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAlpacaProgram)
#include "test_alpaca_program.moc"
