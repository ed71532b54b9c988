#pragma once

#include <QString>
#include <QStringList>

namespace core {

// What the start-up sequence sets in the main window itself.
class StartupView {
public:
    virtual ~StartupView() = default;

    virtual void NoShowEnable() = 0;  // greys the operation controls
    virtual void ShowEnable() = 0;    // restores them
    // Empties ComboExpTime and AutoExpTime, fills both with `entries` and sets their text.
    virtual void fillExposureTimeLists(const QStringList& entries, const QString& text) = 0;
    virtual void fillExpTypes(const QStringList& entries, const QString& text) = 0;
    // Runs the window's change handler (the next-free file-name search), as typing does.
    virtual void setObjectName(const QString& text) = 0;
    virtual void setConnectEnabled(bool enabled) = 0;
    virtual void setDisconnectEnabled(bool enabled) = 0;
};

}  // namespace core
