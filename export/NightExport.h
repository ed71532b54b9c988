#pragma once

// The night's frames copied for reduction programs (astropy, ccdproc, Siril): each frame the
// program wrote in a night directory becomes a FITS file of the same name in another
// directory, in the standard header profile (files/StandardFits.h) with the same pixel values
// in the same order (the INDI driver's orientation: the program's own file order, rows
// bottom-up). The night directory is only read. Files that are not whole frames of the program
// are skipped with the reason. Qt Core, CFITSIO and files/ only, so the command line and the
// preview window can both run it.
//
// The folder is export/; its namespace is `exporting`, as `export` is a C++ keyword.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/Error.h"
#include "export/ExposureDating.h"
#include "export/SourceFrame.h"
#include "files/FileSystem.h"
#include "files/StandardFits.h"

namespace exporting {

struct ExportOptions {
    QString nightDirectory;
    QString outDirectory;    // made when missing
    bool overwrite = false;  // replace files of the same name in outDirectory
    LocalZone zone;          // the zone of the program's clock during the night
    QString programName = QStringLiteral("tessaly-export");  // named in each HISTORY card
};

// What became of one entry of the night directory.
struct FileOutcome {
    enum class Result {
        Written,   // a standard copy is in the output directory
        Skipped,   // not a whole frame of the program (reason says why)
        Kept,      // a file of that name was in the output directory and stays
        Failed,    // a whole frame, but its copy could not be written (reason says why)
        NightLog,  // the night log, read for the frames' dates
    };
    QString name;
    Result result = Result::Skipped;
    QString reason;
    // For frames (Written, Kept, Failed):
    FrameKind kind = FrameKind::Light;
    double exposureSeconds = 0;
    QDateTime startUtc;
    bool movedBack = false;  // dated the day before its DATE-OBS (see ExposureDating.h)
};

struct ExportReport {
    QString nightDirectory, outDirectory;
    core::Outcome fatal;       // the night could not be read or the output not written at all
    QList<FileOutcome> files;  // by name

    int Count(FileOutcome::Result result) const;
    // 0: every whole frame was written; 1: some were kept or failed; 2: fatal.
    int ExitStatus() const;
};

// Called after each entry of the night directory, with how many are done of how many.
using ExportProgress = std::function<void(int done, int total, const QString& name)>;

// Exports the night. Fatal (exit status 2): the night directory cannot be listed; the output
// directory cannot be made or written, or is the night directory or inside it. Each copy is
// written durably through `fs` (files::WriteFileDurably: hidden name, flushed, then named);
// an existing name is kept unless `overwrite`, when the new file replaces it in one rename.
ExportReport ExportNight(const ExportOptions& options, files::FileSystem& fs,
                         const ExportProgress& progress = {});

// The standard header's facts for a recorded frame started at `startUtc`.
files::StandardFacts StandardFactsOf(const Recorded& recorded, const QDateTime& startUtc,
                                     const QStringList& history);

// The summary for the operator: one line a file with its kind, exposure and UTC start or the
// reason it was skipped, then the totals.
QString SummaryText(const ExportReport& report);

}  // namespace exporting
