/*
 * Runs the export of one night. ExportNight checks that the night directory opens, prepares the
 * output directory, lists every entry by name and reads the night logs once. CopyAll then spreads
 * CopyEntry calls over a few threads that share one CopyContext, whose log and file system are
 * used from all of them, and reports progress on the calling thread. The file system is wrapped so
 * that each copy's flush of the output directory is skipped and done once after all copies.
 * SummaryText turns the resulting report into the operator's text.
 */
#include "export/NightExport.h"

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace exporting {

namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path `path` would have once made: its nearest existing ancestor with links resolved,
// then the rest, so a directory not made yet can be compared with the night's.
QString ResolvedPath(const QString& path) {
    // Climbs from the absolute path to an existing ancestor, collecting the missing parts on the
    // way. Take /a/link/new/sub where only /a/link exists and links to /b: rest becomes new, sub
    // and the result is /b/new/sub. Stopping at / keeps the loop finite when nothing exists.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != u"/") {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    for (const QString& part : rest) resolved += u'/' + part;
    return QDir::cleanPath(resolved);
}

// Opens and closes the directory only to learn whether it reads; nothing returned means it does.
core::Outcome CheckNightDirectory(const QString& night) {
    // opendir gives the system's reason where QDir would only say it failed.
    DIR* dir = ::opendir(QFile::encodeName(night).constData());
    if (!dir)
        return core::Error{QStringLiteral("Cannot read the night directory %1: %2.")
                               .arg(Native(night), SystemReason(errno)),
                           true};
    ::closedir(dir);
    return std::nullopt;
}

core::Outcome PrepareOutDirectory(const ExportOptions& options, files::FileSystem& fs) {
    // The night is compared by its canonical path and the output by ResolvedPath, so links and
    // relative paths cannot hide one inside the other. The appended '/' keeps /n/night2 from
    // counting as inside /n/night.
    const QString night = QFileInfo(options.nightDirectory).canonicalFilePath();
    const QString out = ResolvedPath(options.outDirectory);
    if (out == night || out.startsWith(night + u'/'))
        return core::Error{
            QStringLiteral("The output directory %1 is the night directory or inside it, which "
                           "the export only reads.")
                .arg(Native(options.outDirectory)),
            true};
    // mkpath also succeeds when the directory already exists. On failure, the parent's writability
    // is asked only for a reason to show; without one, the message ends at the path.
    if (!QDir().mkpath(options.outDirectory)) {
        const std::error_code why = fs.Writable(QFileInfo(options.outDirectory).absolutePath());
        return core::Error{
            QStringLiteral("Cannot make the output directory %1%2.")
                .arg(
                    Native(options.outDirectory),
                    why ? QStringLiteral(": ") + QString::fromStdString(why.message()) : QString()),
            true};
    }
    // Checked even after mkpath succeeded, because an existing directory may not be writable.
    if (const std::error_code why = fs.Writable(options.outDirectory))
        return core::Error{
            QStringLiteral("Cannot write in the output directory %1: %2.")
                .arg(Native(options.outDirectory), QString::fromStdString(why.message())),
            true};
    return std::nullopt;
}

// The file system, with the flush of the output directory's entries left to the end: one
// flush holds every new name, where one a copy would take as long as the copy itself.
class DeferredDirectoryFlush final : public files::FileSystem {
public:
    DeferredDirectoryFlush(files::FileSystem& fs, const QString& directory)
        : m_fs(fs), m_directory(directory) {}
    std::error_code CreateNew(const QString& path, int& handle) override {
        return m_fs.CreateNew(path, handle);
    }
    std::error_code Write(int handle, QByteArrayView bytes) override {
        return m_fs.Write(handle, bytes);
    }
    std::error_code Sync(int handle) override { return m_fs.Sync(handle); }
    std::error_code Close(int handle) override { return m_fs.Close(handle); }
    std::error_code Publish(const QString& from, const QString& to) override {
        return m_fs.Publish(from, to);
    }
    std::error_code Remove(const QString& path) override { return m_fs.Remove(path); }
    // Every other call is forwarded unchanged. Only a sync of exactly the output directory's path
    // string is dropped, and it matches because CopyEntry writes into context.outDirectory, which
    // is the same string.
    std::error_code SyncDirectory(const QString& path) override {
        return path == m_directory ? std::error_code() : m_fs.SyncDirectory(path);
    }
    std::error_code FreeSpace(const QString& path, qint64& bytes) override {
        return m_fs.FreeSpace(path, bytes);
    }
    std::error_code Writable(const QString& path) override { return m_fs.Writable(path); }

private:
    files::FileSystem& m_fs;
    const QString m_directory;
};

// Copies run on a few threads: most of a copy's time is the disk flushing it, and flushes of
// different files overlap, as do the reading and making of others. The outcomes keep the
// order of `names`; progress is reported on this thread as copies finish.
constexpr int kCopyThreads = 4;

// The atomic counter hands each index to exactly one thread, roughly in name order. Each outcome
// is stored at its own index under the mutex, and its index is appended to finished for the
// reporting loop.
QList<FileOutcome> CopyAll(const QStringList& names, const CopyContext& context,
                           const ExportProgress& progress, const std::atomic<bool>* stop) {
    const int total = int(names.size());
    QList<FileOutcome> outcomes(total);
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable copied;
    QList<int> finished;  // indices in the order their copies finished
    const auto work = [&] {
        for (int index; (index = next++) < total;) {
            FileOutcome outcome;
            // The stop flag is read before each entry, so copies already begun finish and later
            // entries become skips.
            if (stop && *stop) {
                outcome.name = names[index];
                outcome.reason = QStringLiteral("not copied: the export was stopped");
            } else {
                outcome = CopyEntry(names[index], context);
            }
            const std::lock_guard lock(mutex);
            outcomes[index] = std::move(outcome);
            finished << index;
            // Only the reporting thread waits on this condition, so waking one waiter is enough.
            copied.notify_one();
        }
    };
    std::vector<std::thread> threads;
    // Never more threads than entries. With no entries, no thread starts and the loop below never
    // runs, so the result is an empty list.
    for (int i = 0; i < std::min(kCopyThreads, total); ++i) threads.emplace_back(work);
    for (int reported = 0; reported < total;) {
        std::unique_lock lock(mutex);
        // Waits for indices past those already reported and copies them. It unlocks before calling
        // progress so a slow callback does not hold up workers storing their outcomes.
        copied.wait(lock, [&] { return finished.size() > reported; });
        const QList<int> done = finished.mid(reported);
        lock.unlock();
        // reported counts up with or without a callback, which is what ends the loop.
        for (const int index : done)
            if (progress)
                progress(++reported, total, names[index]);
            else
                ++reported;
    }
    for (std::thread& thread : threads) thread.join();
    return outcomes;
}

}  // namespace

int ExportReport::Count(FileOutcome::Result result) const {
    return int(std::count_if(files.begin(), files.end(),
                             [&](const FileOutcome& f) { return f.result == result; }));
}

// Skipped entries never raise the status; 1 comes only from kept or failed frames, a stop, or a
// failed flush. For example, two skips and one write give 0.
int ExportReport::ExitStatus() const {
    if (fatal) return 2;
    const bool unwritten =
        Count(FileOutcome::Result::Kept) + Count(FileOutcome::Result::Failed) > 0;
    return flush || stopped || unwritten ? 1 : 0;
}

ExportReport ExportNight(const ExportOptions& options, files::FileSystem& fs,
                         const ExportProgress& progress) {
    ExportReport report;
    report.nightDirectory = options.nightDirectory;
    report.outDirectory = options.outDirectory;
    // Each check's error is stored as fatal and ends the export before any entry is listed.
    if ((report.fatal = CheckNightDirectory(options.nightDirectory))) return report;
    if ((report.fatal = PrepareOutDirectory(options, fs))) return report;

    // Every entry, hidden and system ones included, is listed sorted by name. CopyAll keeps that
    // order, so each entry gets one outcome in name order.
    const QStringList names =
        QDir(options.nightDirectory)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    // Read once and shared by pointer; it outlives the copies because CopyAll joins its threads
    // before returning.
    const NightLogFacts log = NightLogFacts::Read(options.nightDirectory);
    // The canonical path drops a trailing slash or a '.', so the HISTORY card names the directory
    // itself, such as n1 for /obs/nights/n1/.
    const QString nightName =
        QFileInfo(options.nightDirectory).canonicalFilePath().section(u'/', -1);

    CopyContext context;
    context.nightDirectory = options.nightDirectory;
    context.nightName = nightName;
    context.outDirectory = options.outDirectory;
    context.overwrite = options.overwrite;
    context.zone = options.zone;
    context.programName = options.programName;
    context.log = &log;
    // Only the copies get the deferred wrapper; the final flush below goes to fs itself.
    DeferredDirectoryFlush deferred(fs, options.outDirectory);
    context.fs = &deferred;

    report.files = CopyAll(names, context, progress, options.stop);
    // Read after the copies, so a stop set at any time during them marks the report stopped.
    report.stopped = options.stop && *options.stop;
    // A failed flush leaves the copies in place and is not fatal; ExitStatus turns it into 1.
    if (const std::error_code error = fs.SyncDirectory(options.outDirectory))
        report.flush = core::Error{
            QStringLiteral("The output directory %1 could not be flushed "
                           "to the disk: %2.")
                .arg(Native(options.outDirectory), QString::fromStdString(error.message()))};
    return report;
}

QString SummaryText(const ExportReport& report) {
    if (report.fatal) return report.fatal->message + u'\n';
    // Names are padded to the longest name plus two, with a minimum of four, so the columns line
    // up.
    qsizetype width = 4;
    for (const FileOutcome& f : report.files) width = std::max(width, f.name.size());
    QString text;
    QMap<QString, int> kinds;
    for (const FileOutcome& f : report.files) {
        QString line = f.name.leftJustified(width + 2);
        switch (f.result) {
            case FileOutcome::Result::Written:
            case FileOutcome::Result::Kept:
            case FileOutcome::Result::Failed: {
                // Shows the image type in 13 columns and the exposure to 6 significant digits,
                // right-aligned in 9. The UTC start follows in ISO form with its trailing Z
                // chopped off.
                line += ImageTypeOf(f.kind).leftJustified(13) +
                        (QString::number(f.exposureSeconds, 'g', 6) + QStringLiteral(" s"))
                            .rightJustified(9) +
                        QStringLiteral("  ") + f.startUtc.toString(Qt::ISODate).chopped(1);
                if (f.movedBack) line += QStringLiteral("  (dated by the night log)");
                // Only written frames count toward the per-kind totals; kept and failed frames
                // show their reason instead.
                if (f.result == FileOutcome::Result::Written)
                    kinds[ImageTypeOf(f.kind)] += 1;
                else
                    line += QStringLiteral("  not written: ") + f.reason;
                break;
            }
            case FileOutcome::Result::NightLog:
                line += f.reason;
                break;
            case FileOutcome::Result::Skipped:
                line += QStringLiteral("skipped: ") + f.reason;
                break;
        }
        text += line + u'\n';
    }
    QStringList perKind;
    // QMap lists the kinds in the order of their image type text.
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        perKind << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    const int written = report.Count(FileOutcome::Result::Written);
    text +=
        QStringLiteral("%1 written to %2%3; %4 skipped")
            .arg(written)
            .arg(Native(report.outDirectory))
            .arg(perKind.isEmpty() ? QString() : QStringLiteral(" (") + perKind.join(u", ") + u')')
            .arg(report.Count(FileOutcome::Result::Skipped));
    // Kept and failed totals appear only when non-zero; night logs are counted in no total.
    if (const int kept = report.Count(FileOutcome::Result::Kept))
        text += QStringLiteral("; %1 already there, kept").arg(kept);
    if (const int failed = report.Count(FileOutcome::Result::Failed))
        text += QStringLiteral("; %1 failed").arg(failed);
    text += QStringLiteral(".\n");
    if (report.stopped) text += QStringLiteral("Stopped before the end.\n");
    if (report.flush) text += report.flush->message + u'\n';
    return text;
}

}  // namespace exporting
