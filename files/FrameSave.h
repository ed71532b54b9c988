#pragma once

#include <QString>
#include <functional>

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Frame.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "files/DiskGuard.h"
#include "files/FileSystem.h"
#include "files/FilesView.h"
#include "files/ImageFile.h"
#include "files/NameSearch.h"
#include "files/NightDirectory.h"
#include "files/NightLog.h"

namespace files {

// The save of one frame: the next free name, the durable write (ImageFile.h), the frame's lines
// in the night log and what the operator sees of it (txtStatus, a box for a failure). It knows
// no bus: the frame comes from whoever read it (the camera's readout). One save runs at a time,
// from BeginSave to SaveFrame or AbandonSave.
//
// The night log matches the disk after any crash: a frame's save line is appended once the
// frame stands complete under its final name, before its hidden name is removed, and start-up
// recovery (Recovery.h) completes whatever a killed run left between those steps.
class FrameSave {
public:
    // The store's other parts a save goes through.
    struct Parts {
        NameSearch& names;
        NightDirectory& night;
        NightLog& log;
        DiskGuard& guard;
    };

    // `dataDir` is the program's own directory (for "star.img"); `observatoryUrl` goes into
    // every header. `fileSystem` is where images are written.
    FrameSave(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
              const core::Clock& clock, FileSystem& fileSystem, QString dataDir,
              QString observatoryUrl, Parts parts);

    // The start of a save, before the camera is read. Refuses (returns an error, shows nothing)
    // while another save is running. Without a night directory (its image root missing) the
    // save fails here, told to the operator: the camera is not read for a frame that has
    // nowhere to go. Otherwise the save is running until SaveFrame or AbandonSave.
    core::Outcome BeginSave();

    // Writes `frame` as the next free FITS file, with the save line in the night log; returns
    // when the file is on the disk or the save has failed. A failure is told to the operator,
    // logged, and returned (already shown); the status then reads "Status: Save failed" and no
    // partial file is left. A frame that stands complete under its name is saved, even when its
    // directory could not be flushed (told: it may not survive a power cut). A frame of which
    // fewer than the whole image's bytes were received is saved too, but its save line is
    // followed by an INCOMPLETE IMAGE line and the status reads "Status: Image incomplete".
    // Ends the save begun by BeginSave. `progress` (may be empty) is told after each part of the
    // file is written, with the file's length so far, for whoever shows the save's progress.
    core::Outcome SaveFrame(core::Frame frame,
                            const std::function<void(WriteStage, qint64)>& progress = {});

    // Ends a save begun by BeginSave when no frame came (the program closed before the read).
    void AbandonSave() { m_saveRunning = false; }

    bool saveRunning() const { return m_saveRunning; }

    // Full path of the last file a save put on the disk; empty until one has.
    QString lastSavedPath() const { return m_lastSavedPath; }

private:
    QString TakeNextFreeName(const QString& directory, const QString& objectName);
    void MakeStarImg();
    core::Outcome FailBeforeReading(const QString& reason);
    void ShowSaveProblem();

    core::ProgramState& m_state;
    FilesView& m_view;
    core::MessageSink& m_messages;
    const core::Clock& m_clock;
    FileSystem& m_fileSystem;
    QString m_dataDir;
    QString m_observatoryUrl;
    Parts m_parts;

    bool m_saveRunning = false;
    QString m_lastSavedPath;
};

}  // namespace files
