#pragma once

#include <QDate>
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
#include "files/NameIndex.h"

namespace files {

// The night directory, the choice of the next free image name, the saving of a frame and the
// night log, acting on the program state and shown through the view. It knows no bus: the frame
// comes from whoever read it (the camera's readout). One instance for the program's run.
//
// Failures are told to the operator here, once, and never stop start-up: a night directory that
// cannot be made is told at start-up, and every later save then fails clearly; a night log that
// cannot be written is told the first time and never stops an image from being saved.
//
// The night log matches the disk after any crash: a frame's save line is appended once the
// frame stands complete under its final name, before its hidden name is removed, and start-up
// recovery (Recovery.h) completes whatever a killed run left between those steps.
class ImageStore {
public:
    // Whether a missing image root may be made: only the default one under the user's home is;
    // any other may be a data disk that is not mounted.
    enum class ImageRoot { MustExist, MakeIfMissing };

    // `handlePending` handles the events waiting and the work they post (core::
    // HandlePendingEvents in the program); the file-name search calls it every round.
    // `imageRoot` holds the night directories; `dataDir` is the program's own directory (for
    // "star.img"); `observatoryUrl` goes into every header. `fileSystem` is where images are
    // written (tests hand in one that fails).
    ImageStore(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
               const core::Clock& clock, std::function<void()> handlePending, QString imageRoot,
               QString dataDir, QString observatoryUrl, FileSystem& fileSystem = SystemFileSystem(),
               ImageRoot rootPolicy = ImageRoot::MustExist);

    // Sets the night directory to imageRoot/YYYYMMDD-18inch (today) and makes it, one level only,
    // if nothing of that name exists. A missing image root is told once (not made, unless the
    // policy allows); saves then fail clearly until it exists. Then every night directory under
    // the image root is cleared of what an interrupted save left (RecoverNightDirectory); the
    // report waits for ShowRecoveryReport, so that it does not hold up the start-up.
    void MakeNightDirectory();

    // The recovery report, in one box naming each night directory it touched; nothing when
    // there was nothing to recover. Shown once.
    void ShowRecoveryReport();

    // Sets LogPath to the night directory/YYYYMMDDlog.txt (the start-up date) and appends the
    // "Program Start" line.
    void StartNightLog();

    // The next file name := the name for ObjectName and FileNumber, without looking at the disk.
    void ShowCandidateFileName();

    // FileNumber and the next file name := the first number from 1 up whose name nothing holds
    // for the current ObjectName. Handles pending events at the start of every round, and the
    // work they post (a telescope message that has just arrived), so a telescope message may
    // change the target meanwhile (and run a nested search): the search then starts again from 1
    // for the new target. A round answers from the directory's name index and confirms with one
    // look at the disk; the search ends after a round in which nothing changed, so its cost
    // does not grow with the number of files.
    void NextFreeFileName();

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

    // The disk guard's (DiskGuard.h), for the night directory as the store holds it.
    std::optional<qint64> FramesThatFit();
    void UpdateDiskSpace(bool frameDone = false);
    // For the program's tick. lblSaveProblem is looked up on the disk at start-up and around
    // every save, so it comes with the first save refused at the latest; while it shows, each
    // tick looks again, so it goes once its cause has gone.
    void WatchSaveProblem();

    bool saveRunning() const { return m_saveRunning; }

    // Full path of the last file a save put on the disk; empty until one has.
    QString lastSavedPath() const { return m_lastSavedPath; }

private:
    void TellOnce(bool& told, const QString& text);
    void LogSave(const QString& line);
    QString TakeNextFreeName(const QString& directory, const QString& objectName);
    void SetNightDirectory(const QString& path);
    void SetNextFileName(const QString& name);
    void MakeStarImg();
    core::Outcome OpenNightDirectory();
    void RecoverLeftovers();
    core::Outcome FailBeforeReading(const QString& reason);
    bool ShowSaveProblem();  // whether the line changed

    core::ProgramState& m_state;
    FilesView& m_view;
    core::MessageSink& m_messages;
    const core::Clock& m_clock;
    std::function<void()> m_handlePending;
    QString m_imageRoot;
    QString m_dataDir;
    QString m_observatoryUrl;
    FileSystem& m_fileSystem;
    ImageRoot m_rootPolicy;
    NameIndex m_names;
    DiskGuard m_guard;

    QDate m_startDate;
    bool m_nightReady = false;
    int m_searchesStarted = 0;
    bool m_saveRunning = false;
    QString m_lastSavedPath;
    bool m_directoryProblemTold = false;
    bool m_logProblemTold = false;
    QString m_recoveryReport;
};

}  // namespace files
