#pragma once

#include <QString>
#include <QtGlobal>

namespace files {

// Room kept free for the night log's lines beside the images.
constexpr qint64 kLogMarginBytes = 1024 * 1024;
// Below this many frames of room the main window shows the room left.
constexpr qint64 kFewFrames = 20;

// How many whole image files fit in `freeBytes`, the log's margin kept free; never negative.
qint64 FramesThatFit(qint64 freeBytes);

// The main window's disk-space label: empty while `framesThatFit` is at least kFewFrames and
// at least `framesComing`; otherwise "Disk space: room for N more frames", or with more frames
// to come than fit (more than one) "Disk space: room for N of the M frames still to take".
QString DiskSpaceText(qint64 framesThatFit, qint64 framesComing);

}  // namespace files
