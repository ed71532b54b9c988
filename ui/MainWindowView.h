#pragma once

#include "automation/AutomationView.h"
#include "core/StartupView.h"
#include "files/FilesView.h"
#include "gpib/StatusView.h"
#include "telescope/TelescopeView.h"
#include "ui/CameraView.h"
#include "ui/SaveView.h"

namespace ui {

class frmMain;

// The main window's controls as each part of the program reads and writes them (each part sees
// only its own view). Once the program
// is closing, nothing here changes the window any more (a closed window is never touched):
// every setter returns at once, and the getters read what the controls last held.
class MainWindowView final : public core::StartupView,
                             public gpib::StatusView,
                             public ui::CameraView,
                             public files::FilesView,
                             public ui::SaveView,
                             public telescope::TelescopeView,
                             public automation::AutomationView {
public:
    explicit MainWindowView(frmMain& window) : w(window) {}

    void setExposureTimeText(const QString& text) override;
    void fillExposureTimeLists(const QStringList& entries, const QString& text) override;
    void setStatus(const QString& text) override;
    bool autoImageChecked() const override;
    void setAutoImageChecked(bool checked) override;
    void NoShowEnable() override;
    // Restores the operation controls, unless they are held grey (HoldOperationsGrey).
    void ShowEnable() override;
    // Another program holds the camera's bus: the operation controls go grey and stay so for
    // the rest of the run, whatever handler ends or starts meanwhile (the start-up, the end of
    // an operation, an interrupt), so nothing reaches the camera from this program.
    void HoldOperationsGrey();
    void setObjectName(const QString& text) override;
    void setFilename(const QString& text) override;
    void setDirectory(const QString& text) override;
    QString telescopeAddress() const override;
    void setConnectEnabled(bool enabled) override;
    void setDisconnectEnabled(bool enabled) override;
    void setConnectionState(const QString& text) override;
    void setConnectionDetail(const QString& text) override;
    void setMessage(const QString& text) override;
    void setRaDec(const QString& text) override;
    void setTemperature(const QString& text) override;
    void setGain(const QString& text) override;
    void setGpibStatus(const QString& text) override;
    void setText1(const QString& text) override;
    void setText2(const QString& text) override;
    void beep() override;
    QString numExpText() const override;
    QString expTypeText() const override;
    void fillExpTypes(const QStringList& entries, const QString& text) override;
    QString autoExpTimeText() const override;
    bool autoSaveChecked() const override;
    void setStartAutoCaption(const QString& text) override;
    void setAutoStatus(const QString& text) override;
    void setDiskSpace(const QString& text) override;
    void setSaveProblem(const QString& text) override;
    void openProgress() override;
    void openSavingWindow() override;
    void setSavingStatus(const QString& text) override;
    void setSavingProgress(int percent) override;
    void closeSavingWindow() override;

private:
    bool closed() const;

    frmMain& w;
    bool m_operationsHeld = false;
};

}  // namespace ui
