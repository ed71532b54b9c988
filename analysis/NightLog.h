#pragma once

#include <QSet>
#include <QString>

namespace analysis {

// What the night log says about the frames: which ones the camera delivered incompletely (an
// "INCOMPLETE IMAGE" line after the frame's save line, read by the code that writes it). The log
// is read as input from outside: regular files only, opened without blocking, at most the last
// few megabytes of each; a line that does not read exactly is passed over.
namespace nightlog {

// The file names so marked in the night logs (YYYYMMDDlog.txt) of `directory`; empty when
// there is none or none can be read.
QSet<QString> incompleteFrames(const QString& directory);

}  // namespace nightlog

}  // namespace analysis
