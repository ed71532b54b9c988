#include "files/NameSearch.h"

#include "files/FileNaming.h"

namespace files {

void NameSearch::SetNextFileName(const QString& name) {
    m_state.NextFileName = name;
    m_view.setFilename(name);
}

void NameSearch::ShowCandidateFileName() {
    SetNextFileName(ImageFileName(m_state.ObjectName, m_state.FileNumber));
}

void NameSearch::NextFreeFileName() {
    m_state.FileNumber = 1;
    int searchesSeen = ++m_searchesStarted;
    QString target = m_state.ObjectName;
    QString confirmed;
    for (;;) {
        // A telescope message read from the socket just now is handled here, and this round
        // must name its target.
        m_handlePending();
        // The events may have changed the target (and run a nested search, which changed
        // FileNumber): numbering continued from another target would skip free names.
        if (m_searchesStarted != searchesSeen || m_state.ObjectName != target) {
            searchesSeen = m_searchesStarted;
            target = m_state.ObjectName;
            m_state.FileNumber = 1;
            confirmed.clear();
        }
        const QString directory = m_state.NightDirectory;
        const QString prefix = ImageFilePrefix(target);
        const int indexed = m_names.FirstFree(directory, prefix);
        // The index answers at once; the look at the disk confirms it (a stale index costs a
        // round, never a taken name).
        QString name = FirstFreeName(directory, prefix, indexed, NameHolder::ImageFile);
        if (name.isEmpty()) name = ImageFileName(target, indexed);  // told when the save fails
        QString parsedPrefix;
        int number = indexed;
        ParseImageFileName(name, parsedPrefix, number);
        for (int taken = indexed; taken < number; ++taken)
            m_names.MarkTaken(ImageFileName(target, taken));  // the index was behind the disk
        m_state.FileNumber = number;
        SetNextFileName(name);
        // A second round with the same answer: no event moved the target meanwhile.
        if (name == confirmed) return;
        confirmed = name;
    }
}

}  // namespace files
