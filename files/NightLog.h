#pragma once

#include <QDate>
#include <QString>

#include "core/Clock.h"
#include "core/Messages.h"
#include "core/ProgramState.h"

namespace files {

// The night log as the program keeps it (its lines are built in Logs.h): LogPath in the
// program state, and one warning for all its failures. The log lives in the night directory
// beside the images, so a log that cannot be written is told the first time only and never
// stops what it records; the night directory's own failure counts as that first time.
class NightLog {
public:
    NightLog(core::ProgramState& state, core::MessageSink& messages, const core::Clock& clock)
        : m_state(state), m_messages(messages), m_clock(clock) {}

    // LogPath := the night directory/YYYYMMDDlog.txt for the night that began on `night`
    // (today when null), then the "Program Start" line.
    void Start(const QDate& night);

    // Appends `line` to the night log at LogPath.
    void Append(const QString& line);

    // Appends `line` to the log at `path`: another night's, whose leftovers recovery resolves.
    void AppendTo(const QString& path, const QString& line);

    // The operator has been told already why the log cannot be written (its directory could
    // not be made): its failures say nothing more.
    void ProblemTold() { m_problemTold = true; }

private:
    void Tell(const QString& text);

    core::ProgramState& m_state;
    core::MessageSink& m_messages;
    const core::Clock& m_clock;
    bool m_problemTold = false;
};

}  // namespace files
