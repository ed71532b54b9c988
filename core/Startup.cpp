#include "core/Startup.h"

#include <QLocale>

namespace core {

namespace {
void Run(const std::function<void()>& step) {
    if (step) step();
}
}  // namespace

void Startup(ProgramState& state, StartupView& view, Waiter& waiter, const StartupSteps& steps) {
    view.NoShowEnable();
    state.TargetRA = QStringLiteral("00 00 00.000");
    state.TargetDEC = QStringLiteral("+00 00 00.000");

    Run(steps.CameraStartup);
    // Closed behind one of the camera's error reports: a program that was closed does not go
    // on to make its night directory, log its start or connect to the telescope.
    if (waiter.closing()) return;

    // The first entry follows the system's decimal separator, as the operator types it.
    QStringList times = ExposureTimeEntries();
    times[0] = QStringLiteral("0") + QLocale::system().decimalPoint() + QStringLiteral("2");
    view.fillExposureTimeLists(times, QStringLiteral("1"));
    view.fillExpTypes(FrameTypeEntries(), QStringLiteral("Exposures"));

    view.setObjectName(QStringLiteral("Test"));
    state.FileNumber = 1;
    Run(steps.ShowCandidateFileName);

    Run(steps.MakeNightDirectory);
    Run(steps.StartNightLog);
    Run(steps.NextFreeFileName);

    // Lets the camera finish its one-second start-up exposure.
    const double startupSeconds = 3.0 * steps.timeScale;
    waiter.WaitUntil([startupSeconds] { return startupSeconds; },
                     [&state] { return state.Interrupted; });

    view.ShowEnable();
    view.setDisconnectEnabled(true);
    view.setConnectEnabled(false);
    Run(steps.ConnectTelescope);
}

}  // namespace core
