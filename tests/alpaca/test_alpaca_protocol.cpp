// The protocol's rules as a client meets them: parameter names and their case, transaction
// numbers, the envelope, and the plain-text refusals of the paths and members.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "alpaca/CameraDevice.h"
#include "alpaca/Protocol.h"
#include "alpaca/Router.h"

using alpaca::Params;
using alpaca::Reply;
using alpaca::Request;

namespace {

Request Get(const QByteArray& path, QList<std::pair<QByteArray, QByteArray>> query = {}) {
    return {.method = "GET", .path = path, .query = std::move(query), .headers = {}, .body = {}};
}

Request Put(const QByteArray& path, const QByteArray& form = {}) {
    return {.method = "PUT", .path = path, .query = {}, .headers = {}, .body = form};
}

QJsonObject Json(const Reply& reply) {
    return QJsonDocument::fromJson(reply.body).object();
}

// A router on a device that is never connected.
struct Rig {
    alpaca::CameraDevice device{
        {.setting = QStringLiteral("sim:quick"), .lockDirectory = {}, .makeBackend = {}}};
    alpaca::Router router{device,
                          {.uniqueId = QStringLiteral("0a1b2c3d-4e5f"),
                           .serverName = QStringLiteral("Test server"),
                           .manufacturer = QStringLiteral("Tessaly"),
                           .version = QStringLiteral("1.0"),
                           .location = QStringLiteral("Dome <2>")}};
};

}  // namespace

class TestAlpacaProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A GET's names match in any case, a PUT's only exactly; a PUT's values are form-decoded.
    void parameterNames_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");  // "<none>" when missing
        const auto q = [](QByteArray n, QByteArray v) { return std::pair{n, v}; };
        QTest::newRow("GET exact")
            << Get("/x", {q("Duration", "2")}) << QByteArray("Duration") << "2";
        QTest::newRow("GET lower case")
            << Get("/x", {q("duration", "2")}) << QByteArray("Duration") << "2";
        QTest::newRow("GET upper case")
            << Get("/x", {q("DURATION", "2")}) << QByteArray("Duration") << "2";
        QTest::newRow("GET first of two") << Get("/x", {q("light", "true"), q("Light", "false")})
                                          << QByteArray("Light") << "true";
        QTest::newRow("GET body ignored") << Request{.method = "GET",
                                                     .path = "/x",
                                                     .query = {},
                                                     .headers = {},
                                                     .body = "Duration=2"}
                                          << QByteArray("Duration") << "<none>";
        QTest::newRow("PUT exact")
            << Put("/x", "Duration=2.5&Light=true") << QByteArray("Duration") << "2.5";
        QTest::newRow("PUT wrong case is missing")
            << Put("/x", "duration=2.5") << QByteArray("Duration") << "<none>";
        QTest::newRow("PUT percent and plus")
            << Put("/x", "Name=a+b%2Bc%26d") << QByteArray("Name") << "a b+c&d";
        QTest::newRow("PUT query ignored") << Request{.method = "PUT",
                                                      .path = "/x",
                                                      .query = {q("Duration", "2")},
                                                      .headers = {},
                                                      .body = {}}
                                           << QByteArray("Duration") << "<none>";
    }
    void parameterNames() {
        QFETCH(Request, request);
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        QCOMPARE(Params(request).value(name).value_or(QStringLiteral("<none>")), expected);
    }

    void clientTransactionId_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<quint32>("expected");
        const auto q = [](QByteArray n, QByteArray v) { return std::pair{n, v}; };
        QTest::newRow("absent") << Get("/x") << 0u;
        QTest::newRow("GET, any case") << Get("/x", {q("clienttransactionid", "17")}) << 17u;
        QTest::newRow("largest") << Get("/x", {q("ClientTransactionID", "4294967295")})
                                 << 4294967295u;
        QTest::newRow("too large") << Get("/x", {q("ClientTransactionID", "4294967296")}) << 0u;
        QTest::newRow("negative") << Get("/x", {q("ClientTransactionID", "-3")}) << 0u;
        QTest::newRow("plus sign") << Get("/x", {q("ClientTransactionID", "+3")}) << 0u;
        QTest::newRow("not a number") << Get("/x", {q("ClientTransactionID", "abc")}) << 0u;
        QTest::newRow("fraction") << Get("/x", {q("ClientTransactionID", "1.5")}) << 0u;
        QTest::newRow("PUT exact") << Put("/x", "ClientTransactionID=9") << 9u;
        QTest::newRow("PUT wrong case") << Put("/x", "clienttransactionid=9") << 0u;
    }
    void clientTransactionId() {
        QFETCH(Request, request);
        QFETCH(quint32, expected);
        QCOMPARE(Params(request).clientTransactionId(), expected);
    }

    // Every reply of the device's carries the next server number, management included, and
    // echoes the client's; a refused request takes none.
    void transactionNumbers() {
        Rig rig;
        const auto q = [](QByteArray n, QByteArray v) { return std::pair{n, v}; };
        QList<qint64> servers;
        for (const Request& request :
             {Get("/management/apiversions", {q("ClientTransactionID", "5")}),
              Get("/api/v1/camera/0/name", {q("ClientTransactionID", "6")}),
              Get("/api/v1/camera/0/nosuchmember"),
              Put("/api/v1/camera/0/connected", "ClientTransactionID=7&Connected=false")}) {
            const Reply reply = rig.router.Route(request);
            if (reply.status != 200) continue;
            const QJsonObject object = Json(reply);
            servers << object.value("ServerTransactionID").toInteger();
            QCOMPARE(object.value("ClientTransactionID").toInteger(),
                     Params(request).clientTransactionId());
        }
        QCOMPARE(servers, (QList<qint64>{1, 2, 3}));
        alpaca::Transactions wrapping;
        for (int i = 0; i < 3; ++i) QCOMPARE(wrapping.Next(), quint32(i + 1));
    }

    // The envelope's fields: ErrorMessage always there; Value only for a member with one.
    void envelope() {
        Rig rig;
        const Reply name = rig.router.Route(Get("/api/v1/camera/0/name"));
        QCOMPARE(name.status, 200);
        QVERIFY(name.contentType.startsWith("application/json"));
        const QJsonObject n = Json(name);
        QCOMPARE(n.value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(n.value("ErrorMessage").toString("<absent>"), QString());
        QCOMPARE(n.value("Value").toString(), QStringLiteral("Star 1 CCD"));

        const QJsonObject done = Json(rig.router.Route(Put("/api/v1/camera/0/disconnect")));
        QCOMPARE(done.value("ErrorNumber").toInt(-1), 0);
        QVERIFY(!done.contains("Value"));

        const QJsonObject refused = Json(rig.router.Route(Get("/api/v1/camera/0/camerastate")));
        QCOMPARE(refused.value("ErrorNumber").toInt(), alpaca::error::kNotConnected);
        QVERIFY(!refused.value("ErrorMessage").toString().isEmpty());

        // A message with quotes and control characters stays one JSON string.
        QCOMPARE(QJsonDocument::fromJson("[" + alpaca::JsonString("a\"b\\c\n\x01") + "]")
                     .array()
                     .at(0)
                     .toString(),
                 QStringLiteral("a\"b\\c\n\x01"));
    }

    // What a client may ask that is not a call of the device: plain-text 400 with a reason.
    void badRequests_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("reasonHas");
        QTest::newRow("unknown path") << Get("/api/v2/camera/0/name") << "nothing at";
        QTest::newRow("root") << Get("/") << "nothing at";
        QTest::newRow("wrong device type") << Get("/api/v1/telescope/0/name") << "type";
        QTest::newRow("device type in capitals") << Get("/api/v1/Camera/0/name") << "type";
        QTest::newRow("wrong device number") << Get("/api/v1/camera/1/name") << "number";
        QTest::newRow("device number with a sign") << Get("/api/v1/camera/+0/name") << "number";
        QTest::newRow("unknown member") << Get("/api/v1/camera/0/focus") << "no member";
        QTest::newRow("member in capitals") << Get("/api/v1/camera/0/CameraState") << "lower case";
        QTest::newRow("image member in capitals")
            << Get("/api/v1/camera/0/ImageArray") << "lower case";
        QTest::newRow("GET of a method") << Get("/api/v1/camera/0/startexposure") << "GET";
        QTest::newRow("PUT of a read-only property")
            << Put("/api/v1/camera/0/camerastate") << "PUT";
        QTest::newRow("PUT of the image") << Put("/api/v1/camera/0/imagearray") << "GET only";
        QTest::newRow("PUT of management") << Put("/management/apiversions") << "GET only";
        QTest::newRow("DELETE") << Request{.method = "DELETE",
                                           .path = "/management/apiversions",
                                           .query = {},
                                           .headers = {},
                                           .body = {}}
                                << "DELETE";
        QTest::newRow("missing parameter") << Put("/api/v1/camera/0/binx") << "BinX is missing";
        QTest::newRow("parameter in the wrong case")
            << Put("/api/v1/camera/0/binx", "binx=1") << "BinX is missing";
        QTest::newRow("parameter in the query of a PUT") << Request{.method = "PUT",
                                                                    .path = "/api/v1/camera/0/binx",
                                                                    .query = {{"BinX", "1"}},
                                                                    .headers = {},
                                                                    .body = {}}
                                                         << "BinX is missing";
        QTest::newRow("not a whole number")
            << Put("/api/v1/camera/0/numx", "NumX=1.5") << "whole number";
        QTest::newRow("not a number")
            << Put("/api/v1/camera/0/startexposure", "Duration=abc&Light=true") << "not a number";
        QTest::newRow("not a boolean")
            << Put("/api/v1/camera/0/startexposure", "Duration=1&Light=yes") << "true or false";
        QTest::newRow("connected without its value")
            << Put("/api/v1/camera/0/connected") << "Connected is missing";
    }
    void badRequests() {
        QFETCH(Request, request);
        QFETCH(QString, reasonHas);
        Rig rig;
        const Reply reply = rig.router.Route(request);
        QCOMPARE(reply.status, 400);
        QVERIFY(reply.contentType.startsWith("text/plain"));
        QVERIFY2(QString::fromUtf8(reply.body).contains(reasonHas), reply.body.constData());
    }

    // Before a connection: the camera's state and facts are NotConnected; what it never has is
    // NotImplemented; the device's names answer.
    void beforeConnecting_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<int>("errorNumber");
        using namespace alpaca::error;
        for (const char* member :
             {"camerastate", "ccdtemperature", "cameraxsize", "imageready", "percentcompleted",
              "lastexposureduration", "binx", "numx", "gain", "gainmin", "devicestate", "maxadu",
              "imagearray", "sensortype", "readoutmode"})
            QTest::newRow(member) << Get("/api/v1/camera/0/" + QByteArray(member)) << kNotConnected;
        QTest::newRow("startexposure")
            << Put("/api/v1/camera/0/startexposure", "Duration=1&Light=true") << kNotConnected;
        QTest::newRow("abortexposure") << Put("/api/v1/camera/0/abortexposure") << kNotConnected;
        for (const char* member : {"bayeroffsetx", "coolerpower", "heatsinktemperature",
                                   "ispulseguiding", "offset", "gains", "cooleron"})
            QTest::newRow(member) << Get("/api/v1/camera/0/" + QByteArray(member))
                                  << kNotImplemented;
        QTest::newRow("stopexposure") << Put("/api/v1/camera/0/stopexposure") << kNotImplemented;
        QTest::newRow("pulseguide")
            << Put("/api/v1/camera/0/pulseguide", "Direction=0&Duration=10") << kNotImplemented;
        QTest::newRow("action") << Put("/api/v1/camera/0/action", "Action=x&Parameters=")
                                << kActionNotImplemented;
        for (const char* member :
             {"name", "description", "driverinfo", "driverversion", "interfaceversion",
              "supportedactions", "connected", "connecting"})
            QTest::newRow(member) << Get("/api/v1/camera/0/" + QByteArray(member)) << 0;
    }
    void beforeConnecting() {
        QFETCH(Request, request);
        QFETCH(int, errorNumber);
        Rig rig;
        const Reply reply = rig.router.Route(request);
        QCOMPARE(reply.status, 200);
        const QJsonObject object = Json(reply);
        QCOMPARE(object.value("ErrorNumber").toInt(-1), errorNumber);
        QCOMPARE(object.value("ErrorMessage").toString().isEmpty(), errorNumber == 0);
        QCOMPARE(object.contains("Value"), errorNumber == 0);
    }

    void management() {
        Rig rig;
        QCOMPARE(Json(rig.router.Route(Get("/management/apiversions"))).value("Value").toArray(),
                 (QJsonArray{1}));
        const QJsonObject description =
            Json(rig.router.Route(Get("/management/v1/description"))).value("Value").toObject();
        QCOMPARE(description.value("ServerName").toString(), QStringLiteral("Test server"));
        QCOMPARE(description.value("Location").toString(), QStringLiteral("Dome <2>"));
        QVERIFY(description.contains("ManufacturerVersion"));
        const QJsonArray devices = Json(rig.router.Route(Get("/management/v1/configureddevices")))
                                       .value("Value")
                                       .toArray();
        QCOMPARE(devices.size(), 1);
        const QJsonObject camera = devices.at(0).toObject();
        QCOMPARE(camera.value("DeviceType").toString(), QStringLiteral("Camera"));
        QCOMPARE(camera.value("DeviceNumber").toInt(-1), 0);
        QCOMPARE(camera.value("UniqueID").toString(), QStringLiteral("0a1b2c3d-4e5f"));
    }

    // The setup pages: HTML in the night colours, every text escaped.
    void setupPage() {
        alpaca::CameraDevice device{{.setting = QStringLiteral("prologix:<b>host</b>"),
                                     .lockDirectory = {},
                                     .makeBackend = {}}};
        alpaca::Router router{device,
                              {.uniqueId = {},
                               .serverName = QStringLiteral("A & B"),
                               .manufacturer = {},
                               .version = {},
                               .location = {}}};
        for (const QByteArray& path :
             {QByteArray("/setup"), QByteArray("/setup/v1/camera/0/setup")}) {
            const Reply reply = router.Route(Get(path));
            QCOMPARE(reply.status, 200);
            QVERIFY(reply.contentType.startsWith("text/html"));
            const QString page = QString::fromUtf8(reply.body);
            QVERIFY(page.contains(QStringLiteral("prologix:&lt;b&gt;host&lt;/b&gt;")));
            QVERIFY(!page.contains(QStringLiteral("<b>host")));
            QVERIFY(page.contains(QStringLiteral("A &amp; B")));
            QVERIFY(page.contains(QStringLiteral("not connected")));
            QVERIFY(page.contains(QStringLiteral("#ff0000")));
            QVERIFY(page.contains(QStringLiteral("background:#000000")));
        }
        QCOMPARE(router.Route(Put("/setup")).status, 400);
    }

    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asDouble");  // "none" when refused
        QTest::newRow("plain") << "2.5"
                               << "2.5";
        QTest::newRow("exponent") << "1e3"
                                  << "1000";
        QTest::newRow("comma decimal") << "2,5"
                                       << "none";
        QTest::newRow("group separator") << "1,000"
                                         << "none";
        QTest::newRow("NaN") << "NaN"
                             << "nan";
        QTest::newRow("infinity") << "Infinity"
                                  << "inf";
        QTest::newRow("negative infinity") << "-inf"
                                           << "-inf";
        QTest::newRow("empty") << ""
                               << "none";
        QTest::newRow("word") << "two"
                              << "none";
    }
    void parsing() {
        QFETCH(QString, text);
        QFETCH(QString, asDouble);
        const std::optional<double> value = alpaca::ParseDouble(text);
        QCOMPARE(value ? QString::number(*value) : QStringLiteral("none"), asDouble);
    }
};

QTEST_GUILESS_MAIN(TestAlpacaProtocol)
#include "test_alpaca_protocol.moc"
