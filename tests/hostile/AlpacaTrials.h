#pragma once
// The hostile clients of the Alpaca device, one function a trial: each does its worst to the
// running program and returns what went wrong, empty when the program held. The test then
// checks that a well-behaved client is still served (AlpacaRig::Serves) and the memory.

#include <QJsonObject>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "AlpacaRig.h"

using AlpacaTrial = QString (*)(AlpacaRig& rig);
Q_DECLARE_METATYPE(AlpacaTrial)

namespace alpacatrials {

inline QString Status(const rawhttp::Reply& reply, std::initializer_list<int> allowed) {
    for (int status : allowed)
        if (reply.status == status) return {};
    return QStringLiteral("answered %1: %2")
        .arg(reply.status)
        .arg(QString::fromUtf8(reply.body.left(200)));
}

// Refused before it is buffered: 414, or the connection dropped.
inline QString LongRequestLine(AlpacaRig& rig) {
    return Status(rawhttp::Exchange(
                      rig.port, "GET /api/v1/camera/0/connected?x=" + QByteArray(1024 * 1024, 'a') +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                  {414, 0});
}

inline QString ManyHeaders(AlpacaRig& rig) {
    QByteArray request = "GET /api/v1/camera/0/connected HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 10000; ++i) request += "X-" + QByteArray::number(i) + ": v\r\n";
    return Status(rawhttp::Exchange(rig.port, request + "\r\n"), {431, 0});
}

// A chunked body sent for as long as the connection lasts: the device must drop it well before
// the 16 MB this client is ready to send.
inline QString EndlessBody(AlpacaRig& rig) {
    const auto socket = rawhttp::Connect(rig.port);
    socket->write(
        "PUT /api/v1/camera/0/action HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Transfer-Encoding: chunked\r\n\r\n");
    const QByteArray chunk = "1000\r\n" + QByteArray(0x1000, 'y') + "\r\n";
    qint64 sent = 0;
    while (socket->state() == QAbstractSocket::ConnectedState && sent < 16 * 1024 * 1024) {
        socket->write(chunk);
        sent += chunk.size();
        while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
            if (!socket->waitForBytesWritten(20000)) break;
    }
    if (socket->state() == QAbstractSocket::ConnectedState)
        return QStringLiteral("16 MB of body taken without the connection dropped");
    return {};
}

// A length of a terabyte announced, and the body sent as it comes: refused on the headers.
inline QString AnnouncedEndlessBody(AlpacaRig& rig) {
    return Status(rawhttp::Exchange(rig.port,
                                    "PUT /api/v1/camera/0/action HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Length: 1000000000000\r\n\r\n" +
                                        QByteArray(100000, 'z')),
                  {413, 0});
}

// Five hundred connections, each with half a request line and never the rest: a client is
// served while they are held.
inline QString HeldConnections(AlpacaRig& rig) {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 500; ++i) {
        held.push_back(rawhttp::Connect(rig.port));
        if (held.back()->state() != QAbstractSocket::ConnectedState)
            return QStringLiteral("connection %1 refused").arg(i + 1);
        held.back()->write("GET /api/v1/camera/0/conn");
        held.back()->flush();
    }
    const QString served = rig.Serves();
    return served.isEmpty() ? QString() : QStringLiteral("while 500 held: ") + served;
}

// A client that asks for a whole frame and takes a byte a second, for three seconds, then
// drops; meanwhile others are answered.
inline QString SlowImageReader(AlpacaRig& rig) {
    if (const QString served = rig.Serves(); !served.isEmpty()) return served;
    QTcpSocket slow;
    slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    slow.setReadBufferSize(1);
    slow.connectToHost(QHostAddress::LocalHost, rig.port);
    if (!slow.waitForConnected(10000)) return QStringLiteral("not connected");
    slow.write(
        "GET /api/v1/camera/0/imagearray HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Accept: application/imagebytes\r\n\r\n");
    slow.flush();
    QByteArray got;
    for (int second = 0; second < 3; ++second) {
        if (slow.bytesAvailable() == 0) slow.waitForReadyRead(1000);
        got += slow.read(1);
        const QJsonObject state = rig.Get("camerastate");
        if (state.value(QStringLiteral("ErrorNumber")) != 0)
            return QStringLiteral("a state read failed while the slow client read");
        QTest::qWait(1000);
    }
    if (got != "HTT")
        return QStringLiteral("the slow client got %1").arg(QString::fromLatin1(got.toHex()));
    slow.abort();
    return {};
}

// Every member with every wrong type: each one answered, as HTTP 400 with its reason or as a
// JSON envelope; a wrong ClientTransactionID is echoed as 0; a value that is not of its type
// (text, empty, missing, NaN or out of range for a whole number or a boolean) is refused.
inline QString WrongTypes(AlpacaRig& rig) {
    // Connected, or every member would give the same refusal.
    if (const QString served = rig.Serves(); !served.isEmpty()) return served;
    struct Member {
        QByteArray name;
        bool put;
        QList<QByteArray> params;  // the parameters it reads, each "Name=good value"
    };
    QList<Member> members;
    for (const char* get : {"connected",
                            "connecting",
                            "description",
                            "devicestate",
                            "driverinfo",
                            "driverversion",
                            "interfaceversion",
                            "name",
                            "supportedactions",
                            "bayeroffsetx",
                            "bayeroffsety",
                            "cameraxsize",
                            "cameraysize",
                            "canabortexposure",
                            "canasymmetricbin",
                            "canfastreadout",
                            "cangetcoolerpower",
                            "canpulseguide",
                            "cansetccdtemperature",
                            "canstopexposure",
                            "electronsperadu",
                            "exposuremax",
                            "exposuremin",
                            "exposureresolution",
                            "fullwellcapacity",
                            "hasshutter",
                            "maxadu",
                            "maxbinx",
                            "maxbiny",
                            "pixelsizex",
                            "pixelsizey",
                            "readoutmodes",
                            "sensorname",
                            "sensortype",
                            "ccdtemperature",
                            "cooleron",
                            "coolerpower",
                            "heatsinktemperature",
                            "setccdtemperature",
                            "fastreadout",
                            "offset",
                            "offsetmax",
                            "offsetmin",
                            "offsets",
                            "subexposureduration",
                            "ispulseguiding",
                            "gain",
                            "gainmax",
                            "gainmin",
                            "gains",
                            "binx",
                            "biny",
                            "startx",
                            "starty",
                            "numx",
                            "numy",
                            "readoutmode",
                            "camerastate",
                            "imageready",
                            "percentcompleted",
                            "lastexposureduration",
                            "lastexposurestarttime",
                            "imagearray",
                            "imagearrayvariant"})
        members.append({get, false, {}});
    members += QList<Member>{
        {"gain", true, {"Gain=1"}},
        {"binx", true, {"BinX=1"}},
        {"biny", true, {"BinY=1"}},
        {"startx", true, {"StartX=0"}},
        {"starty", true, {"StartY=0"}},
        {"numx", true, {"NumX=384"}},
        {"numy", true, {"NumY=576"}},
        {"readoutmode", true, {"ReadoutMode=0"}},
        {"startexposure", true, {"Duration=0.1", "Light=true"}},
        {"action", true, {"Action=x", "Parameters=y"}},
        {"commandblind", true, {"Command=x", "Raw=true"}},
        {"commandbool", true, {"Command=x", "Raw=true"}},
        {"commandstring", true, {"Command=x", "Raw=true"}},
        {"cooleron", true, {"CoolerOn=true"}},
        {"setccdtemperature", true, {"SetCCDTemperature=-10"}},
        {"fastreadout", true, {"FastReadout=false"}},
        {"offset", true, {"Offset=0"}},
        {"subexposureduration", true, {"SubExposureDuration=1"}},
        {"pulseguide", true, {"Direction=0", "Duration=100"}},
        {"stopexposure", true, {}},
        {"abortexposure", true, {}},
        {"connected", true, {"Connected=true"}},
        {"disconnect", true, {}},
        {"connect", true, {}},
    };
    struct Wrong {
        const char* name;
        std::optional<QByteArray> value;  // none: left out
    };
    const QList<Wrong> wrongs{{"text", "abc"},          {"NaN", "NaN"},
                              {"huge", "1e400"},        {"huge whole", "99999999999999999999"},
                              {"negative", "-1"},       {"empty", ""},
                              {"missing", std::nullopt}};
    const auto send = [&](const Member& member, const QByteArrayList& form) {
        const QByteArray joined = form.join('&');
        return rawhttp::Exchange(rig.port, member.put ? AlpacaRig::Put(member.name, joined)
                                                      : "GET /api/v1/camera/0/" + member.name +
                                                            '?' + joined +
                                                            " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    };
    const auto envelope = [](const rawhttp::Reply& reply) {
        return QJsonDocument::fromJson(reply.body).object();
    };
    for (const Member& member : members) {
        const QString where = QString::fromLatin1(member.name) + (member.put ? " (PUT)" : " (GET)");
        for (const Wrong& wrong : wrongs) {
            // A wrong transaction number, the member's own parameters good.
            QByteArrayList form = member.params;
            if (wrong.value) form << "ClientTransactionID=" + *wrong.value;
            const rawhttp::Reply reply = send(member, form);
            const QJsonObject object = envelope(reply);
            if (reply.status != 200 || object.value(QStringLiteral("ClientTransactionID")) != 0 ||
                !object.contains(QStringLiteral("ServerTransactionID")))
                return QStringLiteral("%1 with ClientTransactionID %2: %3 %4")
                    .arg(where, QLatin1StringView(wrong.name))
                    .arg(reply.status)
                    .arg(QString::fromUtf8(reply.body.left(200)));

            // Each parameter wrong in turn.
            for (qsizetype i = 0; i < member.params.size(); ++i) {
                QByteArrayList bad = member.params;
                const QByteArray name = bad[i].left(bad[i].indexOf('='));
                if (wrong.value)
                    bad[i] = name + '=' + *wrong.value;
                else
                    bad.removeAt(i);
                const rawhttp::Reply answered = send(member, bad);
                const QJsonObject got = envelope(answered);
                const bool refused =
                    (answered.status == 400 && !answered.body.isEmpty()) ||
                    (answered.status == 200 &&
                     got.value(QStringLiteral("ErrorNumber")).toInt() != 0 &&
                     !got.value(QStringLiteral("ErrorMessage")).toString().isEmpty());
                const bool envelopeDone = answered.status == 200 &&
                                          got.value(QStringLiteral("ErrorNumber")) == 0 &&
                                          got.contains(QStringLiteral("ServerTransactionID"));
                // The frame's corners keep any whole number until an exposure starts.
                const bool mayKeep =
                    QByteArray(wrong.name) == "negative" &&
                    QByteArrayList{"StartX", "StartY", "NumX", "NumY"}.contains(name);
                if (!(refused || (mayKeep && envelopeDone)))
                    return QStringLiteral("%1 with %2 %3: %4 %5")
                        .arg(where, QString::fromLatin1(name), QLatin1StringView(wrong.name))
                        .arg(answered.status)
                        .arg(QString::fromUtf8(answered.body.left(200)));
            }
        }
    }
    return {};
}

}  // namespace alpacatrials
