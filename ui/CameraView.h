#pragma once

#include <QString>

namespace ui {

// What the camera operations write to the main window and the progress window. What they read
// (the exposure time as typed) comes from the program state.
class CameraView {
public:
    virtual ~CameraView() = default;

    virtual void setStatus(const QString& text) = 0;     // txtStatus
    virtual void setAutoImageChecked(bool checked) = 0;  // AutoImage, "Exposure Loop"
    virtual void NoShowEnable() = 0;                     // greys the operation controls
    virtual void ShowEnable() = 0;                       // restores them
    virtual void setTemperature(const QString& text) = 0;
    virtual void setGain(const QString& text) = 0;
    virtual void setStartAutoCaption(const QString& text) = 0;
    virtual void setAutoStatus(const QString& text) = 0;  // txtAutoStatus

    // Opens the exposure progress window without waiting for it; it reads ProgressSeconds.
    virtual void openProgress() = 0;
};

}  // namespace ui
