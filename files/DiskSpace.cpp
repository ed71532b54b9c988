#include "files/DiskSpace.h"

#include <algorithm>

#include "files/FitsHeader.h"

namespace files {

qint64 FramesThatFit(qint64 freeBytes) {
    return std::max<qint64>(0, (freeBytes - kLogMarginBytes) / kFitsFileBytes);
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
