#include "automation/AutoTasks.h"

#include <algorithm>

#include "core/Text.h"

namespace automation {

namespace {
void Run(const std::function<void()>& action) {
    if (action) action();
}
core::Outcome Run(const std::function<core::Outcome()>& action) {
    return action ? action() : core::Outcome{};
}
double NumberOfFrames(const AutomationView& view) {
    return core::LeadingNumber(view.numExpText());
}
bool IsSeriesType(const QString& type) {
    return type == QStringLiteral("Exposures") || type == QStringLiteral("Dark Frames") ||
           type == QStringLiteral("Flat Fields") || type == QStringLiteral("Bias Frames");
}
}  // namespace

QString UnknownSeriesTypeText(const QString& type) {
    return QStringLiteral(
               "\"%1\" is not a kind of frame this program can take. Choose Exposures, Dark "
               "Frames, Flat Fields or Bias Frames; no frame was taken or saved.")
        .arg(type);
}

QString AutoStatusText(int autoCount, const QString& numExpText) {
    if (autoCount > core::LeadingNumber(numExpText)) return QStringLiteral(" ");
    return QStringLiteral("Working on file ") + QString::number(autoCount) +
           QStringLiteral(" of ") + numExpText + u'.';
}

AutoTasks::AutoTasks(core::ProgramState& state, AutomationView& view, core::MessageSink& messages,
                     AutoActions actions)
    : m_state(state), m_view(view), m_messages(messages), m_actions(std::move(actions)) {}

void AutoTasks::AutoExpTimeClicked() {
    m_view.setExposureTimeText(m_view.autoExpTimeText());
}

void AutoTasks::StartAuto() {
    m_view.setExposureTimeText(m_view.autoExpTimeText());
    if (m_state.AutoRunning) {
        m_state.AutoRunning = false;
        return;
    }
    // Any other text would take nothing and save the camera's previous image again and again.
    if (!IsSeriesType(m_view.expTypeText())) {
        m_messages.Show(
            {QString(), UnknownSeriesTypeText(m_view.expTypeText()), core::Message::Icon::Warning});
        return;
    }
    if (!SeriesMayStart()) return;
    m_state.AutoCount = 1;
    m_state.AutoRunning = true;
    if (!m_view.autoSaveChecked()) {
        m_messages.Show({QString(),
                         QStringLiteral("Be sure to check the save checkbox if you want to save "
                                        "your images."),
                         core::Message::Icon::None});
    }
    if (m_view.expTypeText() == QStringLiteral("Exposures")) {
        // Reconnecting makes the telescope computer send the current target.
        Run(m_actions.DisconnectTelescope);
        Run(m_actions.ConnectTelescope);
    }
}

bool AutoTasks::SeriesMayStart() {
    if (!m_view.autoSaveChecked() || !m_actions.FramesThatFit) return true;
    const std::optional<qint64> fit = m_actions.FramesThatFit();
    // A task takes at least one frame, whatever the count reads.
    const qint64 coming = std::max<qint64>(1, core::ClampedInt64(NumberOfFrames(m_view)));
    if (!fit || *fit >= coming) return true;
    const QString text =
        QStringLiteral(
            "Only %1 of the %2 frames of this task fit on the disk of the night "
            "directory.")
            .arg(*fit)
            .arg(coming) +
        QStringLiteral("\r\n\r\nStart the task anyway? Saves fail once the disk is full.");
    // Enter, a key pressed in a hurry, keeps the frames that would be lost unstarted.
    return m_messages.Ask({QString(), text, core::Message::Icon::Warning},
                          QStringLiteral("Start anyway"), QStringLiteral("Stop"),
                          core::Answer::Second) == core::Answer::First;
}

void AutoTasks::OnTick() {
    if (m_tickRunning) return;
    if (m_actions.SaveRunning && m_actions.SaveRunning()) return;
    m_tickRunning = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{m_tickRunning};

    if (m_view.autoImageChecked()) Run(m_actions.Expose);
    if (m_state.AutoRunning) RunTaskFrame();
    Run(m_actions.UpdateState);
}

void AutoTasks::RunTaskFrame() {
    m_view.setAutoStatus(AutoStatusText(m_state.AutoCount, m_view.numExpText()));

    const QString type = m_view.expTypeText();
    // The box can be edited while the task runs: a text that names no kind of frame ends it.
    if (!IsSeriesType(type)) {
        m_state.AutoRunning = false;
        m_view.setExposureTimeText(m_view.autoExpTimeText());
        m_view.setAutoStatus(QStringLiteral(" "));
        m_messages.Show({QString(), UnknownSeriesTypeText(type), core::Message::Icon::Warning});
        return;
    }
    // An interrupt stops the task, so a flag still set here was raised before the task began:
    // it must not cost this frame its save (a bias, unlike a light or a dark, does not clear it).
    m_state.Interrupted = false;

    core::Outcome refused;
    if (type == QStringLiteral("Exposures")) {
        refused = Run(m_actions.Expose);
    } else if (type == QStringLiteral("Dark Frames")) {
        m_view.setObjectName(QStringLiteral("Dark"));
        refused = Run(m_actions.TakeDark);
    } else if (type == QStringLiteral("Flat Fields")) {
        m_view.setObjectName(QStringLiteral("Flat"));
        refused = Run(m_actions.Expose);
    } else if (type == QStringLiteral("Bias Frames")) {
        m_view.setObjectName(QStringLiteral("Bias"));
        Run(m_actions.TakeBias);
    }
    // A refused time took no frame, so there is nothing to save; the refusal stopped the task.
    if (refused) return;

    // An interrupt during the frame leaves it unsaved; it also stopped the task.
    if (!m_state.Interrupted && m_view.autoSaveChecked()) {
        // A save that failed for a cause the next frame would meet too (a full disk, a missing
        // root) ends the series: frames taken now could not be kept. The save's own box has said
        // why; the task's label says that the series stopped.
        if (const core::Outcome failed = Run(m_actions.SaveImage); failed && failed->lasting) {
            m_state.AutoRunning = false;
            m_view.setExposureTimeText(m_view.autoExpTimeText());
            m_view.setAutoStatus(QStringLiteral("Series stopped: frames cannot be saved."));
            return;
        }
    }

    ++m_state.AutoCount;
    // The count is read again here, so a change of the box during the task moves its end.
    if (m_state.AutoCount > NumberOfFrames(m_view)) {
        m_view.setExposureTimeText(m_view.autoExpTimeText());
        m_state.AutoRunning = false;
        m_view.setAutoStatus(QStringLiteral(" "));
    }
}

}  // namespace automation
