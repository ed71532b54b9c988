#include "telescope/TelescopeLink.h"

#include <QPointer>
#include <utility>

#include "telescope/ConnectionState.h"
#include "telescope/PositionMessage.h"

namespace telescope {

namespace {
// Bounds what the socket itself buffers when we fall behind; the operating system's window
// then holds the peer back.
constexpr qint64 kSocketBufferBytes = 64 * 1024;
}  // namespace

TelescopeLink::TelescopeLink(core::ProgramState& state, core::MainView& view, quint16 port,
                             std::function<void()> nextFreeFileName, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_view(view),
      m_port(port),
      m_nextFreeFileName(std::move(nextFreeFileName)) {
    Winsock1.setReadBufferSize(kSocketBufferBytes);
    connect(&Winsock1, &QTcpSocket::readyRead, this,
            [this] { m_assembler.append(Winsock1.readAll()); });
    connect(&Winsock1, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError) m_errorSeen = true;
    });
    connect(&m_assembler, &MessageAssembler::messageReady, this, &TelescopeLink::OnTelescopeData);
}

void TelescopeLink::ConnectTelescope() {
    // After shut-down the link stays closed, whoever asks.
    if (m_closed) return;
    m_view.setDisconnectEnabled(true);
    m_view.setConnectEnabled(false);
    Winsock1.abort();
    m_assembler.reset();
    m_errorSeen = false;
    Winsock1.connectToHost(m_view.telescopeAddress(), m_port);
    UpdateState();
}

void TelescopeLink::DisconnectTelescope() {
    m_view.setDisconnectEnabled(false);
    m_view.setConnectEnabled(true);
    Winsock1.abort();
    m_assembler.reset();
    m_errorSeen = false;
}

void TelescopeLink::UpdateState() {
    if (const auto shown = ConnectionStateOf(Winsock1.state(), m_errorSeen))
        m_view.setConnectionState(ConnectionStateText(*shown));
}

void TelescopeLink::Close() {
    m_closed = true;
    Winsock1.abort();
    m_assembler.reset();
    m_waitingMessage.reset();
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
    m_view.setMessage(QStringLiteral("The telescope has moved to ") + m_view.objectName());
    m_view.setRaDec(QStringLiteral("RA: ") + m_state.TargetRA + QStringLiteral("  DEC: ") +
                    m_state.TargetDEC);
}

}  // namespace telescope
