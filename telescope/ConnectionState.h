#pragma once

#include <QAbstractSocket>
#include <QString>
#include <optional>

namespace telescope {

// The connection states the main window can show, each with its lblState text. Qt's socket
// has no counterpart for ConnectionPending and HostResolved, so they are never reached.
enum class ConnectionState {
    Closed,
    Open,
    Listening,
    ConnectionPending,
    ResolvingHost,
    HostResolved,
    Connecting,
    Connected,
    Closing,
    Error,
};

// The state to show for a Qt socket state. `errorSeen` (a failure since the operator last
// connected or disconnected) wins over every socket state and gives Error. A value outside
// Qt's enumeration gives nullopt: the label is then left as it is.
std::optional<ConnectionState> ConnectionStateOf(QAbstractSocket::SocketState state,
                                                 bool errorSeen);

// "Telescope Connection: " followed by the state's name, e.g. "Telescope Connection: Closed".
QString ConnectionStateText(ConnectionState state);

}  // namespace telescope
