#pragma once

#include <QString>

#include "files/FileSystem.h"

namespace files {

// Where the next image would go, as the store knows it.
struct SavePlace {
    QString imageRoot;
    QString nightDirectory;
    bool nightMade = false;      // the night directory was made or found since start-up
    bool rootMayBeMade = false;  // a save may make a missing image root (the default one)
};

// The main window's line that keeps a lasting cause of refused saves in sight, looked up
// afresh on the disk each time: the image root missing, the night directory's name held by
// something else or the directory gone, a disk that refuses new files (read-only, no
// permission) or has no room for one more frame. Empty when nothing stands in the way of the
// next save. A failure that lasts for one save only (an error in the middle of a write) gives
// no line: its box says it all.
QString SaveProblemText(FileSystem& fileSystem, const SavePlace& place);

}  // namespace files
