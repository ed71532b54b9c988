#pragma once

#include <QDate>
#include <QString>

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "files/DiskGuard.h"
#include "files/FileSystem.h"
#include "files/FilesView.h"
#include "files/NightLog.h"

namespace files {

// The night directory, imageRoot/YYYYMMDD-18inch for the night the program started on
// (NightDirectory in the program state, shown in txtDirectory), and the start-up recovery of
// what interrupted saves left in every night directory under the image root (Recovery.h).
//
// A night directory that cannot be made is told at start-up, once, and never stops the
// start-up; every save then fails clearly until it can be made (Open).
class NightDirectory {
public:
    // Whether a missing image root may be made: only the default one under the user's home is;
    // any other may be a data disk that is not mounted.
    enum class ImageRoot { MustExist, MakeIfMissing };

    // `imageRoot` holds the night directories. Recovery writes its lines through `log`; the
    // directory's state is shown through `guard` as soon as it is known.
    NightDirectory(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
                   const core::Clock& clock, FileSystem& fileSystem, QString imageRoot,
                   ImageRoot rootPolicy, NightLog& log, DiskGuard& guard);

    // Sets the night directory to imageRoot/YYYYMMDD-18inch (today) and makes it, one level only,
    // if nothing of that name exists. A missing image root is told once (not made, unless the
    // policy allows); saves then fail clearly until it exists. Then every night directory under
    // the image root is cleared of what an interrupted save left (RecoverNightDirectory); the
    // report waits for ShowRecoveryReport, so that it does not hold up the start-up.
    void MakeNightDirectory();

    // The recovery report, in one box naming each night directory it touched; nothing when
    // there was nothing to recover. Shown once.
    void ShowRecoveryReport();

    // For a save: nothing when the night directory stands; when it could not be made at
    // start-up it is made now (the image root may have come back: a disk mounted since), or
    // the error says why not. Tells nothing.
    core::Outcome Open();

    // The night directory was made or found.
    bool ready() const { return m_ready; }

    // The date MakeNightDirectory ran on; null before it has.
    QDate startDate() const { return m_startDate; }

private:
    core::Outcome MakeOneLevel();
    void RecoverLeftovers();

    core::ProgramState& m_state;
    FilesView& m_view;
    core::MessageSink& m_messages;
    const core::Clock& m_clock;
    FileSystem& m_fileSystem;
    QString m_imageRoot;
    ImageRoot m_rootPolicy;
    NightLog& m_log;
    DiskGuard& m_guard;

    QDate m_startDate;
    bool m_ready = false;
    bool m_problemTold = false;
    QString m_recoveryReport;
};

}  // namespace files
