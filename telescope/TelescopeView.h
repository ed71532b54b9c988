#pragma once

#include <QString>

namespace telescope {

// What the telescope link reads from and writes to the main window.
class TelescopeView {
public:
    virtual ~TelescopeView() = default;

    virtual QString telescopeAddress() const = 0;  // TelescopeIPAddress, as typed
    virtual void setConnectEnabled(bool enabled) = 0;
    virtual void setDisconnectEnabled(bool enabled) = 0;
    virtual void setConnectionState(const QString& text) = 0;  // lblState
    // lblState's tooltip: the telescope computer's host and port, and why the link failed.
    virtual void setConnectionDetail(const QString& text) = 0;
    // Setting the object name mirrors it into the program state and runs the window's change
    // handler (the next-free file-name search), exactly as typing does.
    virtual void setObjectName(const QString& text) = 0;
    virtual void setMessage(const QString& text) = 0;  // txtMessage
    virtual void setRaDec(const QString& text) = 0;    // txtRADEC
    virtual void beep() = 0;
};

}  // namespace telescope
