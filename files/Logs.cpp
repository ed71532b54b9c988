/*
 * Builds the lines of the night log and the logon log, reads some of them back, and appends them
 * to disk. The builders all start from core::DateIso and core::TimeHms. The readers
 * (IncompleteLineFileName, SaveLineFileName, LoggedFileNames) use regular expressions written for
 * exactly those layouts. A change to a builder's spacing or wording must therefore be made in the
 * matching pattern too. AppendLogLine is the only writer, and every append goes through flush and
 * fsync before it returns.
 */
#include "files/Logs.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "core/Frame.h"
#include "core/Text.h"
#include "files/FileNaming.h"

namespace files {

core::Outcome AppendLogLine(const QString& path, const QString& line) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return core::Error{QStringLiteral("Cannot open the log %1: %2.")
                               .arg(QDir::toNativeSeparators(path), file.errorString())};
    const QByteArray bytes = line.toLatin1() + "\r\n";
    // A short write counts as a failure. flush moves Qt's buffer into the descriptor so that the
    // fsync below covers the whole line.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return core::Error{QStringLiteral("Cannot write to the log %1: %2.")
                               .arg(QDir::toNativeSeparators(path), file.errorString())};
    // On the disk before the caller goes on: a save line must outlive a power cut that comes
    // after the frame's hidden name is gone.
    if (::fsync(file.handle()) != 0)
        return core::Error{
            QStringLiteral("Cannot write to the log %1: %2.")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)))};
    // An empty Outcome means the line is on the disk.
    return std::nullopt;
}

QString StartLine(const QDateTime& now) {
    return EventLine(now, QStringLiteral("Program Start"));
}

QString EventLine(const QDateTime& now, const QString& text) {
    return core::DateIso(now.date()) + u' ' + core::TimeHms(now.time()) + u' ' + text;
}

QString SaveLine(const QDate& exposureDate, const QTime& exposureStart, const QString& fileName,
                 const QString& exposureText) {
    // The three blanks on each side of the file name are what SaveLineFileName's pattern expects.
    // With an empty time the line holds the date, one blank, then the three blanks, and the
    // optional time group still matches.
    return core::DateIso(exposureDate) + u' ' + core::TimeHms(exposureStart) +
           QStringLiteral("   ") + fileName + QStringLiteral("   Exp. Time: ") + exposureText;
}

QString SaveFailedLine(const QDate& exposureDate, const QTime& exposureStart,
                       const QString& fileName, const QString& exposureText,
                       const QString& reason) {
    return QStringLiteral("SAVE FAILED ") + core::DateIso(exposureDate) + u' ' +
           core::TimeHms(exposureStart) + u' ' + fileName +
           QStringLiteral(" (exposure time %1): %2").arg(exposureText, reason);
}

QString IncompleteLine(const QDateTime& now, const QString& fileName, qint64 bytesReceived) {
    // This layout is matched character for character by the pattern in IncompleteLineFileName,
    // including the full frame size.
    return core::DateIso(now.date()) + u' ' + core::TimeHms(now.time()) +
           QStringLiteral(" INCOMPLETE IMAGE %1: %2 of %3 bytes received")
               .arg(fileName)
               .arg(bytesReceived)
               .arg(core::kImageBytes);
}

std::optional<QString> IncompleteLineFileName(QByteArrayView line) {
    constexpr qsizetype kLongestName = 255;
    if (line.endsWith('\r')) line.chop(1);
    // The limit is 64 + 255 × 4 = 1,084 bytes, allowing up to four UTF-8 bytes for each of 255
    // name characters. Longer lines are refused before the regular expression runs.
    if (line.size() > 64 + kLongestName * 4) return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral(
            "^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) INCOMPLETE IMAGE (.+): (\\d{1,9}) of "
            "%1 bytes received$")
            .arg(core::kImageBytes));
    // Bytes that are not valid UTF-8 decode to the replacement character, which the name check
    // below refuses.
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(line));
    if (!m.hasMatch()) return std::nullopt;
    // The pattern accepts any digits, so a line with "2024-13-40" matches it. This check is what
    // refuses a date or time that does not exist.
    if (!QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return std::nullopt;
    // The count has at most nine digits, so it fits toLongLong. A count of the full frame or more
    // does not describe an incomplete image.
    if (m.captured(3).toLongLong() >= core::kImageBytes) return std::nullopt;
    const QString name = m.captured(2);
    // The checks keep the name a single entry of the directory: "." and "..", any "/", a NUL, or
    // surrounding blanks are all refused.
    if (name.size() > kLongestName || name == u"." || name == u".." || name.contains(u'/') ||
        name.contains(QChar(0)) || name.contains(QChar::ReplacementCharacter) ||
        name.trimmed() != name)
        return std::nullopt;
    return name;
}

QSet<QString> LoggedFileNames(const QString& logPath) {
    QSet<QString> names;
    QFile log(logPath);
    // A missing or unreadable log gives an empty set, not an error.
    if (!log.open(QIODevice::ReadOnly)) return names;
    // The lines are split on LF and trimmed, which drops the CR and blanks at either end. They are
    // decoded as Latin-1, the encoding AppendLogLine writes.
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QString name = SaveLineFileName(QString::fromLatin1(line.trimmed()));
        if (!name.isEmpty()) names.insert(name);
    }
    return names;
}

QString SaveLineFileName(const QString& line) {
    static const QRegularExpression save(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} (?:\\d{2}:\\d{2}:\\d{2})?   (\\S+)   Exp\\. Time: "));
    const QRegularExpressionMatch match = save.match(line);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString RecoveredLine(const QDateTime& now, const QString& fileName, const QString& hiddenName) {
    return core::DateIso(now.date()) + u' ' + core::TimeHms(now.time()) +
           QStringLiteral(" Recovered at start-up: %1 (from %2)").arg(fileName, hiddenName);
}

QString SystemTimeText(const QTime& time) {
    // Removes the time-zone field, a run of "t" standing as its own word, together with the blanks
    // before it. For example, "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return QLocale::system().toString(time, format.trimmed());
}

core::Outcome LogLogon(const QString& dataDir, const QString& initials, const QDateTime& now) {
    // mkpath makes any missing parents and succeeds when the directory already exists.
    if (!QDir().mkpath(dataDir))
        return core::Error{QStringLiteral("Cannot create the directory %1.")
                               .arg(QDir::toNativeSeparators(dataDir))};
    // Unlike the night-log lines, the time here follows the system's locale format rather than
    // HH:MM:SS.
    return AppendLogLine(dataDir + u'/' + LogonLogFileName(now.date()),
                         core::DateIso(now.date()) + u' ' + SystemTimeText(now.time()) +
                             QStringLiteral(" User Logon: ") + initials);
}

}  // namespace files
