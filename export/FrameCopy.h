#pragma once

// One entry of the night directory through the export: read and checked (SourceFrame.h),
// dated (ExposureDating.h), made into a standard FITS file (files/StandardFits.h) and written
// durably into the output directory. Entries are independent of each other, so several are
// copied at once; nothing here keeps state between calls.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "export/ExposureDating.h"
#include "export/SourceFrame.h"
#include "files/FileSystem.h"
#include "files/StandardFits.h"

namespace exporting {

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

// What every copy of one export shares.
struct CopyContext {
    QString nightDirectory;
    QString nightName;  // the night directory's own name, for the HISTORY card
    QString outDirectory;
    bool overwrite = false;
    LocalZone zone;
    QString programName;
    const NightLogFacts* log = nullptr;
    files::FileSystem* fs = nullptr;  // called from several threads at once
};

// Copies the entry `name` of the night directory. A name already in the output directory is
// kept unless `overwrite`, when the finished copy replaces it in one rename; each copy is
// written through files::WriteFileDurably (hidden name, flushed, then named).
FileOutcome CopyEntry(const QString& name, const CopyContext& context);

// The standard header's facts for a recorded frame started at `startUtc`.
files::StandardFacts StandardFactsOf(const Recorded& recorded, const QDateTime& startUtc,
                                     const QStringList& history);

}  // namespace exporting
