#pragma once
// A telescope computer on a loopback port (127.0.0.1 only), for tests and measurements of the
// telescope link: it takes the link's connection and sends bytes on it.

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include "telescope/TelescopeLink.h"

struct LoopbackTelescope {
    QTcpServer server;
    QPointer<QTcpSocket> peer;  // the server's end of the accepted connection

    LoopbackTelescope() {
        if (!server.listen(QHostAddress::LocalHost)) qFatal("cannot listen on loopback");
    }

    // Connects `link` and waits until both ends see the connection.
    bool accept(telescope::TelescopeLink& link) {
        link.ConnectTelescope();
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); })) return false;
        peer = server.nextPendingConnection();
        return QTest::qWaitFor(
            [&] { return link.socketState() == QAbstractSocket::ConnectedState; });
    }

    // Sends without running the event loop, and returns once the program's end has the bytes
    // (its TCP has acknowledged them), though the program may not have read them yet.
    bool sendNow(const QByteArray& bytes) {
        peer->write(bytes);
        if (!peer->flush() || peer->bytesToWrite() > 0) return false;
        const QDeadlineTimer deadline(30000);
        for (;;) {
            int unacknowledged = -1;
            if (ioctl(int(peer->socketDescriptor()), SIOCOUTQ, &unacknowledged) != 0) return false;
            if (unacknowledged == 0) return true;
            if (deadline.hasExpired()) return false;
            // The kernel gives no event for an acknowledgement, and this runs where the event
            // loop must not (inside a bus read), so it looks again a moment later.
            QThread::msleep(1);
        }
    }
};
