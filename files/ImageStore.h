#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "core/Clock.h"
#include "core/Error.h"
#include "core/Frame.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "files/DiskGuard.h"
#include "files/FileSystem.h"
#include "files/FilesView.h"
#include "files/FrameSave.h"
#include "files/ImageFile.h"
#include "files/NameSearch.h"
#include "files/NightDirectory.h"
#include "files/NightLog.h"

namespace files {

// The image files of the program's run in one place, acting on the program state and shown
// through the view: the night directory and its start-up recovery (NightDirectory), the night
// log (NightLog), the choice of the next free image name (NameSearch), the save of a frame
// (FrameSave) and the lines that warn of saves to come (DiskGuard). It owns those parts, wires
// them to each other and forwards to them; each part's header states its contract. One instance
// for the program's run.
//
// Failures are told to the operator, once, and never stop start-up: a night directory that
// cannot be made is told at start-up, and every later save then fails clearly; a night log that
// cannot be written is told the first time and never stops an image from being saved.
class ImageStore {
public:
    using ImageRoot = NightDirectory::ImageRoot;

    // `handlePending` handles the events waiting and the work they post (core::
    // HandlePendingEvents in the program); the file-name search calls it every round.
    // `imageRoot` holds the night directories; `dataDir` is the program's own directory (for
    // "star.img"); `observatoryUrl` goes into every header. `fileSystem` is where images are
    // written (tests hand in one that fails).
    ImageStore(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
               const core::Clock& clock, std::function<void()> handlePending, QString imageRoot,
               QString dataDir, QString observatoryUrl, FileSystem& fileSystem = SystemFileSystem(),
               ImageRoot rootPolicy = ImageRoot::MustExist);

    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // NightDirectory.h
    void MakeNightDirectory() { m_night.MakeNightDirectory(); }
    void ShowRecoveryReport() { m_night.ShowRecoveryReport(); }

    // Sets LogPath to the night directory/YYYYMMDDlog.txt (the start-up date) and appends the
    // "Program Start" line.
    void StartNightLog() { m_log.Start(m_night.startDate()); }

    // NameSearch.h
    void ShowCandidateFileName() { m_names.ShowCandidateFileName(); }
    void NextFreeFileName() { m_names.NextFreeFileName(); }

    // FrameSave.h
    core::Outcome BeginSave() { return m_save.BeginSave(); }
    core::Outcome SaveFrame(core::Frame frame,
                            const std::function<void(WriteStage, qint64)>& progress = {}) {
        return m_save.SaveFrame(std::move(frame), progress);
    }
    void AbandonSave() { m_save.AbandonSave(); }
    bool saveRunning() const { return m_save.saveRunning(); }
    QString lastSavedPath() const { return m_save.lastSavedPath(); }

    // DiskGuard.h, for the night directory as the store holds it. lblSaveProblem is looked up
    // on the disk at start-up and around every save, so it comes with the first save refused
    // at the latest; while it shows, each tick looks again, so it goes once its cause has gone.
    std::optional<qint64> FramesThatFit() { return m_guard.FramesThatFit(); }
    void UpdateDiskSpace(bool frameDone = false) { m_guard.UpdateDiskSpace(frameDone); }
    void WatchSaveProblem() { m_guard.WatchSaveProblem(m_night.ready()); }

private:
    // In the order they are made: each is handed the ones before it.
    NightLog m_log;
    DiskGuard m_guard;
    NightDirectory m_night;
    NameSearch m_names;
    FrameSave m_save;
};

}  // namespace files
