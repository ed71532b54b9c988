/*
 * Turns one entry of the night directory into a standard FITS copy in the output directory, or
 * into the reason it was not copied. CopyEntry runs its checks in order: night log, hidden
 * unfinished save, unreadable file, incomplete frame, unreadable header, and a start skipped by a
 * clock change. It then dates the exposure from the night log, builds the header through
 * StandardFactsOf and hands the bytes to WriteCopy. FileOutcome's result starts as Skipped, so
 * every early return that sets only a reason is a skip.
 */
#include "export/FrameCopy.h"

#include <stdio.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/Chip.h"
#include "files/FileNaming.h"
#include "files/ImageFile.h"

namespace exporting {

namespace {

// The fewest decimals (1 to 6) that write `seconds` exactly as recorded: "0.25" stays 0.25.
int DecimalsFor(double seconds) {
    // Tries 1 to 5 decimals and falls back to 6, so the result is never 0. For example, 30 gives 1
    // (30.0). For 0.25, 1 decimal rounds it to 0.3 and fails, and 2 decimals pass. The 1e-9
    // tolerance absorbs the binary error of scaling and rounding.
    for (int decimals = 1; decimals < 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        if (std::abs(std::round(seconds * scale) / scale - seconds) < 1e-9) return decimals;
    }
    return 6;
}

// Writes an offset in seconds east of UTC as hours and minutes, with the sign taken apart so the
// magnitude can be zero-padded. 7200 gives UTC+02:00. -19800 gives UTC-05:30, since 19800 s is 5 h
// and 330 min, and 330 mod 60 is 30.
QString OffsetText(qint64 seconds) {
    const qint64 magnitude = std::abs(seconds);
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? u'-' : u'+')
        .arg(magnitude / 3600, 2, 10, QChar(u'0'))
        .arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
}

const QString kKeptReason =
    QStringLiteral("already in the output directory (--overwrite replaces it)");

// Writes `bytes` as `name` in `directory`, durably; an existing name is replaced only when
// `overwrite`, by one rename of the finished file over it.
void WriteCopy(files::FileSystem& fs, const QString& directory, const QString& name,
               const QByteArray& bytes, bool overwrite, FileOutcome& outcome) {
    const bool taken = files::NameTaken(directory, name);
    if (taken && !overwrite) {
        outcome.result = FileOutcome::Result::Kept;
        outcome.reason = kKeptReason;
        return;
    }
    // When a file is being replaced, the copy is written beside it under a hidden name with a
    // random hex suffix. The old file stays whole until the single rename below. A new name is
    // written directly.
    const QString publishAs =
        taken ? u'.' + name + u'.' + QString::number(QRandomGenerator::global()->generate(), 16) +
                    QStringLiteral(".export")
              : name;
    const files::ImageFileResult written =
        files::WriteFileDurably(fs, directory, publishAs, {QByteArrayView(bytes)}, {});
    // The name can become taken after NameTaken looked; without overwrite that is reported as Kept
    // too, not as a failure.
    if (written.error == std::errc::file_exists && !overwrite) {
        outcome.result = FileOutcome::Result::Kept;
        outcome.reason = kKeptReason;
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
        // errno is saved before fs.Remove, which may change it, so the reason names the rename's
        // failure. The hidden copy is removed so none is left behind.
        if (::rename(from.constData(), to.constData()) != 0) {
            const int error = errno;
            fs.Remove(written.path);
            outcome.result = FileOutcome::Result::Failed;
            outcome.reason = QStringLiteral("could not replace the file there: ") +
                             QString::fromLocal8Bit(std::strerror(error));
            return;
        }
        // Flushes the directory so the rename survives a power cut. Under NightExport's
        // DeferredDirectoryFlush, this call for the output directory returns at once and the flush
        // at the end covers it.
        fs.SyncDirectory(directory);
    }
    outcome.result = FileOutcome::Result::Written;
}

}  // namespace

// Copies the recorded facts across. Only the kind, the exposure's decimals and the pixel size are
// derived, and the pixel size comes from core::chip rather than from the file.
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

FileOutcome CopyEntry(const QString& name, const CopyContext& context) {
    FileOutcome outcome;
    outcome.name = name;
    // Night logs are matched against the names NightLogFacts::Read found, before any read, so they
    // are reported as NightLog rather than skipped.
    if (context.log->logNames().contains(name)) {
        outcome.result = FileOutcome::Result::NightLog;
        outcome.reason = QStringLiteral("the night log, read for the frames' dates");
        return outcome;
    }
    // A name that belongs to an unfinished save is left for the program to recover and is never
    // opened.
    if (!files::NameInHiddenName(name).isEmpty()) {
        outcome.reason = QStringLiteral("an unfinished save (the program recovers it)");
        return outcome;
    }
    const auto read = ReadSourceFrame(context.nightDirectory + u'/' + name);
    if (const Skip* skip = std::get_if<Skip>(&read)) {
        outcome.reason = skip->reason;
        return outcome;
    }
    const SourceFrame& frame = std::get<SourceFrame>(read);
    // This check follows the read, so a file that does not read as a frame reports that reason
    // first.
    if (context.log->Incomplete(name)) {
        outcome.reason =
            QStringLiteral("incomplete: the camera sent only part of the image (night log)");
        return outcome;
    }
    const auto recordedOrSkip = ReadRecorded(frame.header());
    if (const Skip* skip = std::get_if<Skip>(&recordedOrSkip)) {
        outcome.reason = skip->reason;
        return outcome;
    }
    const Recorded& recorded = std::get<Recorded>(recordedOrSkip);
    const ExposureDate date = DateOfExposure(recorded.dateObs, recorded.saveDate, recorded.timeObs,
                                             context.log->SavedBefore(name));
    const QDateTime startUtc = ToUtc(date.date, recorded.timeObs, context.zone);
    const QString localStart =
        date.date.toString(Qt::ISODate) + u' ' + recorded.timeObs.toString(Qt::ISODate);
    if (!startUtc.isValid()) {
        outcome.reason = QStringLiteral("its start, %1 local time, was skipped by a clock change")
                             .arg(localStart);
        return outcome;
    }
    // These are set before writing so that Kept and Failed lines in the summary still show the
    // kind, exposure and start.
    outcome.kind = KindOf(recorded.object, recorded.exposureSeconds);
    outcome.exposureSeconds = recorded.exposureSeconds;
    outcome.startUtc = startUtc;
    outcome.movedBack = date.movedBack;

    // Reading the local date and time as if they were UTC, then measuring from the true UTC start,
    // gives the offset east of UTC. For example, local 22:00 at 20:00 UTC gives +7200, written
    // UTC+02:00.
    const QDateTime localAsUtc(date.date, recorded.timeObs, Qt::UTC);
    QStringList history{
        QStringLiteral("Copy of %1/%2 by %3 %4.")
            .arg(context.nightName, name, context.programName, QStringLiteral(TESSALY_VERSION)),
        QStringLiteral("Exposure started %1 local time (%2).")
            .arg(localStart, OffsetText(startUtc.secsTo(localAsUtc)))};
    if (date.movedBack)
        history << QStringLiteral(
            "Saved after midnight by an older version, whose DATE-OBS is the date of saving: "
            "the night log dates the exposure the day before.");
    const files::StandardFitsResult fits =
        files::MakeStandardFits(frame.pixels(), StandardFactsOf(recorded, startUtc, history));
    if (fits.error) {
        outcome.result = FileOutcome::Result::Failed;
        outcome.reason = fits.error->message;
        return outcome;
    }
    WriteCopy(*context.fs, context.outDirectory, name, fits.bytes, context.overwrite, outcome);
    return outcome;
}

}  // namespace exporting
