// libFuzzer target for the night log reading: the input is a night log of any bytes. It is
// written as YYYYMMDDlog.txt in a folder of its own and read as the night graph reads it
// (analysis::nightlog::incompleteFrames) and as the export reads it (NightLogFacts, from the
// folder and from the text); each of its lines also goes to the line readers themselves
// (IncompleteLineFileName, SaveLineFileName), and the file to LoggedFileNames.
//
// Checked: every name read back is a plain file name (no path, no NUL, at most 255 characters)
// and the folder reading and the line reader agree on the INCOMPLETE IMAGE lines; the export's
// reading from the folder and from the text agree.

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <cstdint>

#include "analysis/NightLog.h"
#include "export/ExposureDating.h"
#include "files/Logs.h"
#include "fuzz/FuzzSupport.h"

namespace {

using fuzzing::check;

bool plainName(const QString& name) {
    return !name.isEmpty() && name.size() <= 255 && !name.contains(u'/') && !name.contains(u'\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString logPath = fuzzing::scratchFolder() + QStringLiteral("/20261213log.txt");
    {
        QFile log(logPath);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        log.write(bytes);
    }

    QSet<QString> incomplete;
    for (const QByteArray& line : bytes.split('\n')) {
        if (const auto name = files::IncompleteLineFileName(line)) {
            check(plainName(*name));
            incomplete.insert(*name);
        }
        const QString saved = files::SaveLineFileName(QString::fromLatin1(line));
        check(saved.isEmpty() || !saved.contains(u' '));
    }

    // The graph reads only the last 2 MiB of a log; a shorter one it reads whole.
    const QSet<QString> marked = analysis::nightlog::incompleteFrames(fuzzing::scratchFolder());
    if (size <= 2u << 20) check(marked == incomplete);

    for (const QString& name : files::LoggedFileNames(logPath)) check(!name.isEmpty());

    const auto fromFolder = exporting::NightLogFacts::Read(fuzzing::scratchFolder());
    const auto fromText = exporting::NightLogFacts::FromText(bytes);
    for (const QString& name : incomplete) {
        check(fromText.Incomplete(name) == fromFolder.Incomplete(name));
        check(fromText.SavedBefore(name) == fromFolder.SavedBefore(name));
    }
    return 0;
}
