#include "preview/FitsImage.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace preview {

namespace {

// A frame of this program is 446,400 bytes; refuse anything absurdly large before reading it.
constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;
constexpr long long kMaxAxis = 1 << 20;

FitsError fault(FitsFault kind, const QString& message) {
    return FitsError{kind, message};
}

}  // namespace

FitsImage::Result FitsImage::read(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fault(FitsFault::Unreadable,
                     QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    }
    if (file.size() > kMaxFileBytes) {
        return fault(
            FitsFault::Unsupported,
            QStringLiteral("%1: file too large to preview (%2 bytes)").arg(name).arg(file.size()));
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) {
        return fault(FitsFault::Unreadable,
                     QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    }
    Result r = parse(bytes);
    if (auto* e = std::get_if<FitsError>(&r)) e->message = name + QStringLiteral(": ") + e->message;
    return r;
}

FitsImage::Result FitsImage::parse(const QByteArray& bytes) {
    if (!bytes.startsWith("SIMPLE  =")) {
        return fault(FitsFault::NotFits, QStringLiteral("not a FITS file (no SIMPLE = T card)"));
    }
    std::optional<FitsHeader> header = FitsHeader::parse(bytes);
    if (!header) {
        return fault(FitsFault::NotFits,
                     QStringLiteral("not a FITS file (the header has no END card or holds "
                                    "characters other than printable ASCII)"));
    }
    if (header->logical("SIMPLE") != true) {
        return fault(FitsFault::NotFits,
                     QStringLiteral("not a standard FITS file (SIMPLE is not T)"));
    }
    const auto bitpix = header->integer("BITPIX");
    if (!bitpix) {
        return fault(FitsFault::NotFits, QStringLiteral("not a FITS file (no BITPIX card)"));
    }
    if (*bitpix != 16) {
        return fault(FitsFault::Unsupported,
                     QStringLiteral("BITPIX = %1 is not supported; only 16-bit integer images "
                                    "(BITPIX = 16) can be shown")
                         .arg(*bitpix));
    }
    const auto naxis = header->integer("NAXIS");
    if (naxis != 2) {
        return fault(FitsFault::Unsupported,
                     QStringLiteral("NAXIS = %1 is not supported; only two-dimensional images "
                                    "(NAXIS = 2) can be shown")
                         .arg(naxis ? QString::number(*naxis) : QStringLiteral("missing")));
    }
    const auto w = header->integer("NAXIS1");
    const auto h = header->integer("NAXIS2");
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxAxis || *h > kMaxAxis) {
        return fault(FitsFault::Unsupported,
                     QStringLiteral("NAXIS1 and NAXIS2 must give an image size of at least one "
                                    "pixel (found %1 x %2)")
                         .arg(w ? QString::number(*w) : QStringLiteral("missing"),
                              h ? QString::number(*h) : QStringLiteral("missing")));
    }
    const double scale = header->real("BSCALE").value_or(1.0);
    const double zero = header->real("BZERO").value_or(0.0);
    if (!std::isfinite(scale) || !std::isfinite(zero)) {
        return fault(FitsFault::Unsupported, QStringLiteral("BSCALE or BZERO is not a number"));
    }

    const long long pixels = *w * *h;
    const long long need = header->sizeInBytes() + pixels * 2;
    if (bytes.size() < need) {
        return fault(FitsFault::Truncated,
                     QStringLiteral("truncated: header and %1 x %2 pixels need %3 bytes, the "
                                    "file holds %4")
                         .arg(*w)
                         .arg(*h)
                         .arg(need)
                         .arg(bytes.size()));
    }

    FitsImage image;
    image.m_width = int(*w);
    image.m_height = int(*h);
    image.m_values.resize(std::size_t(pixels));
    image.m_stored.resize(std::size_t(pixels));
    image.m_scale = scale;
    image.m_zero = zero;
    const auto* p =
        reinterpret_cast<const unsigned char*>(bytes.constData()) + header->sizeInBytes();
    const auto fscale = float(scale);
    const auto fzero = float(zero);
    for (std::size_t i = 0; i < image.m_values.size(); ++i) {
        const auto stored = std::int16_t(std::uint16_t(p[2 * i] << 8 | p[2 * i + 1]));
        image.m_stored[i] = stored;
        image.m_values[i] = fscale * float(stored) + fzero;
    }
    image.m_header = std::move(*header);
    return image;
}

}  // namespace preview
