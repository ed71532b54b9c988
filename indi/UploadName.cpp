#include "indi/UploadName.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace indi {

namespace {

const QString kMark = QStringLiteral("XXX");
const QString kExtension = QStringLiteral(".fits");
// 999,999,999,999,999,999 + 1 still fits in a qint64.
constexpr int kMostDigits = 18;

QString SafePrefix(QString prefix) {
    prefix.replace(u'/', u'_');
    prefix.replace(QChar(0), u'_');
    if (prefix.isEmpty() || prefix.startsWith(u'.')) prefix.prepend(u'_');
    return prefix;
}

// The prefix with its number's place: itself when it has "XXX", else PREFIX_XXX.
QString NumberedPrefix(const QString& safe) {
    return safe.contains(kMark) ? safe : safe + u'_' + kMark;
}

QRegularExpression NumberedName(const QString& numbered) {
    const qsizetype mark = numbered.indexOf(kMark);
    return QRegularExpression(u'^' + QRegularExpression::escape(numbered.left(mark)) +
                              QStringLiteral("([0-9]{1,%1})").arg(kMostDigits) +
                              QRegularExpression::escape(numbered.mid(mark + kMark.size())) +
                              QRegularExpression::escape(kExtension) + u'$');
}

}  // namespace

QString NextUploadName(const QStringList& present, const QString& prefix, qint64 above) {
    const QString safe = SafePrefix(prefix);
    if (!safe.contains(kMark) && above == 0 && !present.contains(safe + kExtension))
        return safe + kExtension;
    const QString numbered = NumberedPrefix(safe);
    const QRegularExpression pattern = NumberedName(numbered);
    qint64 highest = std::max<qint64>(above, 0);
    for (const QString& name : present) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch()) highest = std::max(highest, match.captured(1).toLongLong());
    }
    const qsizetype mark = numbered.indexOf(kMark);
    return numbered.left(mark) + QStringLiteral("%1").arg(highest + 1, 3, 10, QChar(u'0')) +
           numbered.mid(mark + kMark.size()) + kExtension;
}

QString UploadFileName(const QString& directory, const QString& prefix, qint64 above) {
    return NextUploadName(QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot),
                          prefix, above);
}

qint64 UploadNumber(const QString& name, const QString& prefix) {
    const QRegularExpressionMatch match =
        NumberedName(NumberedPrefix(SafePrefix(prefix))).match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString SeriesPrefix(const QString& name) {
    QString stem = name;
    if (stem.endsWith(kExtension)) stem.chop(kExtension.size());
    static const QRegularExpression lastDigits(QStringLiteral("[0-9]+(?=[^0-9]*$)"));
    const QRegularExpressionMatch match = lastDigits.match(stem);
    if (!match.hasMatch()) return stem;
    return stem.left(match.capturedStart()) + kMark + stem.mid(match.capturedEnd());
}

}  // namespace indi
