#include "telescope/ConnectionState.h"

namespace telescope {

std::optional<ConnectionState> ConnectionStateOf(QAbstractSocket::SocketState state,
                                                 bool errorSeen) {
    if (errorSeen) return ConnectionState::Error;
    switch (state) {
        case QAbstractSocket::UnconnectedState:
            return ConnectionState::Closed;
        case QAbstractSocket::HostLookupState:
            return ConnectionState::ResolvingHost;
        case QAbstractSocket::ConnectingState:
            return ConnectionState::Connecting;
        case QAbstractSocket::ConnectedState:
            return ConnectionState::Connected;
        case QAbstractSocket::BoundState:
            return ConnectionState::Open;
        case QAbstractSocket::ListeningState:
            return ConnectionState::Listening;
        case QAbstractSocket::ClosingState:
            return ConnectionState::Closing;
    }
    return std::nullopt;
}

QString ConnectionStateText(ConnectionState state) {
    switch (state) {
        case ConnectionState::Closed:
            return QStringLiteral("Telescope Connection: Closed");
        case ConnectionState::Open:
            return QStringLiteral("Telescope Connection: Open");
        case ConnectionState::Listening:
            return QStringLiteral("Telescope Connection: Listening");
        case ConnectionState::ConnectionPending:
            return QStringLiteral("Telescope Connection: Connection Pending");
        case ConnectionState::ResolvingHost:
            return QStringLiteral("Telescope Connection: Resolving Host");
        case ConnectionState::HostResolved:
            return QStringLiteral("Telescope Connection: Host Resolved");
        case ConnectionState::Connecting:
            return QStringLiteral("Telescope Connection: Connecting");
        case ConnectionState::Connected:
            return QStringLiteral("Telescope Connection: Connected");
        case ConnectionState::Closing:
            return QStringLiteral("Telescope Connection: Closing");
        case ConnectionState::Error:
            return QStringLiteral("Telescope Connection: Error");
    }
    return {};
}

}  // namespace telescope
