#include "export/NightExport.h"

#include <dirent.h>
#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Chip.h"
#include "files/FileNaming.h"
#include "files/ImageFile.h"

namespace exporting {

namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The fewest decimals (1 to 6) that write `seconds` exactly as recorded: "0.25" stays 0.25.
int DecimalsFor(double seconds) {
    for (int decimals = 1; decimals < 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        if (std::abs(std::round(seconds * scale) / scale - seconds) < 1e-9) return decimals;
    }
    return 6;
}

QString OffsetText(qint64 seconds) {
    const qint64 magnitude = std::abs(seconds);
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? u'-' : u'+')
        .arg(magnitude / 3600, 2, 10, QChar(u'0'))
        .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
}

// The path `path` would have once made: its nearest existing ancestor with links resolved,
// then the rest, so a directory not made yet can be compared with the night's.
QString ResolvedPath(const QString& path) {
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
    const QString night = QFileInfo(options.nightDirectory).canonicalFilePath();
    const QString out = ResolvedPath(options.outDirectory);
    if (out == night || out.startsWith(night + u'/'))
        return core::Error{
            QStringLiteral("The output directory %1 is the night directory or inside it, which "
                           "the export only reads.")
                .arg(Native(options.outDirectory)),
            true};
    if (!QDir().mkpath(options.outDirectory)) {
        const std::error_code why = fs.Writable(QFileInfo(options.outDirectory).absolutePath());
        return core::Error{
            QStringLiteral("Cannot make the output directory %1%2.")
                .arg(
                    Native(options.outDirectory),
                    why ? QStringLiteral(": ") + QString::fromStdString(why.message()) : QString()),
            true};
    }
    if (const std::error_code why = fs.Writable(options.outDirectory))
        return core::Error{
            QStringLiteral("Cannot write in the output directory %1: %2.")
                .arg(Native(options.outDirectory), QString::fromStdString(why.message())),
            true};
    return std::nullopt;
}

// Writes `bytes` as `name` in `directory`, durably; an existing name is replaced only when
// `overwrite`, by one rename of the finished file over it.
void WriteCopy(files::FileSystem& fs, const QString& directory, const QString& name,
               const QByteArray& bytes, bool overwrite, FileOutcome& outcome) {
    const bool taken = files::NameTaken(directory, name);
    if (taken && !overwrite) {
        outcome.result = FileOutcome::Result::Kept;
        outcome.reason =
            QStringLiteral("already in the output directory (--overwrite replaces it)");
        return;
    }
    const QString publishAs =
        taken ? u'.' + name + u'.' + QString::number(QRandomGenerator::global()->generate(), 16) +
                    QStringLiteral(".export")
              : name;
    const files::ImageFileResult written =
        files::WriteFileDurably(fs, directory, publishAs, {QByteArrayView(bytes)}, {});
    if (written.error == std::errc::file_exists && !overwrite) {
        outcome.result = FileOutcome::Result::Kept;
        outcome.reason =
            QStringLiteral("already in the output directory (--overwrite replaces it)");
        return;
    }
    if (written.error) {
        outcome.result = FileOutcome::Result::Failed;
        outcome.reason = QStringLiteral("could not be written: ") +
                         QString::fromStdString(written.error.message());
        return;
    }
    if (taken) {
        const QByteArray from = QFile::encodeName(written.path);
        const QByteArray to = QFile::encodeName(directory + u'/' + name);
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            fs.Remove(written.path);
            outcome.result = FileOutcome::Result::Failed;
            outcome.reason =
                QStringLiteral("could not replace the file there: ") + SystemReason(error);
            return;
        }
        fs.SyncDirectory(directory);
    }
    outcome.result = FileOutcome::Result::Written;
}

}  // namespace

files::StandardFacts StandardFactsOf(const Recorded& recorded, const QDateTime& startUtc,
                                     const QStringList& history) {
    const FrameKind kind = KindOf(recorded.object, recorded.exposureSeconds);
    files::StandardFacts facts;
    facts.frameType = FrameTypeOf(kind);
    facts.imageType = ImageTypeOf(kind);
    facts.exposureSeconds = recorded.exposureSeconds;
    facts.exposureDecimals = DecimalsFor(recorded.exposureSeconds);
    facts.exposureCard = true;
    facts.startUtc = startUtc;
    facts.startToTheSecond = true;
    facts.endAndMjd = true;
    facts.chipTemperature = recorded.chipTemperature;
    facts.pixelSizeMicrons = core::chip::kPixelMicrons;
    facts.pixelSizeXy = true;
    facts.chipNoiseCards = true;
    facts.object = recorded.object;
    facts.objectRaText = recorded.raText;
    facts.objectDecText = recorded.decText;
    facts.raDegrees = recorded.raDegrees;
    facts.decDegrees = recorded.decDegrees;
    facts.telescope = recorded.telescope;
    facts.observer = recorded.observer;
    facts.observatory = recorded.observatory;
    facts.history = history;
    return facts;
}

int ExportReport::Count(FileOutcome::Result result) const {
    return int(std::count_if(files.begin(), files.end(),
                             [&](const FileOutcome& f) { return f.result == result; }));
}

int ExportReport::ExitStatus() const {
    if (fatal) return 2;
    return Count(FileOutcome::Result::Kept) + Count(FileOutcome::Result::Failed) > 0 ? 1 : 0;
}

ExportReport ExportNight(const ExportOptions& options, files::FileSystem& fs,
                         const ExportProgress& progress) {
    ExportReport report;
    report.nightDirectory = options.nightDirectory;
    report.outDirectory = options.outDirectory;
    if ((report.fatal = CheckNightDirectory(options.nightDirectory))) return report;
    if ((report.fatal = PrepareOutDirectory(options, fs))) return report;

    const QStringList names =
        QDir(options.nightDirectory)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    const NightLogFacts log = NightLogFacts::Read(options.nightDirectory);
    const QString nightName =
        QFileInfo(options.nightDirectory).canonicalFilePath().section(u'/', -1);

    int done = 0;
    for (const QString& name : names) {
        FileOutcome outcome;
        outcome.name = name;
        const QString path = options.nightDirectory + u'/' + name;
        [&] {
            if (log.logNames().contains(name)) {
                outcome.result = FileOutcome::Result::NightLog;
                outcome.reason = QStringLiteral("the night log, read for the frames' dates");
                return;
            }
            if (!files::NameInHiddenName(name).isEmpty()) {
                outcome.reason = QStringLiteral("an unfinished save (the program recovers it)");
                return;
            }
            const auto read = ReadSourceFrame(path);
            if (const Skip* skip = std::get_if<Skip>(&read)) {
                outcome.reason = skip->reason;
                return;
            }
            const SourceFrame& frame = std::get<SourceFrame>(read);
            if (log.Incomplete(name)) {
                outcome.reason = QStringLiteral(
                    "incomplete: the camera sent only part of the image (night log)");
                return;
            }
            const auto recordedOrSkip = ReadRecorded(frame.header());
            if (const Skip* skip = std::get_if<Skip>(&recordedOrSkip)) {
                outcome.reason = skip->reason;
                return;
            }
            const Recorded& recorded = std::get<Recorded>(recordedOrSkip);
            const ExposureDate date = DateOfExposure(recorded.dateObs, recorded.saveDate,
                                                     recorded.timeObs, log.SavedBefore(name));
            const QDateTime startUtc = ToUtc(date.date, recorded.timeObs, options.zone);
            if (!startUtc.isValid()) {
                outcome.reason = QStringLiteral(
                                     "its start, %1 %2 local time, was skipped by a "
                                     "clock change")
                                     .arg(date.date.toString(Qt::ISODate),
                                          recorded.timeObs.toString(Qt::ISODate));
                return;
            }
            outcome.kind = KindOf(recorded.object, recorded.exposureSeconds);
            outcome.exposureSeconds = recorded.exposureSeconds;
            outcome.startUtc = startUtc;
            outcome.movedBack = date.movedBack;

            const QDateTime local(date.date, recorded.timeObs, Qt::UTC);
            QStringList history{
                QStringLiteral("Copy of %1/%2 by %3 %4.")
                    .arg(nightName, name, options.programName, QStringLiteral(TESSALY_VERSION)),
                QStringLiteral("Exposure started %1 %2 local time (%3).")
                    .arg(date.date.toString(Qt::ISODate), recorded.timeObs.toString(Qt::ISODate),
                         OffsetText(startUtc.secsTo(local)))};
            if (date.movedBack)
                history << QStringLiteral(
                    "Saved after midnight by an older version, whose DATE-OBS is the date of "
                    "saving: the night log dates the exposure the day before.");
            const files::StandardFitsResult fits = files::MakeStandardFits(
                frame.pixels(), StandardFactsOf(recorded, startUtc, history));
            if (fits.error) {
                outcome.result = FileOutcome::Result::Failed;
                outcome.reason = fits.error->message;
                return;
            }
            WriteCopy(fs, options.outDirectory, name, fits.bytes, options.overwrite, outcome);
        }();
        report.files << outcome;
        if (progress) progress(++done, int(names.size()), name);
    }
    return report;
}

QString SummaryText(const ExportReport& report) {
    if (report.fatal) return report.fatal->message + u'\n';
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
                line += ImageTypeOf(f.kind).leftJustified(13) +
                        (QString::number(f.exposureSeconds, 'g', 6) + QStringLiteral(" s"))
                            .rightJustified(9) +
                        QStringLiteral("  ") + f.startUtc.toString(Qt::ISODate).chopped(1);
                if (f.movedBack) line += QStringLiteral("  (dated by the night log)");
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
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        perKind << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    const int written = report.Count(FileOutcome::Result::Written);
    text +=
        QStringLiteral("%1 written to %2%3; %4 skipped")
            .arg(written)
            .arg(Native(report.outDirectory))
            .arg(perKind.isEmpty() ? QString() : QStringLiteral(" (") + perKind.join(u", ") + u')')
            .arg(report.Count(FileOutcome::Result::Skipped));
    if (const int kept = report.Count(FileOutcome::Result::Kept))
        text += QStringLiteral("; %1 already there, kept").arg(kept);
    if (const int failed = report.Count(FileOutcome::Result::Failed))
        text += QStringLiteral("; %1 failed").arg(failed);
    return text + QStringLiteral(".\n");
}

}  // namespace exporting
