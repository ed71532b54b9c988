#pragma once
// A raw HTTP/1.1 exchange on 127.0.0.1 for the server's tests: the request goes out as the
// bytes given, so a test can send what no proper client would (an endless request line, ten
// thousand headers), and the reply is read as it comes.

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <memory>

namespace rawhttp {

struct Reply {
    int status = 0;  // 0: the connection ended without a status line
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
};

inline std::unique_ptr<QTcpSocket> Connect(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(10000);
    return socket;
}

// Reads one reply from `socket`: to its Content-Length, or to the end of the connection.
inline Reply ReadReply(QTcpSocket& socket) {
    Reply reply;
    QByteArray data;
    qsizetype headerEnd = -1;
    qsizetype wanted = -1;
    for (;;) {
        data += socket.readAll();
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            const QList<QByteArray> status = lines.first().trimmed().split(' ');
            if (status.size() >= 2) reply.status = status[1].toInt();
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    reply.headers.append(
                        {line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            bool ok = false;
            const qsizetype length = reply.header("Content-Length").toLongLong(&ok);
            if (ok) wanted = length;
        }
        if (headerEnd >= 0 && wanted >= 0 && data.size() - headerEnd - 4 >= wanted) break;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        if (!socket.waitForReadyRead(20000) && socket.bytesAvailable() == 0) break;
    }
    if (headerEnd >= 0) reply.body = data.mid(headerEnd + 4, wanted >= 0 ? wanted : -1);
    return reply;
}

// Sends `request` on a new connection and reads the reply. A server that answers and closes
// before taking everything (as for a request too large) is read all the same.
inline Reply Exchange(quint16 port, const QByteArray& request) {
    const auto socket = Connect(port);
    socket->write(request);
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
        if (!socket->waitForBytesWritten(20000)) break;
    return ReadReply(*socket);
}

inline Reply Get(quint16 port, const QByteArray& target) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

}  // namespace rawhttp
