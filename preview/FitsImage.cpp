#include "preview/FitsImage.h"

#include <fitsio.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace preview {

namespace {

// A frame of this program is 221,184 pixels; refuse what would not fit in memory comfortably.
constexpr long long kMaxPixels = 64LL * 1024 * 1024;
constexpr int kMaxAxes = 9;
constexpr double kCameraLimit = 65535;

// CFITSIO's text for a status, with the first messages of its error stack (which name the
// card or the byte that failed). Reading the stack also empties it.
QString cfitsioText(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    QStringList parts{QString::fromLatin1(text).trimmed()};
    char message[FLEN_ERRMSG] = {};
    while (fits_read_errmsg(message)) {
        QString line = QString::fromLatin1(message).trimmed();
        if (line.endsWith(u':')) line.chop(1);
        // Card dumps of binary data and file names (already in the message) say nothing more.
        const bool plain = std::all_of(line.begin(), line.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7f;
        });
        if (plain && !line.isEmpty() && !line.contains(u'/') && parts.size() < 3 &&
            !parts.contains(line)) {
            parts << line;
        }
    }
    return QStringLiteral("CFITSIO: ") + parts.join(QStringLiteral("; "));
}

// FITS string value: between the quotes, '' for a quote, trailing blanks not significant. A
// closing quote cut off at the end of the card leaves the rest of the card.
QString unquoted(const char* value) {
    QByteArray out;
    for (const char* p = value + 1; *p; ++p) {
        if (*p == '\'') {
            if (p[1] != '\'') break;
            ++p;
        }
        out += *p;
    }
    while (out.endsWith(' ')) out.chop(1);
    return QString::fromLatin1(out);
}

double storedMaximum(int bitpix) {
    switch (bitpix) {
        case BYTE_IMG:
            return 255;
        case SHORT_IMG:
            return 32767;
        case LONG_IMG:
            return 2147483647.0;
        case LONGLONG_IMG:
            return 9.2e18;
        default:
            return std::numeric_limits<double>::infinity();
    }
}

struct Closer {
    fitsfile* file = nullptr;
    ~Closer() {
        int status = 0;
        if (file) fits_close_file(file, &status);
    }
};

}  // namespace

// The reading shared by files and memory, on an opened CFITSIO handle.
class FitsReader {
public:
    static FitsImage::Result load(fitsfile* f, const QString& diskPath);

private:
    static std::optional<FitsError> findImage(fitsfile* f, int& bitpix, int& naxis,
                                              long long* naxes);
    static void readKeys(fitsfile* f, FitsImage& image);
    static std::optional<FitsError> readPixels(fitsfile* f, FitsImage& image, long long count);
    static void fillUndefined(FitsImage& image);
    static std::optional<FitsError> checkLength(fitsfile* f, const QString& path,
                                                long long dataBytes);
    static void checkFill(fitsfile* f, const QString& path, long long dataBytes,
                          QStringList& notes);
};

std::optional<FitsError> FitsReader::findImage(fitsfile* f, int& bitpix, int& naxis,
                                               long long* naxes) {
    for (int hdu = 1;; ++hdu) {
        int status = 0;
        int type = 0;
        if (hdu > 1 && fits_movabs_hdu(f, hdu, &type, &status)) {
            // The end of the file, or bytes after the last HDU that are no header.
            const QString why = status == END_OF_FILE
                                    ? QString()
                                    : QStringLiteral(" (after it: %1)").arg(cfitsioText(status));
            fits_clear_errmsg();
            return FitsError{FitsFault::Unsupported,
                             QStringLiteral("holds no image of two or more axes to show") + why};
        }
        if (hdu == 1) fits_get_hdu_type(f, &type, &status);
        if (type != IMAGE_HDU) continue;
        std::fill(naxes, naxes + kMaxAxes, 0);
        if (fits_get_img_paramll(f, kMaxAxes, &bitpix, &naxis, naxes, &status)) {
            return FitsError{FitsFault::NotFits, cfitsioText(status)};
        }
        if (naxis >= 2 && naxes[0] > 0 && naxes[1] > 0) return std::nullopt;
    }
}

void FitsReader::readKeys(fitsfile* f, FitsImage& image) {
    int status = 0;
    int count = 0;
    fits_get_hdrspace(f, &count, nullptr, &status);
    for (int i = 1; i <= count && status == 0; ++i) {
        char name[FLEN_KEYWORD] = {};
        char value[FLEN_VALUE] = {};
        if (fits_read_keyn(f, i, name, value, nullptr, &status)) break;
        if (!name[0] || !value[0]) continue;
        image.m_keys.emplace_back(QByteArray(name), value[0] == '\''
                                                        ? unquoted(value)
                                                        : QString::fromLatin1(value).trimmed());
    }
    if (status) fits_clear_errmsg();
}

std::optional<FitsError> FitsReader::readPixels(fitsfile* f, FitsImage& image, long long count) {
    long long first[kMaxAxes];
    std::fill(first, first + kMaxAxes, 1);
    int status = 0;
    int anynull = 0;
    image.m_values.resize(std::size_t(count));
    // Signed 16-bit frames are read as stored (half the memory traffic, and the statistics
    // count them); a BLANK value needs CFITSIO's own null handling, so it takes the float path.
    if (image.m_bitpix == SHORT_IMG && !image.text("BLANK")) {
        image.m_stored.resize(std::size_t(count));
        fits_set_bscale(f, 1.0, 0.0, &status);
        if (fits_read_pixll(f, TSHORT, first, count, nullptr, image.m_stored.data(), &anynull,
                            &status) == 0) {
            const auto scale = float(image.m_scale);
            const auto zero = float(image.m_zero);
            for (std::size_t i = 0; i < image.m_stored.size(); ++i) {
                image.m_values[i] = scale * float(image.m_stored[i]) + zero;
            }
            return std::nullopt;
        }
        image.m_stored.clear();
        if (status == END_OF_FILE) return FitsError{FitsFault::Truncated, cfitsioText(status)};
        fits_clear_errmsg();
        status = 0;
        fits_set_bscale(f, image.m_scale, image.m_zero, &status);
    }
    float undefined = std::numeric_limits<float>::quiet_NaN();
    if (fits_read_pixll(f, TFLOAT, first, count, &undefined, image.m_values.data(), &anynull,
                        &status)) {
        const FitsFault fault =
            status == END_OF_FILE ? FitsFault::Truncated : FitsFault::Unreadable;
        return FitsError{fault,
                         QStringLiteral("the pixels cannot be read (%1)").arg(cfitsioText(status))};
    }
    fillUndefined(image);
    return std::nullopt;
}

void FitsReader::fillUndefined(FitsImage& image) {
    std::vector<float> defined;
    for (float v : image.m_values) {
        if (std::isfinite(v)) defined.push_back(v);
    }
    const std::size_t missing = image.m_values.size() - defined.size();
    if (missing == 0) return;
    float median = 0;
    if (!defined.empty()) {
        auto middle = defined.begin() + std::ptrdiff_t(defined.size() / 2);
        std::nth_element(defined.begin(), middle, defined.end());
        median = *middle;
    }
    for (float& v : image.m_values) {
        if (!std::isfinite(v)) v = median;
    }
    image.m_notes
        << QStringLiteral("%1 pixels have no value; they are shown at the median.").arg(missing);
}

// CFITSIO reports a short file only as a failed read; say what is missing.
std::optional<FitsError> FitsReader::checkLength(fitsfile* f, const QString& path,
                                                 long long dataBytes) {
    int status = 0;
    long long headStart = 0;
    long long dataStart = 0;
    long long dataEnd = 0;
    if (fits_is_compressed_image(f, &status) ||
        fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status)) {
        return std::nullopt;
    }
    const qint64 size = QFileInfo(path).size();
    if (size >= dataStart + dataBytes) return std::nullopt;
    return FitsError{FitsFault::Truncated,
                     QStringLiteral("truncated: the header promises %1 bytes of pixels, the file "
                                    "holds %2 of them")
                         .arg(dataBytes)
                         .arg(std::max<qint64>(0, size - dataStart))};
}

void FitsReader::checkFill(fitsfile* f, const QString& path, long long dataBytes,
                           QStringList& notes) {
    int status = 0;
    if (path.isEmpty() || fits_is_compressed_image(f, &status)) return;
    long long headStart = 0;
    long long dataStart = 0;
    long long dataEnd = 0;
    if (fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status)) return;
    const long long fillStart = dataStart + dataBytes;
    QFile file(path);
    if (dataEnd <= fillStart || !file.open(QIODevice::ReadOnly) || !file.seek(fillStart)) return;
    const QByteArray fill = file.read(dataEnd - fillStart);
    if (fill.count('\0') == fill.size()) return;
    notes << QStringLiteral(
                 "The %1 bytes after the pixels are %2, where FITS asks for zeros; "
                 "the picture is not affected.")
                 .arg(fill.size())
                 .arg(fill.count(' ') == fill.size() ? QStringLiteral("blanks")
                                                     : QStringLiteral("not zeros"));
}

FitsImage::Result FitsReader::load(fitsfile* f, const QString& diskPath) {
    int bitpix = 0;
    int naxis = 0;
    long long naxes[kMaxAxes];
    if (auto error = findImage(f, bitpix, naxis, naxes)) return *error;

    FitsImage image;
    long long planes = 1;
    for (int i = 2; i < std::min(naxis, kMaxAxes); ++i) planes *= std::max(1LL, naxes[i]);
    if (naxes[0] > kMaxPixels / naxes[1]) {
        return FitsError{FitsFault::Unsupported,
                         QStringLiteral("the image of %1 x %2 pixels is too large to preview")
                             .arg(naxes[0])
                             .arg(naxes[1])};
    }
    image.m_width = int(naxes[0]);
    image.m_height = int(naxes[1]);
    image.m_bitpix = bitpix;
    readKeys(f, image);
    image.m_scale = image.number("BSCALE").value_or(1.0);
    image.m_zero = image.number("BZERO").value_or(0.0);
    if (!std::isfinite(image.m_scale) || !std::isfinite(image.m_zero) || image.m_scale == 0) {
        return FitsError{FitsFault::Unsupported, QStringLiteral("BSCALE or BZERO is not usable")};
    }
    const double top =
        image.m_scale > 0 ? image.m_scale * storedMaximum(bitpix) + image.m_zero : kCameraLimit;
    image.m_limit = std::min(top, kCameraLimit);

    const long long count = naxes[0] * naxes[1];
    const long long dataBytes = count * planes * (std::abs(bitpix) / 8);
    if (auto error = checkLength(f, diskPath, dataBytes)) return *error;
    if (auto error = readPixels(f, image, count)) return *error;

    if (planes > 1) {
        image.m_notes << QStringLiteral("The image has %1 planes; the first is shown.").arg(planes);
    }
    if (const auto date = image.text("DATE-OBS")) {
        int status = 0;
        int year = 0;
        int month = 0;
        int day = 0;
        QByteArray dateText = date->toLatin1();
        if (fits_str2date(dateText.data(), &year, &month, &day, &status)) {
            image.m_notes << QStringLiteral(
                                 "DATE-OBS '%1' is not a FITS date (%2); it is shown "
                                 "as written.")
                                 .arg(*date, cfitsioText(status));
        }
    }
    checkFill(f, diskPath, dataBytes, image.m_notes);
    return image;
}

FitsImage::Result FitsImage::read(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            return FitsError{FitsFault::Unreadable,
                             QStringLiteral("Cannot open %1: %2").arg(path, probe.errorString())};
        }
        if (probe.size() == 0) {
            return FitsError{FitsFault::NotFits,
                             name + QStringLiteral(": not a FITS file (empty)")};
        }
    }
    Closer file;
    int status = 0;
    Result result = [&]() -> Result {
        if (fits_open_diskfile(&file.file, path.toLocal8Bit().constData(), READONLY, &status)) {
            file.file = nullptr;
            return FitsError{FitsFault::NotFits,
                             QStringLiteral("not a FITS file (%1)").arg(cfitsioText(status))};
        }
        return FitsReader::load(file.file, path);
    }();
    if (auto* e = std::get_if<FitsError>(&result))
        e->message = name + QStringLiteral(": ") + e->message;
    return result;
}

std::optional<QString> FitsImage::text(const char* keyword) const {
    for (const auto& [key, value] : m_keys) {
        if (key == keyword) return value;
    }
    return std::nullopt;
}

std::optional<double> FitsImage::number(const char* keyword) const {
    const std::optional<QString> t = text(keyword);
    if (!t) return std::nullopt;
    QString plain = t->trimmed();
    plain.replace(u'D', u'E').replace(u'd', u'e');
    bool ok = false;
    const double v = plain.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

}  // namespace preview
