#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "camera/CameraView.h"
#include "core/Messages.h"
#include "gpib/BusFailure.h"
#include "gpib/StatusView.h"

namespace indi {

// Where the camera layer's failures and messages go in the driver: nothing blocks; each is kept,
// on one line, for the operation that raised it, which ends in Alert with it. A bus failure is
// told from its values (prompt and status words). `onReport` (may be empty) runs at each, so a
// running wait can end at once.
class DriverReports final : public core::MessageSink, public gpib::FailureSink {
public:
    void BusFailed(const gpib::BusFailure& failure) override;
    void Show(const core::Message& message) override;
    core::Answer Ask(const core::Message& message, const QString&, const QString&,
                     core::Answer) override;

    bool any() const { return !m_reports.isEmpty(); }
    // The reports since the last call, one after the other.
    QString Take();

    std::function<void()> onReport;

private:
    void Keep(const QString& line);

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
