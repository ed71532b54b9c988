#include "telescope/TelescopeLink.h"

#include <QPointer>
#include <algorithm>
#include <chrono>
#include <utility>

#include "telescope/ConnectionState.h"
#include "telescope/PositionMessage.h"

namespace telescope {

namespace {
// Bounds what the socket itself buffers when we fall behind; the operating system's window
// then holds the peer back. A whole number of messages (65,520 bytes): when a stream of
// messages outruns us, a read this bound cuts short does not end inside one of them.
constexpr qint64 kSocketBufferBytes = 1560 * kMessageLength;
}  // namespace

TelescopeLink::TelescopeLink(core::ProgramState& state, TelescopeView& view, quint16 port,
                             std::function<void()> nextFreeFileName, core::Clock& clock,
                             QObject* parent)
    : QObject(parent),
      m_state(state),
      m_view(view),
      m_port(port),
      m_nextFreeFileName(std::move(nextFreeFileName)),
      m_clock(clock),
      m_heldTimer(clock, MessageAssembler::kJoinWindow, true) {
    Winsock1.setReadBufferSize(kSocketBufferBytes);
    connect(&Winsock1, &QTcpSocket::readyRead, this, &TelescopeLink::ReadArrived);
    connect(&Winsock1, &QTcpSocket::errorOccurred, this, &TelescopeLink::SocketFailed);
    connect(&m_heldTimer, &core::Timer::timeout, this, [this] {
        if (const auto message = m_assembler.takeHeld()) {
            ++m_messagesTaken;
            Offer(*message);
        }
    });
}

void TelescopeLink::ConnectTelescope() {
    // After shut-down the link stays closed, whoever asks.
    if (m_closed) return;
    m_view.setDisconnectEnabled(true);
    m_view.setConnectEnabled(false);
    Winsock1.abort();
    ForgetUnfinished();
    m_errorSeen = false;
    m_host = m_view.telescopeAddress();
    m_view.setConnectionDetail(QStringLiteral("Telescope computer ") + Peer());
    Winsock1.connectToHost(m_host, m_port);
    UpdateState();
}

void TelescopeLink::DisconnectTelescope() {
    m_view.setDisconnectEnabled(false);
    m_view.setConnectEnabled(true);
    Winsock1.abort();
    ForgetUnfinished();
    m_errorSeen = false;
}

void TelescopeLink::UpdateState() {
    if (const auto shown = ConnectionStateOf(Winsock1.state(), m_errorSeen))
        m_view.setConnectionState(ConnectionStateText(*shown));
}

void TelescopeLink::Close() {
    m_closed = true;
    Winsock1.abort();
    ForgetUnfinished();
    m_waitingMessage.reset();
}

QString TelescopeLink::Peer() const {
    return m_host + QStringLiteral(" port ") + QString::number(m_port);
}

void TelescopeLink::SocketFailed(QAbstractSocket::SocketError error) {
    if (m_closed) return;
    // An orderly close by the telescope computer is no failure of the link: the label shows
    // Closed, and the tooltip and the night log say who closed it.
    const bool peerClosed = error == QAbstractSocket::RemoteHostClosedError;
    if (!peerClosed) m_errorSeen = true;
    const QString reason =
        peerClosed ? QStringLiteral("closed by the telescope computer") : Winsock1.errorString();
    const QString detail = Peer() + QStringLiteral(": ") + reason;
    m_view.setConnectionDetail(QStringLiteral("Telescope computer ") + detail);
    Q_EMIT failed(
        ConnectionStateText(peerClosed ? ConnectionState::Closed : ConnectionState::Error) +
        QStringLiteral(" (") + detail + u')');
}

void TelescopeLink::ForgetUnfinished() {
    m_heldTimer.stop();
    m_assembler.reset();
}

void TelescopeLink::ReadArrived() {
    const QByteArray bytes = Winsock1.readAll();
    if (bytes.isEmpty()) return;
    m_bytesRead += bytes.size();
    const auto now = m_clock.monotonic();
    if (const auto taken = m_assembler.append(bytes, now)) {
        m_messagesTaken += taken->count;
        Offer(taken->newest);
    }
    // Held bytes wait from the first of them, not from the latest: more pieces never put off
    // their end.
    if (const auto until = m_assembler.heldUntil()) {
        m_heldTimer.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(*until - now),
                                   std::chrono::milliseconds{0}));
    } else {
        m_heldTimer.stop();
    }
}

void TelescopeLink::Offer(const QByteArray& message) {
    if (m_closed) return;
    m_waitingMessage = message;  // a newer message replaces one not yet handled
    if (m_handlingMessage || m_deliveryPosted) return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &TelescopeLink::DeliverWaiting, Qt::QueuedConnection);
}

void TelescopeLink::DeliverWaiting() {
    m_deliveryPosted = false;
    if (m_closed || m_handlingMessage || !m_waitingMessage) return;
    OnTelescopeData(*std::exchange(m_waitingMessage, std::nullopt));
}

void TelescopeLink::OnTelescopeData(const QByteArray& message) {
    if (m_closed) return;
    if (m_handlingMessage) {
        m_waitingMessage = message;
        return;
    }
    QPointer<TelescopeLink> self(this);
    m_handlingMessage = true;
    std::optional<QByteArray> next = message;
    while (next) {
        HandleOne(*std::exchange(next, std::nullopt));
        // The handler ran the event loop: the link may be gone or closed by now.
        if (!self) return;
        if (m_closed) break;
        next = std::exchange(m_waitingMessage, std::nullopt);
    }
    m_handlingMessage = false;
}

void TelescopeLink::HandleOne(const QByteArray& message) {
    const PositionMessage fields = ParsePositionMessage(message);
    QPointer<TelescopeLink> self(this);
    // The coordinates go in before the name: the file-name search behind the name change runs
    // the event loop, and a save made there must not pair the new name with the old place.
    m_state.TargetRA = fields.ra;
    m_state.TargetDEC = fields.dec;
    m_view.setObjectName(fields.name);
    if (!self || m_closed) return;
    if (m_nextFreeFileName) m_nextFreeFileName();
    if (!self || m_closed) return;
    m_view.beep();
    m_view.setMessage(QStringLiteral("The telescope has moved to ") + m_state.ObjectName);
    m_view.setRaDec(QStringLiteral("RA: ") + m_state.TargetRA + QStringLiteral("  DEC: ") +
                    m_state.TargetDEC);
}

}  // namespace telescope
