#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

// `indiserver -p PORT -u SOCKET DRIVER` alone on the machine: a free port, its own local socket
// (without -u a second server cannot start), and its own HOME (the driver's configuration) and
// XDG_RUNTIME_DIR (the camera locks), all in a directory removed with it. For the driver's tests
// and its measuring programs.
class IndiServer {
public:
    explicit IndiServer(QString driver) : m_driver(std::move(driver)) {}
    IndiServer(const IndiServer&) = delete;
    IndiServer& operator=(const IndiServer&) = delete;

    ~IndiServer() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the server with "NAME=VALUE" pairs added to the environment; returns once it
    // accepts a client on 127.0.0.1, or false if it did not within about 15 s.
    bool Start(const QStringList& environment = {}) {
        m_port = FreePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        for (const QString& pair : environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStandardPaths::findExecutable(QStringLiteral("indiserver")),
                        {QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-u"),
                         m_home.filePath(QStringLiteral("indi.sock")), m_driver});
        if (!m_process.waitForStarted()) return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (probe.waitForConnected(100)) return true;
            if (m_process.waitForFinished(50)) return false;
        }
        return false;
    }

    quint16 port() const { return m_port; }
    QString home() const { return m_home.path(); }
    const QProcess& process() const { return m_process; }

    // The driver's process (the server's child), 0 when there is none.
    qint64 DriverPid() const {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_process.processId()));
        if (!children.open(QIODevice::ReadOnly)) return 0;
        return children.readAll().simplified().split(' ').value(0).toLongLong();
    }

private:
    static quint16 FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QString m_driver;
    QTemporaryDir m_home;
    QProcess m_process;
    quint16 m_port = 0;
};
