#include "export/ExposureDating.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <variant>

#include "export/SourceFrame.h"
#include "files/FileNaming.h"
#include "files/Logs.h"

namespace exporting {

namespace {

// A night log is a few hundred bytes a frame; more than this is not one the program wrote,
// and only its end is read.
constexpr qint64 kLogLimit = 16 * 1024 * 1024;

// The date and time every dated line of the log starts with.
QDateTime LineStamp(const QByteArray& line) {
    if (line.size() < 19) return {};
    return QDateTime::fromString(QString::fromLatin1(line.first(19)),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

NightLogFacts NightLogFacts::Read(const QString& directory) {
    NightLogFacts facts;
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (!files::IsNightLogFileName(name)) continue;
        facts.m_logNames.insert(name);
        const auto text = ReadRegularTail(directory + u'/' + name, kLogLimit);
        if (const QByteArray* bytes = std::get_if<QByteArray>(&text)) facts.AddText(*bytes);
    }
    return facts;
}

NightLogFacts NightLogFacts::FromText(const QByteArray& text) {
    NightLogFacts facts;
    facts.AddText(text);
    return facts;
}

void NightLogFacts::AddText(const QByteArray& text) {
    QStringList waiting;  // saved, with no dated line after them yet
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (const auto incomplete = files::IncompleteLineFileName(line))
            m_incomplete.insert(*incomplete);
        const QDateTime stamp = LineStamp(line);
        if (stamp.isValid()) {
            for (const QString& name : std::as_const(waiting)) m_savedBefore.insert(name, stamp);
            waiting.clear();
        }
        const QString saved = files::SaveLineFileName(QString::fromLatin1(line));
        if (!saved.isEmpty()) {
            // The last save of a name is its file's.
            m_savedBefore.remove(saved);
            waiting.removeAll(saved);
            waiting << saved;
        }
    }
}

std::optional<QDateTime> NightLogFacts::SavedBefore(const QString& fileName) const {
    const auto found = m_savedBefore.constFind(fileName);
    if (found == m_savedBefore.constEnd()) return std::nullopt;
    return *found;
}

ExposureDate DateOfExposure(const QDate& dateObs, const QDate& saveDate, const QTime& timeObs,
                            const std::optional<QDateTime>& savedBefore) {
    // A file dated by its exposure and saved after midnight has a DATE-OBS before its DATE.
    const bool maybeSaveDate = !saveDate.isValid() || saveDate == dateObs;
    const QDateTime recorded(dateObs, timeObs);
    const QDateTime dayBefore(dateObs.addDays(-1), timeObs);
    // A log whose next line is more than a day earlier is out of order and says nothing.
    if (maybeSaveDate && savedBefore && *savedBefore < recorded && *savedBefore >= dayBefore)
        return {dayBefore.date(), true};
    return {dateObs, false};
}

std::optional<int> ParseUtcOffset(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^([+-]?)(\\d{1,2})(?::?(\\d{2}))?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (minutes >= 60) return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    if (seconds > 14 * 3600) return std::nullopt;
    return m.captured(1) == u"-" ? -seconds : seconds;
}

QDateTime ToUtc(const QDate& date, const QTime& time, const LocalZone& zone) {
    if (zone.offsetSeconds) return QDateTime(date, time, QTimeZone(*zone.offsetSeconds)).toUTC();
    const QDateTime local(date, time, Qt::LocalTime);
    // A time in the hour skipped when clocks go forward never happened on this computer.
    if (!local.isValid() || local.time() != time || local.date() != date) return {};
    return local.toUTC();
}

}  // namespace exporting
