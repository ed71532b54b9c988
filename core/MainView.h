#pragma once

#include <QString>
#include <QStringList>

namespace core {

// What the program's logic reads from and writes to the operator's main window (and the two
// small windows it opens). frmMain implements it; tests may use a plain recording fake. Text
// getters return exactly what the control shows or holds.
class MainView {
public:
    virtual ~MainView() = default;

    // Exposure frame.
    virtual QString exposureTimeText() const = 0;  // ComboExpTime
    virtual void setExposureTimeText(const QString& text) = 0;
    virtual void fillExposureTimeLists(const QStringList& entries, const QString& text) = 0;
    virtual QString status() const = 0;  // txtStatus
    virtual void setStatus(const QString& text) = 0;
    virtual bool autoImageChecked() const = 0;  // AutoImage, "Exposure Loop"
    virtual void setAutoImageChecked(bool checked) = 0;
    virtual void NoShowEnable() = 0;  // greys the operation controls
    virtual void ShowEnable() = 0;    // restores them

    // Files frame. Setting the object name runs the window's change handler (the next-free
    // file-name search), exactly as typing does.
    virtual QString objectName() const = 0;
    virtual void setObjectName(const QString& text) = 0;
    virtual QString filename() const = 0;  // txtFilename
    virtual void setFilename(const QString& text) = 0;
    virtual QString directory() const = 0;  // txtDirectory
    virtual void setDirectory(const QString& text) = 0;
    virtual QString telescopeAddress() const = 0;  // TelescopeIPAddress
    virtual void setConnectEnabled(bool enabled) = 0;
    virtual void setDisconnectEnabled(bool enabled) = 0;
    virtual void setConnectionState(const QString& text) = 0;  // lblState
    virtual QString connectionState() const = 0;
    virtual void setMessage(const QString& text) = 0;  // txtMessage
    virtual void setRaDec(const QString& text) = 0;    // txtRADEC
    virtual void setTemperature(const QString& text) = 0;
    virtual void setGain(const QString& text) = 0;
    virtual void setGpibStatus(const QString& text) = 0;
    virtual void setText1(const QString& text) = 0;
    virtual void setText2(const QString& text) = 0;
    virtual void beep() = 0;

    // Automated tasks frame.
    virtual QString numExpText() const = 0;
    virtual QString expTypeText() const = 0;
    virtual void fillExpTypes(const QStringList& entries, const QString& text) = 0;
    virtual QString autoExpTimeText() const = 0;
    virtual bool autoSaveChecked() const = 0;
    virtual void setStartAutoCaption(const QString& text) = 0;
    virtual void setAutoStatus(const QString& text) = 0;  // txtAutoStatus
    // lblDiskSpace: the room left on the night directory's disk when it runs short; an empty
    // text hides the label.
    virtual void setDiskSpace(const QString& text) = 0;

    // The exposure progress window: opened without waiting, reading ProgressSeconds.
    virtual void openProgress() = 0;

    // The saving window, open for the length of one save.
    virtual void openSavingWindow() = 0;
    virtual void setSavingStatus(const QString& text) = 0;
    virtual void setSavingProgress(int percent) = 0;
    virtual void closeSavingWindow() = 0;
};

}  // namespace core
