/*
 * Builds the exposure progress window and drives it with two timers on the injected clock. Timer1
 * fires each second and feeds m_counter, whose remaining value sets the label and the bar; once a
 * tick reports finishing, Timer1 stops and m_finish, timing out three seconds later, closes the
 * window. Start may be called again while the window is still open, and the interrupt button runs
 * the caller's callback before closing. Every way of closing passes through closeEvent, which
 * stops both timers.
 */
#include "ui/frmProgress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "core/Timer.h"
#include "ui/NightStyle.h"

namespace ui {

namespace {
// Without a primary screen the window keeps its current position.
void CentreOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}
}  // namespace

frmProgress::frmProgress(core::Clock& clock, std::function<void()> interrupt, QWidget* parent)
    : QWidget(parent, Qt::Window), m_interrupt(std::move(interrupt)) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Exposure Progress"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(436, 204);
    MakeNight(this);

    ProgressTitle = AddLabel(this, QStringLiteral("ProgressTitle"), QStringLiteral("Exposing..."),
                             13.5, false, {31, 10, 95, 24});
    ProgressBar1 = AddProgressBar(this, QStringLiteral("ProgressBar1"), {32, 48, 361, 25});
    Label2 = AddLabel(this, QStringLiteral("Label2"), QStringLiteral("Exposure Time:"), 13.5, false,
                      {40, 83, 135, 24});
    Label1 = AddLabel(this, QStringLiteral("Label1"), QStringLiteral("Time Remaining:"), 13.5,
                      false, {33, 112, 147, 23});
    InteruptExposure =
        AddButton(this, QStringLiteral("InteruptExposure"), QStringLiteral("Interupt Exposure"), 12,
                  false, {112, 152, 169, 33});
    connect(InteruptExposure, &QPushButton::clicked, this, &frmProgress::OnInterupt);

    Timer1 = new core::Timer(clock, std::chrono::seconds(1), false, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &core::Timer::timeout, this, &frmProgress::OnTick);

    m_finish = new core::Timer(clock, std::chrono::seconds(3), true, this);
    connect(m_finish, &core::Timer::timeout, this, &QWidget::close);
}

void frmProgress::Start(qint32 progressSeconds) {
    // A restart during the finishing seconds must cancel the pending close, or it would shut the
    // window on the new count.
    m_finish->stop();
    m_counter.Load(progressSeconds);
    SetLabelText(ProgressTitle, QStringLiteral("Exposing..."));
    SetLabelText(Label1, QStringLiteral("Time Remaining:"));
    ProgressBar1->setMaximum(m_counter.total());
    ProgressBar1->reset();  // empty until the first tick
    SetLabelText(Label2, m_counter.ExposureTimeText());
    // Centred only when not already showing, so a restart leaves the window where the operator put
    // it.
    if (!isVisible()) CentreOnScreen(this);
    show();
    Timer1->start();
}

void frmProgress::OnTick() {
    const auto tick = m_counter.OnTick();
    SetLabelText(Label1, ui::ProgressCounter::RemainingText(tick.remaining));
    // The bar shows what remains out of the total set in Start, so it shortens with each tick.
    ProgressBar1->setValue(tick.remaining);
    if (tick.finishing) {
        Timer1->stop();
        SetLabelText(ProgressTitle, QStringLiteral("Finishing GPIB Communications"));
        // A timer, not a wait inside this tick: an exposure or an interrupt that runs during
        // these seconds must not be stacked underneath it.
        m_finish->start();
    }
}

void frmProgress::OnInterupt() {
    // The callback is optional; the window closes either way.
    if (m_interrupt) m_interrupt();
    close();
}

void frmProgress::closeEvent(QCloseEvent* event) {
    // Both timers stop on every close, so no tick or pending close acts on a hidden window; Start
    // restarts them.
    Timer1->stop();
    m_finish->stop();
    event->accept();
}

}  // namespace ui
