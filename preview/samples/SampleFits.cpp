#include "preview/samples/SampleFits.h"

#include <fitsio.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <random>

#include "files/FileSystem.h"
#include "files/ImageFile.h"

namespace preview::samples {

std::vector<double> starValues(int width, int height, double sky, double noise,
                               const std::vector<Star>& stars, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::vector<double> out(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) out[std::size_t(y) * width + x] = sky + gauss(random);
    }
    for (const Star& s : stars) {
        // Beyond seven sigmas a star adds less than a millionth of its peak.
        const int reach = int(std::ceil(7 * s.sigma));
        for (int y = std::max(0, int(s.y) - reach); y <= std::min(height - 1, int(s.y) + reach);
             ++y) {
            for (int x = std::max(0, int(s.x) - reach); x <= std::min(width - 1, int(s.x) + reach);
                 ++x) {
                const double r2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                out[std::size_t(y) * width + x] += s.peak * std::exp(-r2 / (2 * s.sigma * s.sigma));
            }
        }
    }
    return out;
}

std::vector<std::int16_t> starField(int width, int height, double sky, double noise,
                                    const std::vector<Star>& stars, unsigned seed) {
    const std::vector<double> values = starValues(width, height, sky, noise, stars, seed);
    std::vector<std::int16_t> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(), [](double v) {
        return std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    });
    return out;
}

files::FitsHeaderValues frameHeader() {
    files::FitsHeaderValues v;
    v.object = QStringLiteral("M 42 Orion");
    v.saveDate = QDate(2026, 12, 12);
    v.exposureDate = v.saveDate;
    v.exposureStart = QTime(21, 30, 5);
    v.exposureText = QStringLiteral("0.2");
    v.observatoryUrl = QStringLiteral("http://observatory.example/");
    v.chipTemperature = QStringLiteral("-45.3");
    v.targetRa = QStringLiteral("05:35:17");
    v.targetDec = QStringLiteral("-05:23:28");
    return v;
}

core::Outcome saveFrame(const QString& directory, const QString& name,
                        const std::vector<std::int16_t>& pixels,
                        const files::FitsHeaderValues& header) {
    if (pixels.size() != std::size_t(kWidth) * kHeight) {
        return core::Error{QStringLiteral("a saved frame is 384 x 576 pixels")};
    }
    // The writer turns the camera's buffer end for end; hand it the file's big-endian bytes
    // turned the same way.
    QByteArray buffer;
    buffer.reserve(files::kImageBytes);
    for (std::int16_t p : pixels) {
        const auto u = std::uint16_t(p);
        buffer.append(char(u >> 8));
        buffer.append(char(u & 0xff));
    }
    std::reverse(buffer.begin(), buffer.end());
    const files::ImageFileResult r = files::WriteImageFile(
        files::SystemFileSystem(), directory, name, files::FitsHeader(header), buffer, {}, {});
    if (r.error) {
        return core::Error{QStringLiteral("Cannot save %1: %2")
                               .arg(r.path, QString::fromStdString(r.error.message()))};
    }
    return std::nullopt;
}

core::Outcome writeImage(const QString& path, const SampleImage& image) {
    fitsfile* f = nullptr;
    int status = 0;
    const QByteArray name = "!" + path.toLocal8Bit();
    long naxes[3] = {image.width, image.height, image.planes};
    fits_create_file(&f, name.constData(), &status);
    if (image.compression) {
        fits_set_compression_type(f, image.compression, &status);
        if (image.bitpix < 0) fits_set_quantize_level(f, 0, &status);
    }
    // Unsigned 16-bit is its own image type in CFITSIO, which writes BZERO itself.
    const bool unsigned16 = image.bitpix == SHORT_IMG && image.bscale == 1 && image.bzero == 32768;
    fits_create_img(f, unsigned16 ? USHORT_IMG : image.bitpix, image.planes > 1 ? 3 : 2, naxes,
                    &status);
    if (!unsigned16 && (image.bscale != 1 || image.bzero != 0)) {
        double scale = image.bscale;
        double zero = image.bzero;
        fits_write_key(f, TDOUBLE, "BSCALE", &scale, nullptr, &status);
        fits_write_key(f, TDOUBLE, "BZERO", &zero, nullptr, &status);
        fits_set_bscale(f, scale, zero, &status);
    }
    for (const auto& [key, text] : image.strings) {
        QByteArray value = text.toLatin1();
        fits_write_key(f, TSTRING, key.constData(), value.data(), nullptr, &status);
    }
    std::vector<double> values = image.values;
    if (unsigned16) {
        // CFITSIO compresses unsigned tiles only from unsigned input.
        std::vector<unsigned short> counts(values.size());
        std::transform(values.begin(), values.end(), counts.begin(),
                       [](double v) { return static_cast<unsigned short>(std::lround(v)); });
        fits_write_img(f, TUSHORT, 1, LONGLONG(counts.size()), counts.data(), &status);
    } else {
        fits_write_img(f, TDOUBLE, 1, LONGLONG(values.size()), values.data(), &status);
    }
    int closing = 0;
    if (f) fits_close_file(f, &closing);
    if (status || closing) {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status ? status : closing, text);
        return core::Error{QStringLiteral("Cannot write %1: %2").arg(path, QLatin1String(text))};
    }
    return std::nullopt;
}

core::Outcome writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        return core::Error{QStringLiteral("Cannot write %1: %2").arg(path, f.errorString())};
    }
    return std::nullopt;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace preview::samples
