#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "camera/CameraView.h"
#include "core/Messages.h"
#include "gpib/StatusView.h"

namespace indi {

// The text of a bus error report as an INDI message: its prompt and status lines on one line,
// without the program's "I'm quitting!" (the driver does not quit).
QString ReportText(const QString& report);

// Where the camera layer's boxes go in the driver: nothing blocks; each report is kept for the
// operation that raised it, which ends in Alert with it. `onReport` (may be empty) runs at
// each report, so a running wait can end at once.
class DriverReports final : public core::MessageSink {
public:
    void Show(const core::Message& message) override;
    core::Answer Ask(const core::Message& message, const QString&, const QString&,
                     core::Answer) override;

    bool any() const { return !m_reports.isEmpty(); }
    // The reports since the last call, one after the other.
    QString Take();

    std::function<void()> onReport;

private:
    QStringList m_reports;
};

// The window-side seams of the camera layer, for a driver that has no window: the temperature
// and gain texts are kept for the INDI properties, everything else is ignored.
class DriverView final : public camera::CameraView, public gpib::StatusView {
public:
    void setStatus(const QString&) override {}
    void setAutoImageChecked(bool) override {}
    void NoShowEnable() override {}
    void ShowEnable() override {}
    void setTemperature(const QString&) override {}
    void setGain(const QString& text) override { gainText = text; }
    void setStartAutoCaption(const QString&) override {}
    void setAutoStatus(const QString&) override {}
    void openProgress() override {}
    void setGpibStatus(const QString&) override {}

    QString gainText;
};

}  // namespace indi
