/*
 * Builds the night log's path from the night directory and appends lines to it. Every append
 * failure goes through Tell, which shows at most one warning for the whole run and then stays
 * silent, so a log that cannot be written never interrupts the work it records.
 */
#include "files/NightLog.h"

#include "files/FileNaming.h"
#include "files/Logs.h"

namespace files {

void NightLog::Start(const QDate& night) {
    const QDateTime now = m_clock.now();
    m_state.LogPath =
        m_state.NightDirectory + u'/' + NightLogFileName(night.isValid() ? night : now.date());
    Append(StartLine(now));
}

void NightLog::Append(const QString& line) {
    // Told beside a failed save too, so the text must not say that images are saved.
    if (const core::Outcome problem = AppendLogLine(m_state.LogPath, line))
        Tell(problem->message + QStringLiteral("\r\n\r\n") +
             QStringLiteral("Saving images does not depend on it, but the night log will not "
                            "have their lines."));
}

void NightLog::AppendTo(const QString& path, const QString& line) {
    if (const core::Outcome problem = AppendLogLine(path, line)) Tell(problem->message);
}

void NightLog::Tell(const QString& text) {
    // Append and AppendTo share this flag, and so does ProblemTold: once any of them has been
    // told, later failures of both are silent.
    if (m_problemTold) return;
    m_problemTold = true;
    m_messages.Show({QString(), text, core::Message::Icon::Warning});
}

}  // namespace files
