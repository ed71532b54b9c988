#pragma once

// When each exposure began, in UTC. The program records the computer's local date and time of
// the exposure's start (DATE-OBS and TIME-OBS). Older versions wrote the date of saving in
// DATE-OBS instead, so a frame exposed before midnight and saved after it carries the next day.
// Such a frame is told by the night log: its lines are written in the order things happened,
// and the line after a frame's save line was written later than that save. When that next line
// is stamped earlier than the frame's own DATE-OBS and TIME-OBS, the exposure cannot have begun
// then: it began at TIME-OBS the day before. (The line after a save is normally the next
// frame's save line, stamped with that frame's start, which comes after this save.)

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTime>
#include <optional>

namespace exporting {

// What the night logs (YYYYMMDDlog.txt) of a night directory say about its frames.
class NightLogFacts {
public:
    // Reads every night log in `directory`; a log that cannot be read says nothing.
    static NightLogFacts Read(const QString& directory);
    // The same from the text of one log, for tests.
    static NightLogFacts FromText(const QByteArray& text);

    // The stamp of the first dated line after the last save line of `fileName`: the save was
    // made before that moment (local time). Nothing when the log has no such lines.
    std::optional<QDateTime> SavedBefore(const QString& fileName) const;

    // True when the log says the camera delivered only part of this frame (INCOMPLETE IMAGE).
    bool Incomplete(const QString& fileName) const { return m_incomplete.contains(fileName); }

    // The names of the logs read, so the export can tell them from other files.
    const QSet<QString>& logNames() const { return m_logNames; }

private:
    void AddText(const QByteArray& text);

    QHash<QString, QDateTime> m_savedBefore;
    QSet<QString> m_incomplete;
    QSet<QString> m_logNames;
};

// The local date the exposure began on: `dateObs`, or the day before when the file may be
// dated by its save (`dateObs` equals `saveDate`, or the save date is unknown) and the log shows
// the save came earlier than `dateObs` at `timeObs` (but not before the day before at that
// time, which would make the log, not the date, wrong).
struct ExposureDate {
    QDate date;
    bool movedBack = false;  // the day before DATE-OBS
};
ExposureDate DateOfExposure(const QDate& dateObs, const QDate& saveDate, const QTime& timeObs,
                            const std::optional<QDateTime>& savedBefore);

// The time zone the program's clock ran in: a fixed offset east of UTC, or the computer's own
// zone with its rules for that date.
struct LocalZone {
    std::optional<int> offsetSeconds;
};

// Parses "+HH:MM", "-HH:MM", "+HH", "-H" or "0"; nothing when it does not read or lies
// beyond +-14 hours.
std::optional<int> ParseUtcOffset(const QString& text);

// `date` at `time` in `zone`, in UTC; invalid for a local time that a clock change skipped.
QDateTime ToUtc(const QDate& date, const QTime& time, const LocalZone& zone);

}  // namespace exporting
