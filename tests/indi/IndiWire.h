#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <functional>

// A plain INDI XML client for the tests: sends elements as text and collects everything the
// server sends. Waits block on the socket until the awaited text has arrived or the deadline;
// the deadline only keeps a broken driver from hanging the suite.
class IndiWire {
public:
    bool Open(quint16 port) {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(5000)) return false;
        Send(R"(<getProperties version="1.7"/>)");
        Send(R"(<enableBLOB device="Star 1 CCD">Also</enableBLOB>)");
        return true;
    }

    void Send(const QByteArray& xml) {
        m_socket.write(xml + '\n');
        m_socket.flush();
    }

    // Everything received since the last Mark().
    QByteArray since() const { return m_received.mid(m_mark); }
    void Mark() {
        Pump(0);
        m_mark = m_received.size();
    }

    // Waits until what arrived since the mark matches `pattern`; the match, or empty.
    QRegularExpressionMatch WaitFor(const QString& pattern, int seconds = 20) {
        const QRegularExpression expression(pattern,
                                            QRegularExpression::DotMatchesEverythingOption);
        QDeadlineTimer deadline(seconds * 1000);
        for (;;) {
            const QRegularExpressionMatch match = expression.match(QString::fromLatin1(since()));
            if (match.hasMatch() || deadline.hasExpired()) return match;
            Pump(int(deadline.remainingTime()));
        }
    }

    // Waits for a property's next state report since the mark: "Ok", "Alert", ...
    QString WaitState(const QString& property, int seconds = 20) {
        return WaitFor(QStringLiteral("<set\\w+Vector[^>]*name=\"%1\"[^>]*state=\"(\\w+)\"")
                           .arg(property),
                       seconds)
            .captured(1);
    }

    // The text of every message since the mark.
    QString Messages() const {
        QString text;
        static const QRegularExpression message(QStringLiteral("message=\"([^\"]*)\""));
        for (const auto& match : message.globalMatch(QString::fromLatin1(since())))
            text += match.captured(1) + u'\n';
        return text;
    }

private:
    void Pump(int ms) {
        if (m_socket.bytesAvailable() == 0) m_socket.waitForReadyRead(std::max(ms, 0));
        m_received += m_socket.readAll();
    }

    QTcpSocket m_socket;
    QByteArray m_received;
    qsizetype m_mark = 0;
};
