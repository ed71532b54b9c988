/*
 * Reads the first image of a FITS file that can be shown, through CFITSIO, into a FitsImage.
 * readInProcess opens the regular file, hands the CFITSIO handle to FitsReader::load, and puts the
 * file name in front of any error. load finds the first image HDU with two or more axes and bounds
 * its pixel count and data length against the real file size. It then reads the header cards,
 * works out BSCALE, BZERO and the value limit, and reads the pixels. The keys must be read before
 * the pixels, because readPixels chooses its path from BLANK and the scaling. Harmless oddities
 * become notes; everything else becomes a FitsError whose kind tells the cases apart.
 */
#include "fitsread/FitsImage.h"

#include <fitsio.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "core/Median.h"
#include "fitsread/RegularFile.h"

namespace fitsread {

namespace {

// Number of axes asked of CFITSIO; axes past the ninth are neither read nor counted into the
// planes.
constexpr int kMaxAxes = 9;
// Cap for limit(): the highest value the 16-bit camera gives.
constexpr double kCameraLimit = 65535;
// FITS block length in bytes; headers and data are padded to whole blocks of it.
constexpr long long kBlock = 2880;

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
        // Keeps at most two stack lines after the status text, since parts starts with one; empty
        // lines, lines with a slash and repeats are dropped.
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
    // Starts past the opening quote; a doubled quote adds one quote and skips its pair, and a
    // single quote ends the string. Example: 'O''Hara  ' gives O'Hara.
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

// Largest stored number of each integer BITPIX; a floating-point BITPIX gives infinity, so its
// limit falls back to the camera's cap.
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

// A number as FITS writes it (D or E exponent), NaN and infinity included.
std::optional<double> parsed(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString plain = text->trimmed();
    // Fortran-style exponents: '1.5D3' becomes 1.5E3, which reads as 1500.
    plain.replace(u'D', u'E').replace(u'd', u'e');
    bool ok = false;
    const double v = plain.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// a x b for lengths read from a header; std::nullopt when it does not fit in 64 bits.
std::optional<long long> product(long long a, long long b) {
    long long p = 0;
    // A negative length also gives nullopt; the builtin reports an overflow instead of wrapping.
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &p)) return std::nullopt;
    return p;
}

// Closes the CFITSIO handle when readInProcess returns by any path; a null handle is left alone.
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
    static FitsImage::Result load(fitsfile* f, const RegularFile& file);

private:
    static std::optional<FitsError> findImage(fitsfile* f, int& bitpix, int& naxis,
                                              long long* naxes);
    static void readKeys(fitsfile* f, FitsImage& image);
    static std::optional<FitsError> readPixels(fitsfile* f, FitsImage& image, long long count);
    static void fillUndefined(FitsImage& image);
    static std::optional<FitsError> checkLength(fitsfile* f, qint64 size, long long dataBytes);
    static void checkFill(fitsfile* f, const RegularFile& file, long long dataBytes,
                          QStringList& notes);
};

std::optional<FitsError> FitsReader::findImage(fitsfile* f, int& bitpix, int& naxis,
                                               long long* naxes) {
    // HDU 1 is already current after opening, so only later HDUs are moved to; non-image HDUs and
    // images without two positive axes are passed over.
    for (int hdu = 1;; ++hdu) {
        int status = 0;
        int type = 0;
        if (hdu > 1 && fits_movabs_hdu(f, hdu, &type, &status)) {
            // The end of the file, or bytes after the last HDU that are no header.
            const QString why = status == END_OF_FILE
                                    ? QString()
                                    : QStringLiteral(" (after it: %1)").arg(cfitsioText(status));
            // Empties what is left on the stack, which the end-of-file case never reads, so it
            // cannot join a later message.
            fits_clear_errmsg();
            return FitsError{FitsFault::Unsupported,
                             QStringLiteral("holds no image of two or more axes to show") + why};
        }
        if (hdu == 1) fits_get_hdu_type(f, &type, &status);
        if (type != IMAGE_HDU) continue;
        // Zeroing first leaves the axes past NAXIS at 0, which load counts as 1 when it multiplies
        // the planes.
        std::fill(naxes, naxes + kMaxAxes, 0);
        if (fits_get_img_paramll(f, kMaxAxes, &bitpix, &naxis, naxes, &status)) {
            return FitsError{FitsFault::NotFits, cfitsioText(status)};
        }
        // Example: NAXIS 2 with 384 x 576 stops here; NAXIS 1, or an axis of length 0, moves on to
        // the next HDU.
        if (naxis >= 2 && naxes[0] > 0 && naxes[1] > 0) return std::nullopt;
    }
}

void FitsReader::readKeys(fitsfile* f, FitsImage& image) {
    int status = 0;
    int count = 0;
    // Gets the number of keywords in the current HDU's header; the cards are then read by
    // position, 1 to count.
    fits_get_hdrspace(f, &count, nullptr, &status);
    for (int i = 1; i <= count && status == 0; ++i) {
        char name[FLEN_KEYWORD] = {};
        char value[FLEN_VALUE] = {};
        if (fits_read_keyn(f, i, name, value, nullptr, &status)) break;
        // Cards with no name or no value are not kept.
        if (!name[0] || !value[0]) continue;
        // Duplicate keywords are all kept in file order; text() returns the first one.
        image.m_keys.emplace_back(QByteArray(name), value[0] == '\''
                                                        ? unquoted(value)
                                                        : QString::fromLatin1(value).trimmed());
    }
    // A failed card read ends the loop with the cards read so far; its messages are dropped so
    // they do not join a later error.
    if (status) fits_clear_errmsg();
}

std::optional<FitsError> FitsReader::readPixels(fitsfile* f, FitsImage& image, long long count) {
    long long first[kMaxAxes];
    std::fill(first, first + kMaxAxes, 1);
    int status = 0;
    int anynull = 0;
    // count is at most kMaxPixels, as load checks before this call.
    image.m_values.resize(std::size_t(count));
    // Signed 16-bit frames are read as stored (half the memory traffic, and the statistics
    // count them); a BLANK value needs CFITSIO's own null handling, so it takes the float path.
    if (image.m_bitpix == SHORT_IMG && !image.text("BLANK")) {
        image.m_stored.resize(std::size_t(count));
        // Scaling is turned off so TSHORT returns the stored numbers; the loop below applies
        // BSCALE and BZERO in single precision.
        fits_set_bscale(f, 1.0, 0.0, &status);
        if (fits_read_pixll(f, TSHORT, first, count, nullptr, image.m_stored.data(), &anynull,
                            &status) == 0) {
            const auto scale = float(image.m_scale);
            const auto zero = float(image.m_zero);
            for (std::size_t i = 0; i < image.m_stored.size(); ++i) {
                image.m_values[i] = scale * float(image.m_stored[i]) + zero;
            }
            // A scale beyond single precision makes infinities; they count as undefined.
            fillUndefined(image);
            return std::nullopt;
        }
        // After a failed short read no stored numbers are kept. A short file ends here, and any
        // other failure is retried through the float path with CFITSIO's scaling restored.
        image.m_stored.clear();
        if (status == END_OF_FILE) return FitsError{FitsFault::Truncated, cfitsioText(status)};
        fits_clear_errmsg();
        status = 0;
        fits_set_bscale(f, image.m_scale, image.m_zero, &status);
    }
    // Undefined pixels (BLANK, or NaN in a float file) come back as this NaN, which fillUndefined
    // then replaces.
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

// Replaces every non-finite value with the median of the finite ones and notes how many were
// replaced; a frame with none missing is left as it is.
void FitsReader::fillUndefined(FitsImage& image) {
    std::vector<float> defined;
    for (float v : image.m_values) {
        if (std::isfinite(v)) defined.push_back(v);
    }
    // Example: 10 pixels with 2 NaN give missing = 2, and both are set to the median of the other
    // 8.
    const std::size_t missing = image.m_values.size() - defined.size();
    if (missing == 0) return;
    const float median = float(core::medianOf(defined));
    for (float& v : image.m_values) {
        if (!std::isfinite(v)) v = median;
    }
    image.m_notes
        << QStringLiteral("%1 pixels have no value; they are shown at the median.").arg(missing);
}

// CFITSIO reports a short file only as a failed read, and trusts the lengths a header declares
// (PCOUNT, GCOUNT, the axes) when it moves or reads: check them against the file first.
std::optional<FitsError> FitsReader::checkLength(fitsfile* f, qint64 size, long long dataBytes) {
    int status = 0;
    long long headStart = 0;
    long long dataStart = 0;
    long long dataEnd = 0;
    // Gets the byte offsets of the current HDU: where its header starts, where its data starts,
    // and where its data ends once padded to whole blocks.
    if (fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status)) {
        fits_clear_errmsg();
        return FitsError{FitsFault::Unreadable,
                         QStringLiteral("the header's lengths are unusable")};
    }
    status = 0;
    // A tile-compressed image keeps its pixels in a table, so its uncompressed length is not
    // compared with the file. Example: 384 x 576 16-bit pixels after a 2880-byte header need at
    // least 2880 + 442368 = 445248 bytes.
    if (!fits_is_compressed_image(f, &status) && size < dataStart + dataBytes) {
        return FitsError{FitsFault::Truncated,
                         QStringLiteral("truncated: the header promises %1 bytes of pixels, the "
                                        "file holds %2 of them")
                             .arg(dataBytes)
                             .arg(std::max<qint64>(0, size - dataStart))};
    }
    // The last block's fill may be missing from a foreign file; anything more is not there.
    if (dataEnd - size >= kBlock) {
        return FitsError{FitsFault::Truncated,
                         QStringLiteral("truncated: the header declares %1 bytes of data, the "
                                        "file holds %2 of them")
                             .arg(dataEnd - dataStart)
                             .arg(std::max<qint64>(0, size - dataStart))};
    }
    return std::nullopt;
}

void FitsReader::checkFill(fitsfile* f, const RegularFile& file, long long dataBytes,
                           QStringList& notes) {
    int status = 0;
    if (fits_is_compressed_image(f, &status)) return;
    long long headStart = 0;
    long long dataStart = 0;
    long long dataEnd = 0;
    if (fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status)) return;
    // The fill starts right after the bytes the image's pixels use.
    const long long fillStart = dataStart + dataBytes;
    // The fill is less than a block; what an HDU declares beyond that is not fill.
    const long long fillEnd = std::min({dataEnd, fillStart + kBlock, file.size()});
    if (fillEnd <= fillStart) return;
    QByteArray fill(qsizetype(fillEnd - fillStart), '\0');
    // pread reads at the given offset without moving CFITSIO's file position; a short read gives
    // no note.
    if (::pread(file.descriptor(), fill.data(), std::size_t(fill.size()), off_t(fillStart)) !=
        fill.size()) {
        return;
    }
    // All zeros is what FITS asks for; fill made wholly of blanks is named apart from other bytes.
    if (fill.count('\0') == fill.size()) return;
    notes << QStringLiteral(
                 "The %1 bytes after the pixels are %2, where FITS asks for zeros; "
                 "the picture is not affected.")
                 .arg(fill.size())
                 .arg(fill.count(' ') == fill.size() ? QStringLiteral("blanks")
                                                     : QStringLiteral("not zeros"));
}

FitsImage::Result FitsReader::load(fitsfile* f, const RegularFile& file) {
    int bitpix = 0;
    int naxis = 0;
    long long naxes[kMaxAxes];
    // After findImage, naxes[1] is positive, so the division below is defined.
    if (auto error = findImage(f, bitpix, naxis, naxes)) return *error;

    FitsImage image;
    std::optional<long long> planes = 1;
    // Multiplies axes 3 to 9, counting a 0 as 1; an overflow empties planes and ends the loop.
    // Example: 384 x 576 x 3 gives 3 planes.
    for (int i = 2; i < std::min(naxis, kMaxAxes) && planes; ++i)
        planes = product(*planes, std::max(1LL, naxes[i]));
    // Dividing keeps the check itself from overflowing. Example: 5000 x 4000 exceeds 16777216 /
    // 4000 = 4194 and is refused, while 384 x 576 is well under 29127.
    if (naxes[0] > FitsImage::kMaxPixels / naxes[1]) {
        return FitsError{FitsFault::Unsupported,
                         QStringLiteral("the image of %1 x %2 pixels is too large to preview")
                             .arg(naxes[0])
                             .arg(naxes[1])};
    }
    const long long count = naxes[0] * naxes[1];
    // Bytes of all planes together: 384 x 576 at BITPIX 16 gives 221184 x 2 = 442368 bytes; BITPIX
    // -32 counts 4 bytes for each pixel.
    const std::optional<long long> dataBytes =
        planes ? product(*planes, count * (std::abs(bitpix) / 8)) : std::nullopt;
    if (!dataBytes) {
        return FitsError{FitsFault::Unsupported,
                         QStringLiteral("the axes declare more pixels than any file can hold")};
    }
    // Lengths are checked against the file before any pixel vector is allocated.
    if (auto error = checkLength(f, file.size(), *dataBytes)) return *error;

    image.m_width = int(naxes[0]);
    image.m_height = int(naxes[1]);
    image.m_bitpix = bitpix;
    // The keys come first because BSCALE, BZERO and BLANK are looked up in them, both for the
    // scaling and for readPixels' choice of path.
    readKeys(f, image);
    image.m_scale = parsed(image.text("BSCALE")).value_or(1.0);
    image.m_zero = parsed(image.text("BZERO")).value_or(0.0);
    if (!std::isfinite(image.m_scale) || !std::isfinite(image.m_zero) || image.m_scale == 0) {
        return FitsError{FitsFault::Unsupported, QStringLiteral("BSCALE or BZERO is not usable")};
    }
    // Example: BITPIX 16 with BZERO 32768 gives 32767 + 32768 = 65535, and BITPIX 8 gives 255. A
    // negative scale or a floating-point BITPIX ends at the 65535 cap.
    const double top =
        image.m_scale > 0 ? image.m_scale * storedMaximum(bitpix) + image.m_zero : kCameraLimit;
    image.m_limit = std::isnan(top) ? kCameraLimit : std::min(top, kCameraLimit);

    if (auto error = readPixels(f, image, count)) return *error;

    // planes holds a value here, because an overflow already returned above.
    if (*planes > 1) {
        image.m_notes
            << QStringLiteral("The image has %1 planes; the first is shown.").arg(*planes);
    }
    if (const auto date = image.text("DATE-OBS")) {
        int status = 0;
        int year = 0;
        int month = 0;
        int day = 0;
        QByteArray dateText = date->toLatin1();
        // A DATE-OBS that fits_str2date does not accept becomes a note, and the image is still
        // returned.
        if (fits_str2date(dateText.data(), &year, &month, &day, &status)) {
            image.m_notes << QStringLiteral(
                                 "DATE-OBS '%1' is not a FITS date (%2); it is shown "
                                 "as written.")
                                 .arg(*date, cfitsioText(status));
        }
    }
    // Runs last, because it can only add a note when the fill is not zeros.
    checkFill(f, file, *dataBytes, image.m_notes);
    return image;
}

FitsImage::Result FitsImage::readInProcess(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    auto opened = RegularFile::open(path);
    if (const auto* why = std::get_if<QString>(&opened)) {
        return FitsError{FitsFault::Unreadable,
                         QStringLiteral("Cannot open %1: %2").arg(path, *why)};
    }
    const RegularFile& disk = std::get<RegularFile>(opened);
    // An empty file is reported before CFITSIO sees it.
    if (disk.size() == 0) {
        return FitsError{FitsFault::NotFits, name + QStringLiteral(": not a FITS file (empty)")};
    }
    Closer file;
    int status = 0;
    // Exceptions, such as an allocation failing for a large image, become Unreadable errors
    // instead of leaving the function.
    Result result = [&]() -> Result {
        try {
            const QByteArray same = disk.samePath(path).toLocal8Bit();
            if (fits_open_diskfile(&file.file, same.constData(), READONLY, &status)) {
                // Cleared so that Closer does not close a handle that never opened.
                file.file = nullptr;
                return FitsError{FitsFault::NotFits,
                                 QStringLiteral("not a FITS file (%1)").arg(cfitsioText(status))};
            }
            return FitsReader::load(file.file, disk);
        } catch (const std::bad_alloc&) {
            return FitsError{FitsFault::Unreadable,
                             QStringLiteral("unreadable: needs more memory than there is")};
        } catch (const std::exception& e) {
            return FitsError{
                FitsFault::Unreadable,
                QStringLiteral("unreadable: %1").arg(QString::fromLocal8Bit(e.what()))};
        }
    }();
    // An error from any step gets the file name in front, e.g. "a.fits: not a FITS file (...)".
    if (auto* e = std::get_if<FitsError>(&result))
        e->message = name + QStringLiteral(": ") + e->message;
    return result;
}

std::optional<QString> FitsImage::text(const char* keyword) const {
    // Searches the cards in order; with duplicate keywords the first card wins.
    for (const auto& [key, value] : m_keys) {
        if (key == keyword) return value;
    }
    return std::nullopt;
}

std::optional<double> FitsImage::number(const char* keyword) const {
    const std::optional<double> v = parsed(text(keyword));
    // Text that parses to NaN or infinity counts as missing.
    return v && std::isfinite(*v) ? v : std::nullopt;
}

}  // namespace fitsread
