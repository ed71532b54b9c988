#pragma once
// Telescope link: the program is a TCP client of the telescope control computer, which sends
// the name and coordinates of each new target as one position message and never hears from
// us. TelescopeLink owns the socket, shows its state in the main window, frames the bytes into
// messages (MessageAssembler) and hands them to OnTelescopeData, which renames the next image
// file and shows the new target. The message layout lives in PositionMessage.h.
//
// Messages are handled from the event loop, one at a time, never from inside the socket's read
// handler (which Qt does not re-enter, so a handler running there would hold back the next
// message): each is posted to the event loop as soon as the framer has it. The file-name search
// runs posted work in the same round as the socket read, so a target that arrived during the
// image read of a save names that save's file.

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <functional>
#include <optional>

#include "core/Clock.h"
#include "core/ProgramState.h"
#include "core/Timer.h"
#include "telescope/MessageAssembler.h"
#include "telescope/TelescopeView.h"

namespace telescope {

class TelescopeLink : public QObject {
    Q_OBJECT
public:
    // `port` is the telescope computer's port; the host is read from the window at each
    // connect. `nextFreeFileName` is the file-name search run after each new target. `clock`
    // stamps each arrival of bytes and times the wait that ends held bytes (MessageAssembler.h).
    TelescopeLink(core::ProgramState& state, TelescopeView& view, quint16 port,
                  std::function<void()> nextFreeFileName, core::Clock& clock = core::SystemClock(),
                  QObject* parent = nullptr);

    // The Connect button and start-up: enables Disconnect, greys Connect, drops any earlier
    // connection (and the bytes held of it, and its error), starts connecting to the host typed
    // in TelescopeIPAddress, then UpdateState(). The connection completes or fails later, in
    // the event loop. lblState's tooltip names the host and port, and after a failure its
    // reason, which failed() also reports.
    void ConnectTelescope();

    // The Disconnect button: greys Disconnect, enables Connect, drops the connection at once
    // and forgets any error. Leaves lblState for the next UpdateState().
    void DisconnectTelescope();

    // lblState := the text of the current state. Any socket failure other than the peer
    // closing in order shows "Telescope Connection: Error" until the next connect or
    // disconnect; an orderly close by the peer shows "Telescope Connection: Closed".
    void UpdateState();

    // Shut-down: drops the connection and every message not yet handled; nothing more reaches
    // the window afterwards, even from a handler that is running now, and the link never
    // connects again.
    void Close();

    // Handles one position message: TargetRA and TargetDEC := the coordinates, ObjectName :=
    // the name (which runs the window's file-name search, so anything saved during it already
    // has the new target's coordinates), then the next free file name, the beep, txtMessage and
    // txtRADEC. A message that arrives while one is being handled (the search runs the event
    // loop) is handled right after it; of several such, only the newest is kept, as only the
    // telescope's latest position matters.
    void OnTelescopeData(const QByteArray& message);

    QAbstractSocket::SocketState socketState() const { return Winsock1.state(); }

    // For measurements: bytes read from the socket and messages the framer has ended (those
    // skipped for a newer one included) since the link was made, and the bytes the framer
    // holds now, waiting to be joined.
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 messagesTaken() const { return m_messagesTaken; }
    qsizetype heldBytes() const { return m_assembler.heldBytes(); }
    // Nothing held by the framer, waiting to be handled or being handled.
    bool settled() const {
        return heldBytes() == 0 && !m_waitingMessage && !m_deliveryPosted && !m_handlingMessage;
    }

Q_SIGNALS:
    // The connection failed or the telescope computer closed it, once each time, in words for
    // the night log: the label's text, the host and port, and the reason, e.g. "Telescope
    // Connection: Error (127.0.0.1 port 554: Connection refused)".
    void failed(const QString& text);

private:
    void ReadArrived();
    void Offer(const QByteArray& message);
    void DeliverWaiting();
    void ForgetUnfinished();
    void HandleOne(const QByteArray& message);
    void SocketFailed(QAbstractSocket::SocketError error);
    QString Peer() const;

    core::ProgramState& m_state;
    TelescopeView& m_view;
    const quint16 m_port;
    std::function<void()> m_nextFreeFileName;
    core::Clock& m_clock;
    QTcpSocket Winsock1;
    QString m_host;  // as typed when the operator last connected
    MessageAssembler m_assembler;
    core::Timer m_heldTimer;  // runs while the framer holds bytes: ends them when their time is up
    qint64 m_bytesRead = 0;
    qint64 m_messagesTaken = 0;
    bool m_errorSeen = false;
    bool m_closed = false;
    bool m_handlingMessage = false;  // refuses re-entry into HandleOne
    bool m_deliveryPosted = false;   // a DeliverWaiting is queued in the event loop
    std::optional<QByteArray> m_waitingMessage;
};

}  // namespace telescope
