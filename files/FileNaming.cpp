#include "files/FileNaming.h"

#include <QFileInfo>

#include "core/Text.h"

namespace files {

namespace {

bool UnsafeInFileName(QChar c) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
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

QString ImageFileName(const QString& objectName, int fileNumber) {
    QString base = core::strStripChar(objectName, u' ').left(5);
    for (QChar& c : base)
        if (UnsafeInFileName(c)) c = u'_';
    return base + u'_' + QString::number(fileNumber) + QStringLiteral(".fit");
}

QString NightDirectoryName(const QDate& date) {
    return core::DateCompact(date) + QStringLiteral("-18inch");
}

QString NightLogFileName(const QDate& date) {
    return core::DateCompact(date) + QStringLiteral("log.txt");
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

}  // namespace files
