#pragma once

#include <QString>
#include <QtGlobal>

#include "files/FitsHeader.h"

namespace files {

// What one more frame takes on the disk: its file in whole blocks of the file system (4 KiB on
// the file systems an image root lives on), and room for its line in the night log.
constexpr qint64 kDiskBlockBytes = 4096;
constexpr qint64 kLogLineBytes = 256;  // a save line: date, time, file name, exposure time
constexpr qint64 kFrameDiskBytes =
    (kFitsFileBytes + kDiskBlockBytes - 1) / kDiskBlockBytes * kDiskBlockBytes + kLogLineBytes;
// Kept free beside the frames: the night log's next block and the directory's growth.
constexpr qint64 kLogMarginBytes = 2 * kDiskBlockBytes;
// Below this many frames of room the main window shows the room left.
constexpr qint64 kFewFrames = 20;

// How many more frames fit in `freeBytes` (the space this program may write), the margin kept
// free; never negative.
qint64 FramesThatFit(qint64 freeBytes);

// How many frames a task still has to save: it takes `numberOfFrames` (as NumExp reads, at
// least one, a count out of range read as the most) and is at frame `autoCount` (1 for the
// first); `currentDone` once that frame's save is over, saved or not. Never negative.
qint64 FramesToGo(double numberOfFrames, qint64 autoCount, bool currentDone);

// The main window's disk-space label: empty while `framesThatFit` is at least kFewFrames and
// at least `framesComing`; otherwise "Disk space: room for N more frames", or with more frames
// to come than fit (more than one) "Disk space: room for N of the M frames still to take".
QString DiskSpaceText(qint64 framesThatFit, qint64 framesComing);

}  // namespace files
