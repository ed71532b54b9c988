#include "indi/UploadName.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace indi {

namespace {

const QString kMark = QStringLiteral("XXX");
const QString kExtension = QStringLiteral(".fits");

QString SafePrefix(QString prefix) {
    prefix.replace(u'/', u'_');
    prefix.replace(QChar(0), u'_');
    if (prefix.isEmpty() || prefix.startsWith(u'.')) prefix.prepend(u'_');
    return prefix;
}

QRegularExpression NumberedName(const QString& prefix) {
    const qsizetype mark = prefix.indexOf(kMark);
    return QRegularExpression(u'^' + QRegularExpression::escape(prefix.left(mark)) +
                              QStringLiteral("([0-9]+)") +
                              QRegularExpression::escape(prefix.mid(mark + kMark.size())) +
                              QRegularExpression::escape(kExtension) + u'$');
}

}  // namespace

QString UploadFileName(const QString& directory, const QString& prefix, int above) {
    const QString safe = SafePrefix(prefix);
    const qsizetype mark = safe.indexOf(kMark);
    if (mark < 0) return safe + kExtension;
    const QRegularExpression numbered = NumberedName(safe);
    int highest = above;
    for (const QString& name :
         QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = numbered.match(name);
        if (match.hasMatch()) highest = std::max(highest, match.captured(1).toInt());
    }
    return safe.left(mark) + QStringLiteral("%1").arg(highest + 1, 3, 10, QChar(u'0')) +
           safe.mid(mark + kMark.size()) + kExtension;
}

int UploadNumber(const QString& name, const QString& prefix) {
    const QString safe = SafePrefix(prefix);
    if (!safe.contains(kMark)) return 0;
    const QRegularExpressionMatch match = NumberedName(safe).match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace indi
