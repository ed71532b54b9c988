/*
 * Turns free disk space and a task's progress into the room-left warning: FramesThatFit and
 * FramesToGo give the two counts that DiskSpaceText compares.
 */
#include "files/DiskSpace.h"

#include <algorithm>

#include "core/Text.h"

namespace files {

qint64 FramesThatFit(qint64 freeBytes) {
    // Free space below the margin gives a negative quotient, which is held at 0.
    return std::max<qint64>(0, (freeBytes - kLogMarginBytes) / kFrameDiskBytes);
}

qint64 FramesToGo(double numberOfFrames, qint64 autoCount, bool currentDone) {
    const qint64 total = std::max<qint64>(1, core::ClampedInt64(numberOfFrames));
    // With 10 frames at frame 3, 10 - 2 = 8 are still to go, or 7 once frame 3 is done.
    const qint64 done = std::max<qint64>(0, autoCount - 1) + (currentDone ? 1 : 0);
    return std::max<qint64>(0, total - done);
}

QString DiskSpaceText(qint64 framesThatFit, qint64 framesComing) {
    if (framesComing > framesThatFit && framesComing > 1)
        return QStringLiteral("Disk space: room for %1 of the %2 frames still to take")
            .arg(framesThatFit)
            .arg(framesComing);
    if (framesThatFit < kFewFrames)
        return QStringLiteral("Disk space: room for %1 more frames").arg(framesThatFit);
    return {};
}

}  // namespace files
