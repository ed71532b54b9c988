// The HTTP server with a recording handler on 127.0.0.1: requests reach the handler whole and
// decoded, replies go out as given, and hostile clients meet the limits while well-behaved
// ones are still answered.

#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <vector>

#include "RawHttp.h"
#include "alpaca/HttpServer.h"

using alpaca::HttpServer;
using alpaca::Reply;
using alpaca::Request;

namespace {

// Records every request; answers "/big" with kBigBytes, "/throw" by throwing, anything else
// with a short JSON text.
class Recorder {
public:
    static constexpr qsizetype kBigBytes = 8 * 1024 * 1024;

    alpaca::Handler handler() {
        return [this](const Request& request) {
            {
                QMutexLocker lock(&m_mutex);
                m_requests.append(request);
            }
            if (request.path == "/big")
                return Reply{
                    .status = 200, .contentType = "application/octet-stream", .body = m_big};
            if (request.path == "/throw") throw std::runtime_error("handler failed");
            return Reply{
                .status = 200, .contentType = "application/json", .body = R"({"Value":true})"};
        };
    }
    QList<Request> requests() {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QByteArray big() const { return m_big; }

private:
    QMutex m_mutex;
    QList<Request> m_requests;
    QByteArray m_big = [] {
        QByteArray bytes(kBigBytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
        return bytes;
    }();
};

QByteArray Header(const Request& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

}  // namespace

class TestHttpServer : public QObject {
    Q_OBJECT

    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<HttpServer> m_server;

    quint16 port() const { return m_server->port(); }
    // A well-behaved client is answered.
    void checkAnswered() {
        const rawhttp::Reply reply = rawhttp::Get(port(), "/api/v1/camera/0/connected");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray(R"({"Value":true})"));
    }

private Q_SLOTS:
    void init() {
        m_recorder = std::make_unique<Recorder>();
        m_server = std::make_unique<HttpServer>(m_recorder->handler());
        const auto problem = m_server->start(QHostAddress::LocalHost, 0);
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QVERIFY(port() != 0);
    }
    void cleanup() {
        m_server.reset();
        m_recorder.reset();
    }

    void getWithQueryAndHeaders() {
        const rawhttp::Reply reply = rawhttp::Exchange(
            port(),
            "GET /api/v1/camera/0/connected?ClientTransactionID=5&a%20b=c%26d&empty&a+b=%C3%A9 "
            "HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/imagebytes\r\n"
            "X-Client: test one\r\n\r\n");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(reply.body, QByteArray(R"({"Value":true})"));

        const QList<Request> requests = m_recorder->requests();
        QCOMPARE(requests.size(), 1);
        const Request& request = requests[0];
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/api/v1/camera/0/connected"));
        // Decoded and in the order sent; "+" is a blank in a query.
        const QList<std::pair<QByteArray, QByteArray>> query{
            {"ClientTransactionID", "5"}, {"a b", "c&d"}, {"empty", ""}, {"a b", "\xC3\xA9"}};
        QCOMPARE(request.query, query);
        QCOMPARE(Header(request, "Accept"), QByteArray("application/imagebytes"));
        QCOMPARE(Header(request, "X-Client"), QByteArray("test one"));
        QVERIFY(request.body.isEmpty());
    }

    void putWithForm() {
        const QByteArray form = "Duration=1.5&Light=true&ClientTransactionID=7&Name=a%26b";
        const rawhttp::Reply reply = rawhttp::Exchange(
            port(),
            "PUT /api/v1/camera/0/startexposure HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                QByteArray::number(form.size()) + "\r\n\r\n" + form);
        QCOMPARE(reply.status, 200);
        const QList<Request> requests = m_recorder->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("PUT"));
        QCOMPARE(requests[0].path, QByteArray("/api/v1/camera/0/startexposure"));
        QVERIFY(requests[0].query.isEmpty());
        // The body as sent: the form's names are cased exactly, so it is the handler's to read.
        QCOMPARE(requests[0].body, form);
    }

    void keptAliveConnectionServesSeveral() {
        const auto socket = rawhttp::Connect(port());
        for (int i = 0; i < 3; ++i) {
            socket->write("GET /management/apiversions?n=" + QByteArray::number(i) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QCOMPARE(rawhttp::ReadReply(*socket).status, 200);
        }
        QCOMPARE(m_recorder->requests().size(), 3);
    }

    void hostileRequestRefused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses");  // what may answer it; 0: the connection dropped
        const QByteArray longLine =
            "GET /api/v1/camera/0/connected?x=" + QByteArray(1024 * 1024, 'a') +
            " HTTP/1.1\r\n\r\n";
        QByteArray manyHeaders = "GET /api/v1/camera/0/connected HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < 10000; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
        manyHeaders += "\r\n";
        const QByteArray body(alpaca::HttpLimits().maxBodyBytes + 1, 'x');
        const QByteArray announced =
            "PUT /api/v1/camera/0/action HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QByteArray chunked =
            "PUT /api/v1/camera/0/action HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 20; ++i) chunked += "1000\r\n" + QByteArray(0x1000, 'y') + "\r\n";
        chunked += "0\r\n\r\n";

        QTest::newRow("1 MB request line") << longLine << QList<int>{414};
        QTest::newRow("10,000 headers") << manyHeaders << QList<int>{431};
        QTest::newRow("announced body over the limit") << announced << QList<int>{413};
        // The library cannot answer in the middle of an upload: the connection goes.
        QTest::newRow("chunked body over the limit") << chunked << QList<int>{0};
    }
    void hostileRequestRefused() {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        const rawhttp::Reply reply = rawhttp::Exchange(port(), request);
        QVERIFY2(statuses.contains(reply.status), QByteArray::number(reply.status).constData());
        QVERIFY(m_recorder->requests().isEmpty());
        checkAnswered();
    }

    void bodyAtTheLimitAccepted() {
        const QByteArray body(alpaca::HttpLimits().maxBodyBytes, 'x');
        const rawhttp::Reply reply = rawhttp::Exchange(
            port(), "PUT /api/v1/camera/0/action HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(reply.status, 200);
        QCOMPARE(m_recorder->requests().value(0).body.size(), body.size());
    }

    // The trial table holds 500; 200 fit any test machine's file limit and show the same.
    void manyHeldConnectionsLeaveRoom() {
        alpaca::RaiseOpenFileLimit();
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 200; ++i) {
            held.push_back(rawhttp::Connect(port()));
            QCOMPARE(held.back()->state(), QAbstractSocket::ConnectedState);
            held.back()->write("GET /api/v1/camera/0/conn");  // and never the rest
            held.back()->flush();
        }
        checkAnswered();
        QCOMPARE(m_recorder->requests().size(), 1);
    }

    // Clients that ask for a large reply and do not read it hold no thread: others are answered,
    // and a client that reads gets every byte.
    void largeRepliesDoNotBlock() {
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        for (unsigned i = 0; i < 2 * alpaca::HttpLimits().threads; ++i) {
            stalled.push_back(rawhttp::Connect(port()));
            stalled.back()->write("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            stalled.back()->flush();
        }
        // Every stalled request has reached the handler, so its reply is on its way.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_recorder->requests().size() >= qsizetype(stalled.size()); }, 20000));
        checkAnswered();
        const rawhttp::Reply reply = rawhttp::Get(port(), "/big");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.size(), Recorder::kBigBytes);
        QVERIFY(reply.body == m_recorder->big());
    }

    // A client that stops half way is dropped once silent for the time-out (here 1 s): with
    // room for one connection, the next client is answered once the silent one is gone.
    void silentClientsDropped_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("half a request line") << QByteArray("GET /api/v1/camera/0/con");
        QTest::newRow("a body that never ends")
            << QByteArray("PUT /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nab");
        QTest::newRow("a large reply never read")
            << QByteArray("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    void silentClientsDropped() {
        QFETCH(QByteArray, sent);
        alpaca::HttpLimits limits;
        limits.idleTimeoutSeconds = 1;
        limits.maxConnections = 1;
        limits.threads = 1;
        HttpServer server(m_recorder->handler(), limits);
        QVERIFY(!server.start(QHostAddress::LocalHost, 0));
        const auto silent = rawhttp::Connect(server.port());
        silent->setReadBufferSize(1);  // takes at most a byte of a reply
        silent->write(sent);
        silent->flush();
        if (sent.contains("/big"))
            QVERIFY(QTest::qWaitFor([&] { return !m_recorder->requests().isEmpty(); }, 20000));
        // Until then the server has no room, and refuses or keeps the next one waiting.
        QVERIFY(QTest::qWaitFor([&] { return rawhttp::Get(server.port(), "/after").status == 200; },
                                20000));
    }

    void handlerFailureIsAnError() {
        const rawhttp::Reply reply = rawhttp::Get(port(), "/throw");
        QCOMPARE(reply.status, 500);
        QVERIFY(reply.body.contains("handler failed"));
        checkAnswered();
    }

    void portTakenNamed() {
        HttpServer second(m_recorder->handler());
        const auto problem = second.start(QHostAddress::LocalHost, port());
        QVERIFY(problem);
        QVERIFY2(problem->contains(QStringLiteral("127.0.0.1:%1").arg(port())),
                 qPrintable(*problem));
        QVERIFY2(problem->contains(QStringLiteral("in use")), qPrintable(*problem));
        QCOMPARE(second.port(), quint16(0));
        checkAnswered();
    }

    void stopClosesThePort() {
        const quint16 was = port();
        m_server->stop();
        m_server->stop();
        QCOMPARE(m_server->port(), quint16(0));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, was);
        QVERIFY(!socket.waitForConnected(10000));
        // The port is free again at once.
        QVERIFY(!m_server->start(QHostAddress::LocalHost, was));
        checkAnswered();
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "test_http_server.moc"
