#include "indi/FrameFits.h"

#include "core/Chip.h"
#include "files/ImageFile.h"

namespace indi {

QString ImageTypeText(const QString& frameType) {
    return files::ImageTypeText(frameType);
}

FitsResult MakeFrameFits(const QByteArray& image, const FrameFacts& facts) {
    // Refused before ToFileOrder, which would pad a short image with blanks.
    if (image.size() < core::chip::kImageBytes) return files::MakeStandardFits(image, facts);
    // The same pixels, in the same order, as the observatory's own files hold.
    QByteArray ordered = image.first(core::chip::kImageBytes);
    files::ToFileOrder(ordered);
    return files::MakeStandardFits(ordered, facts);
}

bool IsCompleteFrameFits(const QString& path) {
    return files::IsCompleteStandardFits(path);
}

}  // namespace indi
