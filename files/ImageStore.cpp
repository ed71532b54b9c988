/*
 * The store's five parts are built here, in the order the header declares them, each one wired to
 * the parts built before it.
 */
#include "files/ImageStore.h"

#include <QDir>
#include <utility>

namespace files {

// Members are constructed in declaration order, so m_save may hold references to m_names, m_night,
// m_log and m_guard only because those are declared above it. Both directories pass through
// QDir::cleanPath, which turns "/data/images/" into "/data/images", so later joins with "/" give
// no doubled separator. The MakeIfMissing policy reaches the guard as a plain bool.
ImageStore::ImageStore(core::ProgramState& state, FilesView& view, core::MessageSink& messages,
                       const core::Clock& clock, std::function<void()> handlePending,
                       QString imageRoot, QString dataDir, QString observatoryUrl,
                       FileSystem& fileSystem, ImageRoot rootPolicy)
    : m_log(state, messages, clock),
      m_guard(state, view, fileSystem, QDir::cleanPath(imageRoot),
              rootPolicy == ImageRoot::MakeIfMissing),
      m_night(state, view, messages, clock, fileSystem, QDir::cleanPath(imageRoot), rootPolicy,
              m_log, m_guard),
      m_names(state, view, std::move(handlePending)),
      m_save(state, view, messages, clock, fileSystem, QDir::cleanPath(dataDir),
             std::move(observatoryUrl),
             {.names = m_names, .night = m_night, .log = m_log, .guard = m_guard}) {}

}  // namespace files
