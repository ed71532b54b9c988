#pragma once

#include <QWidget>
#include <functional>

#include "camera/ProgressCounter.h"
#include "core/Wait.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ui {

// "Exposure Progress": counts a light or dark exposure down once a second and closes itself
// three seconds after the count reaches one second. One instance lives as long as the main
// window; an exposure that opens it while it is still open restarts its count.
class frmProgress : public QWidget {
    Q_OBJECT
public:
    frmProgress(core::Waiter& waiter, std::function<void()> interrupt, QWidget* parent = nullptr);

    // Loads a count of progressSeconds, shows the window and starts its timer.
    void Start(qint32 progressSeconds);

    const camera::ProgressCounter& counter() const { return m_counter; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnTick();
    void OnInterupt();

    core::Waiter& m_waiter;
    std::function<void()> m_interrupt;
    camera::ProgressCounter m_counter;
    // Changes with every Start, so a finishing tick does not close a newer count.
    quint64 m_generation = 0;
    bool m_tickRunning = false;

    QLabel* ProgressTitle = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* InteruptExposure = nullptr;
    QTimer* Timer1 = nullptr;
};

}  // namespace ui
