#pragma once
// The Alpaca device as the hostile-clients trials meet it: the program tessaly-alpaca on the
// quick simulator, listening on a free port of 127.0.0.1 with discovery off, a well-behaved
// client's check (a state read, then a light and its image read back whole) and the program's
// resident memory. The hostile requests go out as raw bytes (tests/alpaca/RawHttp.h).

#include <sys/resource.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "RawHttp.h"

struct AlpacaRig {
    QTemporaryDir home;
    QProcess program;
    quint16 port = 0;

    ~AlpacaRig() {
        program.terminate();
        if (!program.waitForFinished(20000)) program.kill();
    }

    // Starts the program and connects its camera; false (with the program's words in `why`)
    // when it does not come up.
    bool Start(QString& why) {
        // The trial of 500 held connections needs as many descriptors here as there.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TESSALY_ALPACA),
                      {"--camera", "sim:quick", "--port", "0", "--discovery-port", "0"});
        if (!program.waitForStarted(20000)) return false;
        while (!program.canReadLine() && program.state() == QProcess::Running)
            program.waitForReadyRead(20000);
        const QString line = QString::fromUtf8(program.readLine());
        const auto where =
            QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:([0-9]+)/")).match(line);
        if (!where.hasMatch()) {
            why = line + QString::fromUtf8(program.readAllStandardError());
            return false;
        }
        port = quint16(where.captured(1).toUInt());
        return true;
    }

    static QByteArray Put(const QByteArray& member, const QByteArray& form) {
        return "PUT /api/v1/camera/0/" + member +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
               "application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(form.size()) + "\r\n\r\n" + form;
    }

    // A member's reply as JSON; empty when it is not a 200 with a JSON object.
    QJsonObject Call(const QByteArray& request) const {
        const rawhttp::Reply reply = rawhttp::Exchange(port, request);
        if (reply.status != 200) return {};
        return QJsonDocument::fromJson(reply.body).object();
    }
    QJsonObject Get(const QByteArray& member) const {
        return Call("GET /api/v1/camera/0/" + member + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // A well-behaved client's session: connected (connecting if need be), its state read, its
    // frame set to the whole chip, a light of 0.1 s and its image read back as ImageBytes with
    // every pixel. Empty when all went well, else what did not. Waits are for states.
    QString Serves() const {
        if (!Get("connected").value(QStringLiteral("Value")).toBool()) {
            if (Call(Put("connect", "ClientTransactionID=1"))
                    .value(QStringLiteral("ErrorNumber")) != 0)
                return QStringLiteral("connect refused");
            if (!QTest::qWaitFor(
                    [&] { return Get("connecting").value(QStringLiteral("Value")) == false; },
                    20000))
                return QStringLiteral("still connecting");
        }
        const QJsonObject state = Get("camerastate");
        if (state.value(QStringLiteral("ErrorNumber")) != 0 ||
            !state.value(QStringLiteral("Value")).isDouble())
            return QStringLiteral("state read: ") + QJsonDocument(state).toJson();
        for (const auto& [member, form] : {std::pair{"startx", "StartX=0"},
                                           {"starty", "StartY=0"},
                                           {"numx", "NumX=384"},
                                           {"numy", "NumY=576"},
                                           {"binx", "BinX=1"}}) {
            if (Call(Put(member, form)).value(QStringLiteral("ErrorNumber")) != 0)
                return QStringLiteral("%1 refused").arg(QLatin1StringView(form));
        }
        // A camera still busy with an earlier trial's exposure is waited for.
        QJsonObject started;
        if (!QTest::qWaitFor(
                [&] {
                    started = Call(Put("startexposure", "Duration=0.1&Light=true"));
                    return started.value(QStringLiteral("ErrorNumber")) == 0;
                },
                20000))
            return QStringLiteral("light refused: ") + QJsonDocument(started).toJson();
        if (!QTest::qWaitFor(
                [&] { return Get("imageready").value(QStringLiteral("Value")) == true; }, 20000))
            return QStringLiteral("no image ready");
        const rawhttp::Reply image =
            rawhttp::Exchange(port,
                              "GET /api/v1/camera/0/imagearray HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Accept: application/imagebytes\r\n\r\n");
        const auto at = [&](int index) {
            return qFromLittleEndian<qint32>(image.body.constData() + 4 * index);
        };
        if (image.status != 200 || image.body.size() < 44 || at(0) != 1 || at(1) != 0 ||
            at(8) != 384 || at(9) != 576)
            return QStringLiteral("image header: status %1, %2 bytes")
                .arg(image.status)
                .arg(image.body.size());
        const int element = at(6) == 1 || at(6) == 8 ? 2 : 4;
        if (image.body.size() != 44 + 384 * 576 * element)
            return QStringLiteral("image of %1 bytes").arg(image.body.size());
        return {};
    }

    // The program's resident memory in kB (VmRSS); -1 when it cannot be read.
    qint64 ResidentKilobytes() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }
};
