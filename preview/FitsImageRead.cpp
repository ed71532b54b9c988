// FitsImage::read: which reading a file gets. Apart from the rest of FitsImage because it knows
// this program's own frames (files/), which the reader program and the fuzz target do not need.

#include <QFileInfo>
#include <exception>

#include "files/FitsHeader.h"
#include "files/Recovery.h"
#include "preview/FitsImage.h"
#include "preview/ReaderProcess.h"
#include "preview/RegularFile.h"

namespace preview {

FitsImage::Result FitsImage::read(const QString& path,
                                  const std::function<void(bool fresh)>& whileWaiting) {
    const QString name = QFileInfo(path).fileName();
    try {
        auto opened = RegularFile::open(path);
        if (const auto* why = std::get_if<QString>(&opened)) {
            return FitsError{FitsFault::Unreadable,
                             QStringLiteral("Cannot open %1: %2").arg(path, *why)};
        }
        const RegularFile& file = std::get<RegularFile>(opened);
        // This program's own frames are read here; so is an empty file, which CFITSIO never
        // sees.
        if (file.size() == 0 ||
            (file.size() == files::kFitsFileBytes && files::IsCompleteFrame(file.samePath(path)))) {
            return readInProcess(path);
        }
        return ReaderProcess::read(path, ReaderProcess::program(), ReaderProcess::kWall,
                                   whileWaiting);
    } catch (const std::exception&) {
        return FitsError{FitsFault::Unreadable,
                         name + QStringLiteral(": unreadable: needs more memory than there is")};
    }
}

}  // namespace preview
