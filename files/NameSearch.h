#pragma once

#include <QString>
#include <functional>
#include <utility>

#include "core/ProgramState.h"
#include "files/FilesView.h"
#include "files/NameIndex.h"

namespace files {

// The next free image name: FileNumber and NextFileName in the program state, shown in
// txtFilename. The search runs pending events, so a telescope message (and a nested search)
// may run inside it.
class NameSearch {
public:
    // `handlePending` handles the events waiting and the work they post (core::
    // HandlePendingEvents in the program); the search calls it every round.
    NameSearch(core::ProgramState& state, FilesView& view, std::function<void()> handlePending)
        : m_state(state), m_view(view), m_handlePending(std::move(handlePending)) {}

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

    // NextFileName and txtFilename := `name`, for a save that had to take another name than
    // the one the search offered.
    void SetNextFileName(const QString& name);

private:
    core::ProgramState& m_state;
    FilesView& m_view;
    std::function<void()> m_handlePending;
    NameIndex m_names;
    int m_searchesStarted = 0;
};

}  // namespace files
