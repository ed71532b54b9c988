#pragma once

#include <QWidget>
#include <functional>

#include "ui/ProgressCounter.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace core {
class Clock;
class Timer;
}  // namespace core

namespace ui {

// "Exposure Progress": counts a light or dark exposure down once a second and closes itself
// three seconds after the count reaches one second. One instance lives as long as the main
// window; an exposure that opens it while it is still open (even during those three seconds)
// restarts its count. Nothing here runs a nested event loop, so its tick never re-enters and
// never holds up an exposure waiting beneath it.
class frmProgress : public QWidget {
    Q_OBJECT
public:
    frmProgress(core::Clock& clock, std::function<void()> interrupt, QWidget* parent = nullptr);

    // Loads a count of progressSeconds, shows the window and starts its timer.
    void Start(qint32 progressSeconds);

    const ui::ProgressCounter& counter() const { return m_counter; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnTick();
    void OnInterupt();

    std::function<void()> m_interrupt;
    ui::ProgressCounter m_counter;

    QLabel* ProgressTitle = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* InteruptExposure = nullptr;
    core::Timer* Timer1 = nullptr;
    // The three seconds of "Finishing GPIB Communications" before the window closes.
    core::Timer* m_finish = nullptr;
};

}  // namespace ui
