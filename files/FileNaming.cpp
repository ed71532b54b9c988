/*
 * Builds and parses the names of image files, night directories and logs, and finds free image
 * names on disk. ImageFileName is ImageFilePrefix plus a number, ParseImageFileName reads such
 * names back, and FirstFreeName tries numbered names against one of two existence tests.
 */
#include "files/FileNaming.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

#include "core/Text.h"

namespace files {

namespace {

bool UnsafeInFileName(QChar c) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    // Every UTF-16 surrogate unit is replaced, paired or not, so a character outside the Basic
    // Multilingual Plane becomes two underscores.
    if (c.isSurrogate()) return true;
    switch (c.unicode()) {
        case u'/':
        case u'\\':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            return true;
        default:
            return false;
    }
}

}  // namespace

QString ImageFilePrefix(const QString& objectName) {
    QString base = core::strStripChar(objectName, u' ').left(5);
    for (QChar& c : base)
        if (UnsafeInFileName(c)) c = u'_';
    // Only the first character changes: "..etc" becomes "_.etc".
    if (base.startsWith(u'.')) base[0] = u'_';
    return base;
}

QString ImageFileName(const QString& objectName, int fileNumber) {
    return ImageFilePrefix(objectName) + u'_' + QString::number(fileNumber) +
           QStringLiteral(".fit");
}

bool ParseImageFileName(QStringView name, QString& prefix, int& number) {
    if (!name.endsWith(u".fit")) return false;
    const QStringView stem = name.chopped(4);
    // The name is split at the last '_', so the prefix may itself hold underscores: "_._.._1.fit"
    // gives "_._.." and 1.
    const qsizetype bar = stem.lastIndexOf(u'_');
    if (bar < 0) return false;
    const QStringView digits = stem.mid(bar + 1);
    // At most nine digits keep the value below INT_MAX without overflow checks. A leading zero,
    // "_0" included, is refused, so only names ImageFileName could write will parse.
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == u'0') return false;
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    prefix = stem.left(bar).toString();
    number = value;
    return true;
}

QString NightDirectoryName(const QDate& date) {
    return core::DateCompact(date) + QStringLiteral("-18inch");
}

std::optional<QDate> NightOfDirectoryName(const QString& name) {
    const QDate date = QDate::fromString(name.left(8), QStringLiteral("yyyyMMdd"));
    // Formatting the date back and comparing rejects anything but the exact name, such as text
    // after "-18inch".
    if (!date.isValid() || NightDirectoryName(date) != name) return std::nullopt;
    return date;
}

QString NightLogFileName(const QDate& date) {
    return core::DateCompact(date) + QStringLiteral("log.txt");
}

bool IsNightLogFileName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}log\\.txt$"));
    return pattern.match(name).hasMatch();
}

QString LogonLogFileName(const QDate& date) {
    return core::DateCompact(date) + QStringLiteral("CCD.txt");
}

bool ImageFileExists(const QString& directory, const QString& name) {
    return QFileInfo(directory + u'/' + name).isFile();
}

bool NameTaken(const QString& directory, const QString& name) {
    const QFileInfo info(directory + u'/' + name);
    return info.exists() || info.isSymLink();
}

QString FirstFreeName(const QString& directory, const QString& prefix, int first,
                      NameHolder holder) {
    // The counter is 64-bit, so stepping past INT_MAX ends the loop instead of overflowing; a
    // `first` below 1 starts at 1.
    for (qint64 number = std::max(first, 1), tries = 0; tries < kNameTries && number <= INT_MAX;
         ++number, ++tries) {
        const QString name = prefix + u'_' + QString::number(number) + QStringLiteral(".fit");
        const bool held = holder == NameHolder::ImageFile ? ImageFileExists(directory, name)
                                                          : NameTaken(directory, name);
        if (!held) return name;
    }
    return {};
}

}  // namespace files
