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
#include <atomic>
#include <functional>
#include <optional>

#include "core/Error.h"
#include "export/ExposureDating.h"
#include "export/FrameCopy.h"
#include "files/FileSystem.h"

namespace exporting {

struct ExportOptions {
    QString nightDirectory;
    QString outDirectory;    // made when missing
    bool overwrite = false;  // replace files of the same name in outDirectory
    LocalZone zone;          // the zone of the program's clock during the night
    QString programName = QStringLiteral("tessaly-export");  // named in each HISTORY card
    // Set (from any thread) to stop: entries not begun yet are skipped as "not copied".
    const std::atomic<bool>* stop = nullptr;
};

struct ExportReport {
    QString nightDirectory, outDirectory;
    core::Outcome fatal;       // the night could not be read or the output not written at all
    QList<FileOutcome> files;  // by name
    // The output directory could not be flushed at the end: the copies are whole, but their
    // names may not survive a power cut.
    core::Outcome flush;
    bool stopped = false;  // stopped before every entry was copied

    int Count(FileOutcome::Result result) const;
    // 0: every whole frame was written; 1: some were kept or failed, the export was stopped,
    // or the flush failed; 2: fatal.
    int ExitStatus() const;
};

// Called after each entry of the night directory, with how many are done of how many.
using ExportProgress = std::function<void(int done, int total, const QString& name)>;

// Exports the night. Fatal (exit status 2): the night directory cannot be listed; the output
// directory cannot be made or written, or is the night directory or inside it. Entries are
// copied by CopyEntry on a few threads at once, so `fs` is called from several threads; each
// copy's data is flushed before it is named, and the output directory, holding the new names,
// is flushed once at the end. `progress` is called on the caller's thread as copies finish.
ExportReport ExportNight(const ExportOptions& options, files::FileSystem& fs,
                         const ExportProgress& progress = {});

// The summary for the operator: one line a file with its kind, exposure and UTC start or the
// reason it was skipped, then the totals.
QString SummaryText(const ExportReport& report);

}  // namespace exporting
