// The camera device as a client drives it, on the quick simulator: the device runs on a thread
// with its own event loop (where the program runs it on the main thread), and the test calls its
// routes from the test's thread, as the HTTP library's threads do. A gate in front of the
// simulator holds one bus call, so that a take can be caught in any phase. Nothing here measures
// time: waits are for states, with generous limits.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QtEndian>
#include <thread>

#include "alpaca/CameraDevice.h"
#include "alpaca/Router.h"
#include "gpib/BusLock.h"
#include "gpib/Factory.h"

using alpaca::Reply;
using alpaca::Request;
namespace error = alpaca::error;

namespace {

constexpr int kLongWaitMs = 60000;

// Holds one bus call on the bus thread until the test opens it: the read after the command
// `readAfter` was written, or the write of `write`. Records every command written.
struct Gate {
    QMutex mutex;
    QByteArray readAfter;
    QByteArray write;
    bool open = true;
    QList<QByteArray> written;
    QSemaphore arrived;
    QSemaphore released;

    void Arm(QByteArray readAfterCommand, QByteArray writeCommand = {}) {
        QMutexLocker lock(&mutex);
        readAfter = std::move(readAfterCommand);
        write = std::move(writeCommand);
        open = false;
    }
    void Open() {
        QMutexLocker lock(&mutex);
        if (open) return;
        open = true;
        released.release();
    }
    // On the bus thread: waits when this call is the one held.
    void Pass(bool isRead, const QByteArray& command) {
        {
            QMutexLocker lock(&mutex);
            if (open) return;
            const bool held = isRead ? (!readAfter.isEmpty() && command == readAfter)
                                     : (!write.isEmpty() && command == write);
            if (!held) return;
        }
        arrived.release();
        released.acquire();
    }
    QList<QByteArray> Written() {
        QMutexLocker lock(&mutex);
        return written;
    }
    void Forget() {
        QMutexLocker lock(&mutex);
        written.clear();
    }
};

class GateDriver : public gpib::Driver {
public:
    GateDriver(std::unique_ptr<gpib::Driver> inner, Gate& gate)
        : m_inner(std::move(inner)), m_gate(gate) {}
    gpib::Result ibdev(int board, int pad, int sad, int tmo, int eot, int eos, int& ud) override {
        return m_inner->ibdev(board, pad, sad, tmo, eot, eos, ud);
    }
    gpib::Result ibclr(int ud) override { return m_inner->ibclr(ud); }
    gpib::Result ibwrt(int ud, const char* data, long count) override {
        const QByteArray command(data, count);
        {
            QMutexLocker lock(&m_gate.mutex);
            m_gate.written << command;
        }
        m_gate.Pass(false, command);
        m_last = command;
        return m_inner->ibwrt(ud, data, count);
    }
    gpib::Result ibrd(int ud, char* buffer, long count) override {
        m_gate.Pass(true, m_last);
        return m_inner->ibrd(ud, buffer, count);
    }
    gpib::Result ibwait(int ud, int mask) override { return m_inner->ibwait(ud, mask); }
    void HandOverTo(QThread& thread) override { m_inner->HandOverTo(thread); }

private:
    std::unique_ptr<gpib::Driver> m_inner;
    Gate& m_gate;
    QByteArray m_last;
};

// The device on a thread of its own, on the quick simulator behind a gate.
struct Rig {
    explicit Rig(gpib::SimSettings sim = {}, QString setting = QStringLiteral("sim:quick")) {
        device = new alpaca::CameraDevice({.setting = setting,
                                           .lockDirectory = locks.path(),
                                           .makeBackend = [this, sim](const QString& s) {
                                               gpib::Backend backend = gpib::MakeBackend(s, sim);
                                               backend.driver = std::make_unique<GateDriver>(
                                                   std::move(backend.driver), gate);
                                               return backend;
                                           }});
        device->moveToThread(&thread);
        thread.start();
        router = std::make_unique<alpaca::Router>(*device, alpaca::ServerFacts{});
    }
    ~Rig() {
        gate.Open();
        // Whatever runs ends at once; then the device goes on its own thread.
        QMetaObject::invokeMethod(
            device, [this] { device->Close(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            device, [this] { delete device; }, Qt::QueuedConnection);
        thread.quit();
        thread.wait();
    }

    QJsonObject Call(const Request& request) {
        const Reply reply = router->Route(request);
        if (reply.status != 200) qWarning("HTTP %d: %s", reply.status, reply.body.constData());
        return QJsonDocument::fromJson(reply.body).object();
    }
    QJsonObject Get(const QByteArray& member) {
        return Call({.method = "GET",
                     .path = "/api/v1/camera/0/" + member,
                     .query = {},
                     .headers = {},
                     .body = {}});
    }
    QJsonValue Value(const QByteArray& member) { return Get(member).value("Value"); }
    QJsonObject Put(const QByteArray& member, const QByteArray& form = {}) {
        return Call({.method = "PUT",
                     .path = "/api/v1/camera/0/" + member,
                     .query = {},
                     .headers = {},
                     .body = form});
    }
    int Start(double seconds, bool light) {
        // With the parameters a client adds that the member does not use.
        return Put("startexposure", "Duration=" + QByteArray::number(seconds) +
                                        "&Light=" + (light ? "true" : "false") +
                                        "&ClientID=3&ClientTransactionID=8&Binning=4")
            .value("ErrorNumber")
            .toInt(-1);
    }
    bool Connect() {
        Put("connect");
        return QTest::qWaitFor([this] { return Value("connected").toBool(); }, kLongWaitMs);
    }
    bool WaitForImage() {
        return QTest::qWaitFor([this] { return Value("imageready").toBool(); }, kLongWaitMs);
    }
    bool WaitUntilFree(bool* sawImage = nullptr) {
        // A start is refused until the aborted take has ended and the camera's time is over;
        // the first start accepted then is taken whole.
        const bool started = QTest::qWaitFor(
            [&] {
                if (sawImage && Value("imageready").toBool()) *sawImage = true;
                return Start(0, false) == 0;
            },
            kLongWaitMs);
        return started && WaitForImage();
    }
    Reply Image(bool imageBytes) {
        Request request{.method = "GET",
                        .path = "/api/v1/camera/0/imagearray",
                        .query = {},
                        .headers = {},
                        .body = {}};
        if (imageBytes)
            request.headers.append(
                std::pair<QByteArray, QByteArray>("Accept", "application/imagebytes"));
        return router->Route(request);
    }

    QTemporaryDir locks;
    Gate gate;
    QThread thread;
    alpaca::CameraDevice* device = nullptr;
    std::unique_ptr<alpaca::Router> router;
};

const QRegularExpression kUtcTime(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d UTC"));

}  // namespace

class TestAlpacaDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // connect returns at once and connecting says when it is done; then the camera's facts and
    // what it read at the connection.
    void connects() {
        Rig rig;
        QCOMPARE(rig.Value("connected").toBool(true), false);
        QCOMPARE(rig.Put("connect").value("ErrorNumber").toInt(-1), 0);
        QVERIFY(
            QTest::qWaitFor([&] { return !rig.Value("connecting").toBool(true); }, kLongWaitMs));
        QCOMPARE(rig.Value("connected").toBool(), true);
        const double celsius = rig.Value("ccdtemperature").toDouble();
        QVERIFY2(celsius > -50 && celsius < -40, qPrintable(QString::number(celsius)));
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);
        QCOMPARE(rig.Value("cameraxsize").toInt(), 384);
        QCOMPARE(rig.Value("cameraysize").toInt(), 576);
        QCOMPARE(rig.Value("numx").toInt(), 384);
        QCOMPARE(rig.Value("numy").toInt(), 576);
        QCOMPARE(rig.Value("electronsperadu").toDouble(), 40.74);
        QCOMPARE(rig.Value("pixelsizex").toDouble(), 23.0);
        QCOMPARE(rig.Value("maxadu").toInt(), 32767);
        QCOMPARE(rig.Value("interfaceversion").toInt(), 4);
        QCOMPARE(rig.Value("imageready").toBool(true), false);
        for (const QByteArray member : {"lastexposureduration", "lastexposurestarttime"})
            QCOMPARE(rig.Get(member).value("ErrorNumber").toInt(), error::kInvalidOperation);
        QCOMPARE(rig.Get("imagearray").value("ErrorNumber").toInt(), error::kInvalidOperation);
        const QJsonArray state = rig.Value("devicestate").toArray();
        QStringList names;
        for (const QJsonValue& item : state) names << item.toObject().value("Name").toString();
        QCOMPARE(names, (QStringList{"CameraState", "CCDTemperature", "ImageReady",
                                     "PercentCompleted", "TimeStamp"}));

        QCOMPARE(rig.Put("disconnect").value("ErrorNumber").toInt(-1), 0);
        QVERIFY(QTest::qWaitFor([&] { return !rig.Value("connected").toBool(true); }, kLongWaitMs));
        QCOMPARE(rig.Get("camerastate").value("ErrorNumber").toInt(), error::kNotConnected);
    }

    // The gain is read at the connection and offered as a range of one: it can be set only to
    // itself.
    void gainAsRead_data() {
        QTest::addColumn<int>("gainReply");
        QTest::addColumn<int>("gain");
        QTest::newRow("switch at 1") << 0 << 1;
        QTest::newRow("switch at 4") << 1 << 4;
    }
    void gainAsRead() {
        QFETCH(int, gainReply);
        QFETCH(int, gain);
        Rig rig({.gainReply = gainReply});
        QVERIFY(rig.Connect());
        for (const QByteArray member : {"gain", "gainmin", "gainmax"})
            QCOMPARE(rig.Value(member).toInt(-1), gain);
        QCOMPARE(rig.Get("gains").value("ErrorNumber").toInt(), error::kNotImplemented);
        QCOMPARE(rig.Put("gain", "Gain=" + QByteArray::number(gain)).value("ErrorNumber").toInt(-1),
                 0);
        const QJsonObject refused = rig.Put("gain", "Gain=" + QByteArray::number(5 - gain));
        QCOMPARE(refused.value("ErrorNumber").toInt(), error::kInvalidValue);
        QVERIFY(refused.value("ErrorMessage").toString().contains("controller"));
        QCOMPARE(rig.Value("gain").toInt(-1), gain);
    }

    // A controller that does not answer: the connection ends, and the next connecting read says
    // why, once.
    void connectionFails() {
        Rig rig({.absent = true, .timeoutSeconds = 0.2});
        rig.Put("connect");
        QJsonObject connecting;
        QVERIFY(QTest::qWaitFor(
            [&] {
                connecting = rig.Get("connecting");
                return !connecting.value("Value").toBool(false);
            },
            kLongWaitMs));
        QCOMPARE(connecting.value("ErrorNumber").toInt(), error::kCameraFailed);
        QVERIFY2(connecting.value("ErrorMessage").toString().contains("does not answer"),
                 qPrintable(connecting.value("ErrorMessage").toString()));
        QCOMPARE(rig.Value("connected").toBool(true), false);
        QCOMPARE(rig.Get("connecting").value("ErrorNumber").toInt(-1), 0);
        // The setup page keeps saying it.
        const QByteArray page =
            rig.router
                ->Route({.method = "GET", .path = "/setup", .query = {}, .headers = {}, .body = {}})
                .body;
        QVERIFY(page.contains("does not answer"));
    }

    // Another program holds the camera's bus: the connection is refused with the holder named.
    void busHeldByAnother() {
        QTemporaryDir locks;
        gpib::BusLock other(QStringLiteral("gpib:0:1"), locks.path());
        QVERIFY(!other.Take(QStringLiteral("tessaly")));
        alpaca::CameraDevice device({.setting = QStringLiteral("gpib:0:1"),
                                     .lockDirectory = locks.path(),
                                     .makeBackend = {}});
        alpaca::Router router(device, {});
        const auto call = [&](const QByteArray& method, const QByteArray& member) {
            return QJsonDocument::fromJson(router
                                               .Route({.method = method,
                                                       .path = "/api/v1/camera/0/" + member,
                                                       .query = {},
                                                       .headers = {},
                                                       .body = {}})
                                               .body)
                .object();
        };
        call("PUT", "connect");
        QJsonObject connecting;
        QVERIFY(QTest::qWaitFor(
            [&] {
                connecting = call("GET", "connecting");
                return !connecting.value("Value").toBool(false);
            },
            kLongWaitMs));
        QCOMPARE(connecting.value("ErrorNumber").toInt(), error::kCameraFailed);
        QVERIFY2(connecting.value("ErrorMessage").toString().contains("tessaly"),
                 qPrintable(connecting.value("ErrorMessage").toString()));
        QCOMPARE(call("GET", "connected").value("Value").toBool(true), false);
    }

    // A light, a dark and a bias: the commands the window program sends for each, the state at
    // once, the frame after, its time and its start in UTC whatever the time zone (the test runs
    // in one far from UTC), and the two image forms equal.
    void takesEachKind_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("light");
        QTest::addColumn<int>("stateAtStart");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<double>("lastDuration");
        QTest::newRow("light") << 1.0 << true << 1 << QList<QByteArray>{"!A 10", "@T", ":A", ":J"}
                               << 1.0;
        QTest::newRow("light, rounded to tenths")
            << 0.26 << true << 1 << QList<QByteArray>{"!A 3", "@T", ":A", ":J"} << 0.3;
        QTest::newRow("dark") << 1.0 << false << 2 << QList<QByteArray>{"!A 10", ":C", ":B", ":J"}
                              << 1.0;
        QTest::newRow("bias") << 0.0 << false << 2 << QList<QByteArray>{":C", ":J"} << 0.0;
        QTest::newRow("dark shorter than a tenth is a bias")
            << 0.04 << false << 2 << QList<QByteArray>{":C", ":J"} << 0.0;
    }
    void takesEachKind() {
        QFETCH(double, duration);
        QFETCH(bool, light);
        QFETCH(int, stateAtStart);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(double, lastDuration);
        Rig rig;
        QVERIFY(rig.Connect());
        rig.gate.Forget();
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QCOMPARE(rig.Start(duration, light), 0);
        QCOMPARE(rig.Value("camerastate").toInt(), stateAtStart);
        QVERIFY(rig.WaitForImage());
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QCOMPARE(rig.gate.Written(), commands);
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);
        QCOMPARE(rig.Value("percentcompleted").toInt(), 100);
        QCOMPARE(rig.Value("lastexposureduration").toDouble(-1), lastDuration);
        const QString startText = rig.Value("lastexposurestarttime").toString();
        QDateTime start = QDateTime::fromString(startText, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        start.setTimeSpec(Qt::UTC);
        QVERIFY2(start >= before && start <= after, qPrintable(startText));

        const Reply json = rig.Image(false);
        const QJsonObject object = QJsonDocument::fromJson(json.body).object();
        QCOMPARE(object.value("Type").toInt(), 2);
        QCOMPARE(object.value("Rank").toInt(), 2);
        const QJsonArray columns = object.value("Value").toArray();
        QCOMPARE(columns.size(), 384);
        QCOMPARE(columns.at(0).toArray().size(), 576);
        const Reply bytes = rig.Image(true);
        QCOMPARE(bytes.contentType, QByteArray("application/imagebytes"));
        QCOMPARE(bytes.body.size(), 44 + 2 * 384 * 576);
        int mismatches = 0;
        for (int x = 0; x < 384; ++x) {
            const QJsonArray column = columns.at(x).toArray();
            for (int y = 0; y < 576; ++y) {
                const char* at = bytes.body.constData() + 44 + 2 * (x * 576 + y);
                if (qFromLittleEndian<quint16>(at) != column.at(y).toInt()) ++mismatches;
            }
        }
        QCOMPARE(mismatches, 0);
    }

    // The conversion of a frame's local start to UTC, in the test's far time zone.
    void startInUtc() {
        const QDate date(2026, 6, 1);
        const QTime time(0, 30, 5);
        const QString expected = QDateTime(date, time, QTimeZone::systemTimeZone())
                                     .toUTC()
                                     .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        QCOMPARE(alpaca::UtcText(date, time), expected);
        if (qgetenv("TZ") == "Pacific/Chatham")
            QCOMPARE(alpaca::UtcText(date, time), QStringLiteral("2026-05-31T11:45:05"));
    }

    // Values the camera cannot take: InvalidValue with words, and nothing starts.
    void refusesWrongValues_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("errorNumber");
        const int invalid = error::kInvalidValue;
        QTest::newRow("negative duration")
            << QByteArray("startexposure") << QByteArray("Duration=-0.1&Light=true") << invalid;
        QTest::newRow("NaN duration")
            << QByteArray("startexposure") << QByteArray("Duration=NaN&Light=true") << invalid;
        QTest::newRow("infinite duration")
            << QByteArray("startexposure") << QByteArray("Duration=inf&Light=false") << invalid;
        QTest::newRow("too long") << QByteArray("startexposure")
                                  << QByteArray("Duration=99999.01&Light=true") << invalid;
        QTest::newRow("bin 2") << QByteArray("binx") << QByteArray("BinX=2") << invalid;
        QTest::newRow("bin 0") << QByteArray("biny") << QByteArray("BinY=0") << invalid;
        QTest::newRow("readout mode 1")
            << QByteArray("readoutmode") << QByteArray("ReadoutMode=1") << invalid;
        QTest::newRow("gain other than the controller's")
            << QByteArray("gain") << QByteArray("Gain=4") << invalid;
        QTest::newRow("stop") << QByteArray("stopexposure") << QByteArray()
                              << error::kNotImplemented;
    }
    void refusesWrongValues() {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, form);
        QFETCH(int, errorNumber);
        Rig rig;
        QVERIFY(rig.Connect());
        const QJsonObject reply = rig.Put(member, form);
        QCOMPARE(reply.value("ErrorNumber").toInt(), errorNumber);
        QVERIFY(!reply.value("ErrorMessage").toString().isEmpty());
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);
        QCOMPARE(rig.Value("numx").toInt(), 384);
        QCOMPARE(rig.Value("binx").toInt(), 1);
    }

    // A rectangle not wholly on the chip: each side is kept as it comes, and the start is
    // refused with the rectangle named.
    void subframeRefusedAtStart_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("form");
        QTest::newRow("NumX 0") << QByteArray("numx") << QByteArray("NumX=0");
        QTest::newRow("NumX 385") << QByteArray("numx") << QByteArray("NumX=385");
        QTest::newRow("NumY 577") << QByteArray("numy") << QByteArray("NumY=577");
        QTest::newRow("NumY negative") << QByteArray("numy") << QByteArray("NumY=-5");
        QTest::newRow("StartX -1") << QByteArray("startx") << QByteArray("StartX=-1");
        QTest::newRow("StartY 576") << QByteArray("starty") << QByteArray("StartY=576");
        QTest::newRow("StartX at the largest int")
            << QByteArray("startx") << QByteArray("StartX=2147483647");
    }
    void subframeRefusedAtStart() {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, form);
        Rig rig;
        QVERIFY(rig.Connect());
        QCOMPARE(rig.Put(member, form).value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Value(member).toInt(), form.split('=').at(1).toInt());
        const QJsonObject refused = rig.Put("startexposure", "Duration=0.1&Light=true");
        QCOMPARE(refused.value("ErrorNumber").toInt(), error::kInvalidValue);
        QVERIFY(refused.value("ErrorMessage").toString().contains("not wholly on"));
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);
        QCOMPARE(rig.Value("imageready").toBool(true), false);
    }

    // A subframe: each side is taken as it comes, the rectangle checked at the start, and the
    // image is that rectangle.
    void subframe() {
        Rig rig;
        QVERIFY(rig.Connect());
        QCOMPARE(rig.Put("startx", "StartX=300").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Put("numx", "NumX=100").value("ErrorNumber").toInt(-1), 0);
        const QJsonObject refused = rig.Put("startexposure", "Duration=0.1&Light=true");
        QCOMPARE(refused.value("ErrorNumber").toInt(), error::kInvalidValue);
        QVERIFY(refused.value("ErrorMessage").toString().contains("StartX 300"));
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);

        QCOMPARE(rig.Put("numx", "NumX=84").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Put("starty", "StartY=20").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Put("numy", "NumY=40").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Start(0.1, true), 0);
        QVERIFY(rig.WaitForImage());
        const QJsonArray columns =
            QJsonDocument::fromJson(rig.Image(false).body).object().value("Value").toArray();
        QCOMPARE(columns.size(), 84);
        QCOMPARE(columns.at(83).toArray().size(), 40);
        const QByteArray bytes = rig.Image(true).body;
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 32), 84);
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 36), 40);
    }

    // An abort in each phase: Idle at once, no image, and a new start refused with the time it
    // may start; the aborted frame never shows, and the camera is taken again once free.
    void abortInEachPhase_data() {
        QTest::addColumn<bool>("light");
        QTest::addColumn<QByteArray>("holdReadAfter");
        QTest::addColumn<QByteArray>("holdWrite");
        QTest::addColumn<int>("phase");
        QTest::newRow("light, waiting (temperature query)")
            << true << QByteArray("@T") << QByteArray() << 1;
        QTest::newRow("dark, exposing") << false << QByteArray() << QByteArray(":B") << 2;
        QTest::newRow("light, reading") << true << QByteArray(":J") << QByteArray() << 3;
    }
    void abortInEachPhase() {
        QFETCH(bool, light);
        QFETCH(QByteArray, holdReadAfter);
        QFETCH(QByteArray, holdWrite);
        QFETCH(int, phase);
        Rig rig;
        QVERIFY(rig.Connect());
        rig.gate.Arm(holdReadAfter, holdWrite);
        QCOMPARE(rig.Start(0.1, light), 0);
        QVERIFY(rig.gate.arrived.tryAcquire(1, kLongWaitMs));
        QCOMPARE(rig.Value("camerastate").toInt(), phase);

        QCOMPARE(rig.Put("abortexposure").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);
        QCOMPARE(rig.Value("imageready").toBool(true), false);
        const QJsonObject refused = rig.Put("startexposure", "Duration=1&Light=true");
        QCOMPARE(refused.value("ErrorNumber").toInt(), error::kInvalidOperation);
        const QString why = refused.value("ErrorMessage").toString();
        QVERIFY2(why.contains(kUtcTime) && why.contains("abort"), qPrintable(why));
        // A second abort changes nothing.
        QCOMPARE(rig.Put("abortexposure").value("ErrorNumber").toInt(-1), 0);

        rig.gate.Open();
        bool sawImage = false;
        QVERIFY(rig.WaitUntilFree(&sawImage));
        QVERIFY(!sawImage);
    }

    // An abort that comes before the device's thread has begun the take: the camera is never
    // asked, so the next start is taken at once.
    void abortBeforeTheTakeBegins() {
        Rig rig;
        QVERIFY(rig.Connect());
        rig.gate.Forget();
        // The device's thread is held busy, so the start's work waits in its queue.
        QSemaphore held;
        QSemaphore release;
        QMetaObject::invokeMethod(
            rig.device,
            [&] {
                held.release();
                release.acquire();
            },
            Qt::QueuedConnection);
        QVERIFY(held.tryAcquire(1, kLongWaitMs));
        QCOMPARE(rig.Start(5, true), 0);
        QCOMPARE(rig.Value("camerastate").toInt(), 1);
        QCOMPARE(rig.Put("abortexposure").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Value("camerastate").toInt(-1), 0);
        release.release();
        QVERIFY(QTest::qWaitFor([&] { return rig.Start(0, false) == 0; }, kLongWaitMs));
        QVERIFY(rig.WaitForImage());
        QCOMPARE(rig.gate.Written(), (QList<QByteArray>{":C", ":J"}));
    }

    // Two clients start at once: one wins, the other hears when the camera is free.
    void twoStartsAtOnce() {
        Rig rig;
        QVERIFY(rig.Connect());
        rig.gate.Arm(":J");
        QSemaphore go;
        int answers[2] = {-1, -1};
        QString messages[2];
        std::thread clients[2];
        for (int i = 0; i < 2; ++i) {
            clients[i] = std::thread([&, i] {
                go.acquire();
                const QJsonObject reply = rig.Put("startexposure", "Duration=0.5&Light=true");
                answers[i] = reply.value("ErrorNumber").toInt(-1);
                messages[i] = reply.value("ErrorMessage").toString();
            });
        }
        go.release(2);
        for (std::thread& client : clients) client.join();
        QCOMPARE(std::min(answers[0], answers[1]), 0);
        QCOMPARE(std::max(answers[0], answers[1]), error::kInvalidOperation);
        const QString& why = answers[0] ? messages[0] : messages[1];
        QVERIFY2(why.contains(kUtcTime) && why.contains("running"), qPrintable(why));
        QVERIFY(rig.gate.arrived.tryAcquire(1, kLongWaitMs));
        rig.gate.Open();
        QVERIFY(rig.WaitForImage());
    }

    // A take whose image does not arrive whole: state Error, no image, and the image's call says
    // why; the next exposure is taken.
    void failedTake() {
        Rig rig({.shortImageBytes = 1000});
        QVERIFY(rig.Connect());
        QCOMPARE(rig.Start(0.1, true), 0);
        QVERIFY(
            QTest::qWaitFor([&] { return rig.Value("camerastate").toInt() == 5; }, kLongWaitMs));
        QCOMPARE(rig.Value("imageready").toBool(true), false);
        const QJsonObject image = QJsonDocument::fromJson(rig.Image(false).body).object();
        QCOMPARE(image.value("ErrorNumber").toInt(), error::kCameraFailed);
        QVERIFY2(image.value("ErrorMessage").toString().contains("did not arrive whole"),
                 qPrintable(image.value("ErrorMessage").toString()));
        const QByteArray bytes = rig.Image(true).body;
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 4), error::kCameraFailed);
        QVERIFY(QString::fromUtf8(bytes.mid(44)).contains("did not arrive whole"));
        QVERIFY(QTest::qWaitFor([&] { return rig.Start(0.1, true) == 0; }, kLongWaitMs));
        QVERIFY(
            QTest::qWaitFor([&] { return rig.Value("camerastate").toInt() == 5; }, kLongWaitMs));
    }

    // A disconnect while the image is read is done once the read is over: the bus is never
    // pulled from under the running call.
    void disconnectDuringTake() {
        Rig rig;
        QVERIFY(rig.Connect());
        rig.gate.Arm(":J");
        QCOMPARE(rig.Start(0.1, true), 0);
        QVERIFY(rig.gate.arrived.tryAcquire(1, kLongWaitMs));
        QCOMPARE(rig.Put("disconnect").value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(rig.Value("connecting").toBool(), true);
        QCOMPARE(rig.Value("connected").toBool(), true);
        QCOMPARE(rig.Start(0.1, true), error::kNotConnected);
        rig.gate.Open();
        QVERIFY(
            QTest::qWaitFor([&] { return !rig.Value("connecting").toBool(true); }, kLongWaitMs));
        QCOMPARE(rig.Value("connected").toBool(true), false);
        // And it connects again.
        QVERIFY(rig.Connect());
        QCOMPARE(rig.Start(0.1, true), 0);
        QVERIFY(rig.WaitForImage());
    }

    // A connect while that disconnect waits calls it off: the take ends with its image and the
    // camera stays connected.
    void connectCallsOffAWaitingDisconnect() {
        Rig rig;
        QVERIFY(rig.Connect());
        rig.gate.Arm(":J");
        QCOMPARE(rig.Start(0.1, true), 0);
        QVERIFY(rig.gate.arrived.tryAcquire(1, kLongWaitMs));
        rig.Put("disconnect");
        QCOMPARE(rig.Value("connecting").toBool(), true);
        rig.Put("connect");
        QCOMPARE(rig.Value("connecting").toBool(true), false);
        rig.gate.Open();
        QVERIFY(rig.WaitForImage());
        QCOMPARE(rig.Value("connected").toBool(), true);
        QCOMPARE(rig.Value("connecting").toBool(true), false);
        const QString page = QString::fromUtf8(
            rig.router
                ->Route({.method = "GET", .path = "/setup", .query = {}, .headers = {}, .body = {}})
                .body);
        QVERIFY2(page.contains(QStringLiteral("Light, 0.1 s, started")) &&
                     page.contains(QStringLiteral("384 x 576 pixels")) &&
                     page.contains(QStringLiteral(">connected<")),
                 qPrintable(page));
    }
};

QTEST_GUILESS_MAIN(TestAlpacaDevice)
#include "test_alpaca_device.moc"
