#pragma once

#include <QString>

namespace automation {

// What the periodic tick and the automated tasks read from and write to the main window. Text
// getters return exactly what the control holds.
class AutomationView {
public:
    virtual ~AutomationView() = default;

    virtual bool autoImageChecked() const = 0;                  // AutoImage, "Exposure Loop"
    virtual QString numExpText() const = 0;                     // NumExp
    virtual QString expTypeText() const = 0;                    // ExpType
    virtual QString autoExpTimeText() const = 0;                // AutoExpTime
    virtual bool autoSaveChecked() const = 0;                   // AutoSave
    virtual void setExposureTimeText(const QString& text) = 0;  // ComboExpTime
    // Runs the window's change handler (the next-free file-name search), as typing does.
    virtual void setObjectName(const QString& text) = 0;
    virtual void setAutoStatus(const QString& text) = 0;  // txtAutoStatus
};

}  // namespace automation
