#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <optional>

namespace preview {

// What the night log says about the frames: which ones the camera delivered incompletely.
// After such a frame's save line the log holds
//   YYYY-MM-DD HH:MM:SS INCOMPLETE IMAGE NAME: N of 442368 bytes received
// with NAME the frame's file name. The log is read as input from outside: regular files only,
// opened without blocking, at most the last few megabytes of each; a line that does not match
// exactly (a valid date and time, a plain file name, N below the full count) is passed over.
namespace nightlog {

// The frame's file name when `line` (without its line end) is an "INCOMPLETE IMAGE" line.
std::optional<QString> incompleteFrameOf(QByteArrayView line);

// The file names so marked in the night logs (YYYYMMDDlog.txt) of `directory`; empty when
// there is none or none can be read.
QSet<QString> incompleteFrames(const QString& directory);

}  // namespace nightlog

}  // namespace preview
