#include "NightLogReader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <map>

#include "files/Logs.h"
#include "files/Recovery.h"

namespace bench {

namespace {

// At most a few of a long list, for a line that stays readable.
QString Some(const QStringList& names) {
    QStringList shown = names.mid(0, 5);
    if (names.size() > 5) shown << QStringLiteral("... (%1 in all)").arg(names.size());
    return shown.join(QStringLiteral(", "));
}

QStringList Files(const QString& directory) {
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

void NightLogReader::Read() {
    if (m_log.isEmpty()) {
        const QStringList nights = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (nights.size() != 1) return;
        m_directory = m_root + u'/' + nights.first();
        const QStringList logs =
            QDir(m_directory).entryList({QStringLiteral("*log.txt")}, QDir::Files);
        if (logs.size() != 1) return;
        m_log = m_directory + u'/' + logs.first();
    }
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset)) return;
    const QByteArray more = file.readAll();
    m_offset += more.size();
    m_partial += more;
    qsizetype end;
    while ((end = m_partial.indexOf("\r\n")) >= 0) {
        const QString line = QString::fromLatin1(m_partial.left(end));
        m_partial.remove(0, end + 2);
        const QString name = files::SaveLineFileName(line);
        if (!name.isEmpty())
            m_saved << name;
        else if (line.endsWith(QStringLiteral(" Program Start")))
            m_started = true;
        else
            m_other << line;
    }
}

NightLogReader::Check NightLogReader::CheckFiles(int frames) const {
    Check check;
    static const QRegularExpression frame(QStringLiteral("^(.+)_([1-9][0-9]*)\\.fit$"));
    QSet<QString> targets;
    std::map<int, QString> numbered;
    QStringList strays, broken;
    for (const QString& name : Files(m_directory)) {
        if (m_directory + u'/' + name == m_log) continue;
        const auto match = frame.match(name);
        if (!match.hasMatch()) {
            strays << name;
            continue;
        }
        ++check.count;
        targets.insert(match.captured(1));
        numbered[match.captured(2).toInt()] = name;
        if (!files::IsCompleteFrame(m_directory + u'/' + name)) broken << name;
    }
    if (!numbered.empty()) {
        check.first = numbered.begin()->second;
        check.last = numbered.rbegin()->second;
    }
    QStringList missing;
    for (int n = 1; n <= frames; ++n)
        if (!numbered.count(n)) missing << QString::number(n);
    if (check.count != frames)
        check.problems << QStringLiteral("%1 frames, not %2").arg(check.count).arg(frames);
    if (targets.size() > 1)
        check.problems << QStringLiteral("several targets: %1").arg(Some(targets.values()));
    if (!missing.isEmpty()) check.problems << QStringLiteral("numbers missing: ") + Some(missing);
    if (!broken.isEmpty()) check.problems << QStringLiteral("not whole: ") + Some(broken);
    if (!strays.isEmpty()) check.problems << QStringLiteral("other files: ") + Some(strays);
    return check;
}

NightLogReader::Check NightLogReader::CheckLog(int frames) const {
    Check check;
    check.count = int(m_saved.size());
    if (!m_saved.isEmpty()) {
        check.first = m_saved.first();
        check.last = m_saved.last();
    }
    const QStringList onDisk = Files(m_directory);
    const QSet<QString> present(onDisk.begin(), onDisk.end());
    QSet<QString> logged;
    QStringList twice, absent;
    for (const QString& name : m_saved) {
        if (logged.contains(name)) twice << name;
        logged.insert(name);
        if (!present.contains(name)) absent << name;
    }
    QStringList unlogged;
    for (const QString& name : onDisk)
        if (name.endsWith(QStringLiteral(".fit")) && !logged.contains(name)) unlogged << name;
    if (check.count != frames)
        check.problems << QStringLiteral("%1 save lines, not %2").arg(check.count).arg(frames);
    if (!twice.isEmpty()) check.problems << QStringLiteral("logged twice: ") + Some(twice);
    if (!absent.isEmpty()) check.problems << QStringLiteral("logged, no file: ") + Some(absent);
    if (!unlogged.isEmpty()) check.problems << QStringLiteral("file, no line: ") + Some(unlogged);
    return check;
}

}  // namespace bench
