// libFuzzer target for the Alpaca device below the HTTP library: each input is one or more
// requests as the library hands them to the router (alpaca::Request, already split and decoded),
// answered by alpaca::Router in front of a CameraDevice on the quick simulator.
//
// Framing. Requests are separated by the byte 0x1E; within one, the fields are separated by
// 0x1F, in this order: method, path, query, headers, body (a field left out is empty). The
// query is pairs separated by '&', a name and its value split at the first '=' (both taken as
// decoded, as the library gives them); the headers are lines, a name and its value split at the
// first ':' with the value's leading spaces dropped; the body is taken as it is (a PUT's form).
//
// The device lives on this thread, as it lives on the program's main thread, and the requests
// are answered here too, where the program answers them on the HTTP library's threads (so a PUT
// of Connected=true returns without waiting for the connection, as the device does on its own
// thread; the HTTP side's threads are tried by the hostile-clients trials). After each request
// Qt's loop turns so the queued work runs (a connection to the simulator, a take); a take that
// runs longer than kTakeMs is aborted then, so a short one gives an image and a long one does
// not hold the input. At the end of an input the device is aborted and disconnected and then
// dropped: its camera's busy time after an abort (the real camera runs on) would otherwise make
// the next inputs meet a busy camera, so each input has a device of its own. Camera settings
// never come from a request (the bus is chosen at start), so no input can open a device or host.
//
// Checked for every reply: the status is 200 or 4xx/5xx; a JSON reply parses as an object with
// ClientTransactionID, ServerTransactionID, ErrorNumber and ErrorMessage; an ImageBytes reply has
// the 44-byte header with MetadataVersion 1, DataStart 44 and the length it states (the pixels,
// or an error message); ServerTransactionID grows with each reply that has one. After the put
// back the device reads disconnected.

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "alpaca/CameraDevice.h"
#include "alpaca/Router.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int kTakeMs = 100;

QList<std::pair<QByteArray, QByteArray>> Pairs(const QByteArray& text, char separator, char split,
                                               bool trimValue) {
    QList<std::pair<QByteArray, QByteArray>> pairs;
    if (text.isEmpty()) return pairs;
    for (const QByteArray& item : text.split(separator)) {
        const qsizetype at = item.indexOf(split);
        if (at < 0) {
            pairs.append({item, QByteArray()});
            continue;
        }
        QByteArray value = item.mid(at + 1);
        if (trimValue)
            while (value.startsWith(' ')) value.remove(0, 1);
        pairs.append({item.left(at), value});
    }
    return pairs;
}

alpaca::Request RequestOf(const QByteArray& record) {
    const QList<QByteArray> fields = record.split('\x1F');
    const auto field = [&](int i) { return i < fields.size() ? fields[i] : QByteArray(); };
    alpaca::Request request;
    request.method = field(0);
    request.path = field(1);
    request.query = Pairs(field(2), '&', '=', false);
    request.headers = Pairs(field(3), '\n', ':', true);
    // The body is the rest, separators and all.
    for (int i = 4; i < fields.size(); ++i) {
        if (i > 4) request.body += '\x1F';
        request.body += fields[i];
    }
    return request;
}

// Runs the device's queued work; a take still running after kTakeMs is aborted.
void Turn(alpaca::CameraDevice& device) {
    QTimer abort;
    abort.setSingleShot(true);
    QObject::connect(&abort, &QTimer::timeout, [&device] { device.abortExposure(); });
    abort.start(kTakeMs);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

qint32 Int32At(const QByteArray& bytes, int index) {
    return qFromLittleEndian<qint32>(bytes.constData() + 4 * index);
}

int ElementBytes(qint32 type) {
    switch (type) {
        case 1:  // Int16
        case 8:  // UInt16
            return 2;
        case 2:  // Int32
        case 4:  // Single
        case 9:  // UInt32
            return 4;
        case 6:  // Byte
            return 1;
        case 3:  // Double
        case 5:  // UInt64
        case 7:  // Int64
            return 8;
    }
    return 0;
}

// Checks one reply; returns its ServerTransactionID, or 0 when it has none.
quint32 Check(const alpaca::Reply& reply) {
    fuzzing::check(reply.status == 200 || (reply.status >= 400 && reply.status <= 599));
    if (reply.status != 200) return 0;
    if (reply.contentType.startsWith("application/json")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
        fuzzing::check(error.error == QJsonParseError::NoError && document.isObject());
        const QJsonObject object = document.object();
        for (const char* key :
             {"ClientTransactionID", "ServerTransactionID", "ErrorNumber", "ErrorMessage"})
            fuzzing::check(object.contains(QLatin1StringView(key)));
        fuzzing::check(object.value(QLatin1StringView("ErrorMessage")).isString());
        const double server = object.value(QLatin1StringView("ServerTransactionID")).toDouble();
        fuzzing::check(server >= 1 && server <= 4294967295.0);
        return quint32(server);
    }
    if (reply.contentType == "application/imagebytes") {
        const QByteArray& body = reply.body;
        fuzzing::check(body.size() >= 44);
        fuzzing::check(Int32At(body, 0) == 1 && Int32At(body, 4) == 44);
        if (Int32At(body, 1) == 0) {
            const qint64 width = Int32At(body, 8);
            const qint64 height = Int32At(body, 9);
            const int element = ElementBytes(Int32At(body, 6));
            fuzzing::check(Int32At(body, 7) == 2 && width > 0 && height > 0 && element > 0);
            fuzzing::check(body.size() == 44 + width * height * element);
        } else {
            fuzzing::check(body.size() > 44);  // the error's words
        }
        const quint32 server = quint32(Int32At(body, 3));
        fuzzing::check(server != 0);
        return server;
    }
    // The setup page.
    fuzzing::check(reply.contentType.startsWith("text/html"));
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The bus lock's folder, should the simulator ever take one.
    setenv("XDG_RUNTIME_DIR", qPrintable(fuzzing::scratchFolder()), 1);
    unsetenv("TESSALY_COMMAND_LOG");
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    alpaca::DeviceOptions options;
    options.setting = QStringLiteral("sim:quick");
    auto device = std::make_unique<alpaca::CameraDevice>(options);
    alpaca::ServerFacts facts;
    facts.uniqueId = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    alpaca::Router router(*device, facts);

    quint32 lastServerId = 0;
    for (const QByteArray& record : bytes.split('\x1E')) {
        const quint32 server = Check(router.Route(RequestOf(record)));
        if (server != 0) {
            fuzzing::check(server > lastServerId);
            lastServerId = server;
        }
        Turn(*device);
    }

    // Put back as a client leaving would: nothing runs on, the camera is let go.
    device->abortExposure();
    device->disconnect();
    Turn(*device);
    fuzzing::check(device->connected().value == QByteArray("false"));
    return 0;
}
