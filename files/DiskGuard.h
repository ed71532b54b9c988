#pragma once

#include <QString>
#include <optional>

#include "core/ProgramState.h"
#include "files/FileSystem.h"
#include "files/FilesView.h"

namespace files {

// The two lines that warn of saves to come: the room left on the night directory's disk
// (lblDiskSpace, DiskSpace.h) and what stands in the way of the next save (lblSaveProblem,
// SaveProblem.h). It looks at the disk only when asked; it writes nothing.
class DiskGuard {
public:
    DiskGuard(const core::ProgramState& state, FilesView& view, FileSystem& fileSystem,
              QString imageRoot, bool rootMayBeMade)
        : m_state(state),
          m_view(view),
          m_fileSystem(fileSystem),
          m_imageRoot(std::move(imageRoot)),
          m_rootMayBeMade(rootMayBeMade) {}

    // How many more image files fit on the night directory's disk (the image root's while the
    // night directory is missing); empty when its free space cannot be read.
    std::optional<qint64> FramesThatFit();

    // lblDiskSpace := the room left against the frames still to come (the rest of a running
    // task that saves, less the current frame once `frameDone`; else one).
    void UpdateDiskSpace(bool frameDone = false);

    // lblSaveProblem := what stands in the way of the next save, given whether the night
    // directory was made; true when the line changed.
    bool ShowSaveProblem(bool nightMade);

    // For the program's tick: while a cause shows, looks again, so the line goes once the cause
    // has gone; the disk-space line follows a change. Looks at nothing while no cause shows.
    void WatchSaveProblem(bool nightMade);

private:
    const core::ProgramState& m_state;
    FilesView& m_view;
    FileSystem& m_fileSystem;
    QString m_imageRoot;
    bool m_rootMayBeMade;
    QString m_saveProblem;
};

}  // namespace files
