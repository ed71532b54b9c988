#include "files/Logs.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include "core/Text.h"
#include "files/FileNaming.h"

namespace files {

core::Outcome AppendLogLine(const QString& path, const QString& line) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return core::Error{QStringLiteral("Cannot open the log %1: %2.")
                               .arg(QDir::toNativeSeparators(path), file.errorString())};
    const QByteArray bytes = line.toLatin1() + "\r\n";
    if (file.write(bytes) != bytes.size() || !file.flush())
        return core::Error{QStringLiteral("Cannot write to the log %1: %2.")
                               .arg(QDir::toNativeSeparators(path), file.errorString())};
    return std::nullopt;
}

QString StartLine(const QDateTime& now) {
    return core::DateIso(now.date()) + u' ' + core::TimeHms(now.time()) +
           QStringLiteral(" Program Start");
}

QString SaveLine(const QDate& today, const QTime& exposureStart, const QString& fileName,
                 const QString& exposureText) {
    return core::DateIso(today) + u' ' + core::TimeHms(exposureStart) + QStringLiteral("   ") +
           fileName + QStringLiteral("   Exp. Time: ") + exposureText;
}

QString SaveFailedLine(const QDate& today, const QTime& exposureStart, const QString& fileName,
                       const QString& exposureText, const QString& reason) {
    return SaveLine(today, exposureStart, fileName, exposureText) +
           QStringLiteral("   SAVE FAILED: ") + reason;
}

QString SystemTimeText(const QTime& time) {
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return QLocale::system().toString(time, format.trimmed());
}

core::Outcome LogLogon(const QString& dataDir, const QString& initials, const QDateTime& now) {
    if (!QDir().mkpath(dataDir))
        return core::Error{QStringLiteral("Cannot create the directory %1.")
                               .arg(QDir::toNativeSeparators(dataDir))};
    return AppendLogLine(dataDir + u'/' + LogonLogFileName(now.date()),
                         core::DateIso(now.date()) + u' ' + SystemTimeText(now.time()) +
                             QStringLiteral(" User Logon: ") + initials);
}

}  // namespace files
