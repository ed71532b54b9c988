/*
 * Stands in for the main window in tests: it implements the startup, status, camera, files, save,
 * telescope and automation views on plain fields that tests set and inspect. Several setters also
 * append to a history list or bump a counter, so a test can check every value passed and not just
 * the last. The object name, exposure count and auto-save setters reach the ProgramState only
 * after Mirror has stored it; the exposure time text goes to boxCopies whether or not Mirror was
 * called.
 */
#pragma once

#include <QStringList>
#include <functional>

#include "automation/AutomationView.h"
#include "core/ProgramState.h"
#include "core/StartupView.h"
#include "files/FilesView.h"
#include "gpib/StatusView.h"
#include "telescope/TelescopeView.h"
#include "ui/BoxCopies.h"
#include "ui/CameraView.h"
#include "ui/SaveView.h"

// A main window without widgets: every control is a plain field. The boxes the program reads are
// mirrored into `mirror` (when set) by their setters, as the real window mirrors every change;
// setting the object name then runs `onObjectNameChanged`, as the real window runs its change
// handler. Tests type into a box through its setter, never by assigning its field.
class FakeView : public core::StartupView,
                 public gpib::StatusView,
                 public ui::CameraView,
                 public files::FilesView,
                 public ui::SaveView,
                 public telescope::TelescopeView,
                 public automation::AutomationView {
public:
    // Writes the combo field and the window's copy together, so an operation reading boxCopies
    // sees what the box shows.
    void setExposureTimeText(const QString& t) override {
        ComboExpTime = t;
        boxCopies.ExposureTimeText = t;
    }
    // Goes through setExposureTimeText so that refilling the lists also updates boxCopies with the
    // selected text `t`.
    void fillExposureTimeLists(const QStringList& e, const QString& t) override {
        exposureEntries = e;
        AutoExpTime = t;
        setExposureTimeText(t);
    }
    void setNumExp(const QString& t) {
        NumExp = t;
        if (mirror) mirror->NumExpText = t;
    }
    void setAutoSave(bool checked) {
        AutoSave = checked;
        if (mirror) mirror->AutoSave = checked;
    }
    // Copies every mirrored box into `state` and keeps it mirrored from now on.
    void Mirror(core::ProgramState& state) {
        mirror = &state;
        // Copies the fields as they are now, so state matches the defaults (for example NumExp "3"
        // and AutoSave true) before any setter runs.
        state.ObjectName = ObjectName;
        state.NumExpText = NumExp;
        state.AutoSave = AutoSave;
    }
    // The history keeps every status in order, so a test can see intermediate texts that a later
    // call overwrote.
    void setStatus(const QString& t) override {
        txtStatus = t;
        statusHistory << t;
    }
    bool autoImageChecked() const override { return AutoImage; }
    void setAutoImageChecked(bool c) override { AutoImage = c; }
    // Counts greying and restoring separately, so a test can check that each NoShowEnable is
    // paired with a ShowEnable.
    void NoShowEnable() override {
        operationsEnabled = false;
        ++greyed;
    }
    void ShowEnable() override {
        operationsEnabled = true;
        ++restored;
    }
    // Compares with the old name before assigning it, so setting the same text twice runs the
    // handler once. The mirror is written before the handler runs, so the handler reads the new
    // name from state.
    void setObjectName(const QString& t) override {
        const bool changed = t != ObjectName;
        ObjectName = t;
        if (mirror) mirror->ObjectName = t;
        if (changed && onObjectNameChanged) onObjectNameChanged();
    }
    void setFilename(const QString& t) override { txtFilename = t; }
    void setDirectory(const QString& t) override { txtDirectory = t; }
    QString telescopeAddress() const override { return TelescopeIPAddress; }
    void setConnectEnabled(bool e) override { connectEnabled = e; }
    void setDisconnectEnabled(bool e) override { disconnectEnabled = e; }
    void setConnectionState(const QString& t) override { lblState = t; }
    void setConnectionDetail(const QString& t) override { lblStateToolTip = t; }
    void setMessage(const QString& t) override { txtMessage = t; }
    void setRaDec(const QString& t) override { txtRADEC = t; }
    void setTemperature(const QString& t) override { txtTemperature = t; }
    void setGain(const QString& t) override { txtGain = t; }
    void setGpibStatus(const QString& t) override { txtGPIBStatus = t; }
    void setText1(const QString& t) override { Text1 = t; }
    // Like setStatus, this keeps every value in text2History besides the latest.
    void setText2(const QString& t) override {
        Text2 = t;
        text2History << t;
    }
    void beep() override { ++beeps; }
    QString numExpText() const override { return NumExp; }
    QString expTypeText() const override { return ExpType; }
    // The selected type is stored but, unlike the object name, never mirrored into state.
    void fillExpTypes(const QStringList& e, const QString& t) override {
        expTypeEntries = e;
        ExpType = t;
    }
    QString autoExpTimeText() const override { return AutoExpTime; }
    bool autoSaveChecked() const override { return AutoSave; }
    void setStartAutoCaption(const QString& t) override { StartAuto = t; }
    void setAutoStatus(const QString& t) override {
        txtAutoStatus = t;
        autoStatusHistory << t;
    }
    void setDiskSpace(const QString& t) override { lblDiskSpace = t; }
    void setSaveProblem(const QString& t) override { lblSaveProblem = t; }
    void openProgress() override { ++progressOpened; }
    void openSavingWindow() override { savingOpen = true; }
    void setSavingStatus(const QString& t) override { savingStatus = t; }
    // Appends each reported value rather than keeping the last, so a test sees the whole progress
    // sequence.
    void setSavingProgress(int p) override { savingProgress << p; }
    void closeSavingWindow() override { savingOpen = false; }

    // Starts equal to AutoExpTime, as fillExposureTimeLists would leave it.
    QString ComboExpTime = QStringLiteral("1");
    // What the window's operations read of the boxes, as the window copies it.
    ui::BoxCopies boxCopies;
    QString AutoExpTime = QStringLiteral("1");
    QStringList exposureEntries, expTypeEntries;
    QString txtStatus = QStringLiteral("Status: Ready");
    QStringList statusHistory;
    bool AutoImage = false;
    bool operationsEnabled = true;
    int greyed = 0, restored = 0;
    QString ObjectName;
    QString txtFilename = QStringLiteral("Star_1.fit");
    QString txtDirectory;
    QString TelescopeIPAddress = QStringLiteral("127.0.0.1");
    bool connectEnabled = true, disconnectEnabled = false;
    QString lblState = QStringLiteral("Telescope Connection: Starting");
    QString lblStateToolTip;
    QString txtMessage, txtRADEC, txtTemperature, txtGain;
    QString txtGPIBStatus = QStringLiteral("GPIB Status: 0");
    QString Text1, Text2;
    QStringList text2History;
    int beeps = 0;
    QString NumExp = QStringLiteral("3");
    QString ExpType = QStringLiteral("Exposures");
    bool AutoSave = true;
    QString StartAuto = QStringLiteral("Start");
    QString txtAutoStatus = QStringLiteral(" ");
    QStringList autoStatusHistory;
    QString lblDiskSpace;
    QString lblSaveProblem;
    int progressOpened = 0;
    bool savingOpen = false;
    QString savingStatus;
    QList<int> savingProgress;
    // Runs only from setObjectName, and only when the name actually changes.
    std::function<void()> onObjectNameChanged;
    // Null until Mirror is called; until then the mirrored setters change only their own fields.
    core::ProgramState* mirror = nullptr;
};
