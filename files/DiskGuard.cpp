#include "files/DiskGuard.h"

#include <QFileInfo>

#include "core/Text.h"
#include "files/DiskSpace.h"
#include "files/SaveProblem.h"

namespace files {

std::optional<qint64> DiskGuard::FramesThatFit() {
    qint64 freeBytes = 0;
    const QString night = m_state.NightDirectory;
    const QString where = QFileInfo(night).isDir() ? night : m_imageRoot;
    if (m_fileSystem.FreeSpace(where, freeBytes)) return std::nullopt;
    return files::FramesThatFit(freeBytes);
}

void DiskGuard::UpdateDiskSpace(bool frameDone) {
    const std::optional<qint64> fit = FramesThatFit();
    if (!fit) return;
    qint64 coming = 1;
    if (m_state.AutoRunning && m_state.AutoSave)
        coming = FramesToGo(core::LeadingNumber(m_state.NumExpText), m_state.AutoCount, frameDone);
    m_view.setDiskSpace(DiskSpaceText(*fit, coming));
}

bool DiskGuard::ShowSaveProblem(bool nightMade) {
    const QString problem = SaveProblemText(m_fileSystem, {.imageRoot = m_imageRoot,
                                                           .nightDirectory = m_state.NightDirectory,
                                                           .nightMade = nightMade,
                                                           .rootMayBeMade = m_rootMayBeMade});
    if (problem == m_saveProblem) return false;
    m_saveProblem = problem;
    m_view.setSaveProblem(problem);
    return true;
}

void DiskGuard::WatchSaveProblem(bool nightMade) {
    // Only while a cause is shown: looking at the disk at every tick of the night would cost
    // more than the rest of the tick, and a cause that arises is shown with the first save it
    // refuses.
    if (m_saveProblem.isEmpty()) return;
    // The room left changes with the cause (a disk mounted, files removed).
    if (ShowSaveProblem(nightMade)) UpdateDiskSpace();
}

}  // namespace files
