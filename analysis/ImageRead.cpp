// Which reading a file gets. Here rather than in fitsread/ because it knows this program's own
// frames (files/), which the reader program and the fuzz target must not depend on.

#include "analysis/ImageRead.h"

#include <QFileInfo>
#include <exception>

#include "files/FitsHeader.h"
#include "files/Recovery.h"
#include "fitsread/FitsImage.h"
#include "fitsread/ReaderProcess.h"
#include "fitsread/RegularFile.h"

namespace analysis {

using fitsread::FitsError;
using fitsread::FitsFault;
using fitsread::FitsImage;
using fitsread::ReaderProcess;
using fitsread::RegularFile;

FitsImage::Result readImage(const QString& path,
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
            return FitsImage::readInProcess(path);
        }
        return ReaderProcess::read(path, ReaderProcess::program(), ReaderProcess::kWall,
                                   whileWaiting);
    } catch (const std::exception&) {
        return FitsError{FitsFault::Unreadable,
                         name + QStringLiteral(": unreadable: needs more memory than there is")};
    }
}

}  // namespace analysis
