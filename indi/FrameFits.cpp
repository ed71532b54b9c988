#include "indi/FrameFits.h"

#include <fitsio.h>

#include <QFile>
#include <QMap>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Chip.h"
#include "core/Frame.h"
#include "files/ImageFile.h"

namespace indi {

namespace {

// CFITSIO's in-memory file and its status, closed and freed whatever happens.
class MemoryFits {
public:
    MemoryFits() {
        fits_create_memfile(&m_file, &m_memory, &m_size, 2880, &std::realloc, &m_status);
    }
    ~MemoryFits() {
        if (m_file) {
            int ignored = 0;
            fits_close_file(m_file, &ignored);
        }
        std::free(m_memory);
    }
    MemoryFits(const MemoryFits&) = delete;
    MemoryFits& operator=(const MemoryFits&) = delete;

    fitsfile* file() { return m_file; }
    int* status() { return &m_status; }
    bool failed() const { return m_status != 0; }

    // Closes the file (flushing it into memory) and hands over its bytes.
    QByteArray Take() {
        fits_close_file(m_file, &m_status);
        m_file = nullptr;
        return m_status == 0 ? QByteArray(static_cast<const char*>(m_memory), qsizetype(m_size))
                             : QByteArray();
    }

    QString ErrorText() const {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(m_status, text);
        return QString::fromLatin1(text);
    }

private:
    fitsfile* m_file = nullptr;
    void* m_memory = nullptr;
    size_t m_size = 0;
    int m_status = 0;
};

// A client's text (OBJECT) as a FITS string: CFITSIO refuses the whole header for one
// character outside printable ASCII, so each such character is written as "?".
void Key(MemoryFits& fits, const char* name, const QString& value, const char* comment) {
    QByteArray text;
    for (const char32_t c : value.toUcs4()) text += c >= 32 && c <= 126 ? char(c) : '?';
    fits_write_key_str(fits.file(), name, text.constData(), comment, fits.status());
}

void Key(MemoryFits& fits, const char* name, double value, int decimals, const char* comment) {
    fits_write_key_fixdbl(fits.file(), name, value, decimals, comment, fits.status());
}

void Key(MemoryFits& fits, const char* name, long value, const char* comment) {
    fits_write_key_lng(fits.file(), name, value, comment, fits.status());
}

QString Sexagesimal(double value, int leading) {
    const bool negative = value < 0;
    const qint64 hundredths = qRound64(std::abs(value) * 360000.0);
    const QString text = QStringLiteral("%1 %2 %3")
                             .arg(hundredths / 360000, leading, 10, QChar(u'0'))
                             .arg(hundredths / 6000 % 60, 2, 10, QChar(u'0'))
                             .arg(double(hundredths % 6000) / 100, 5, 'f', 2, QChar(u'0'));
    return negative ? u'-' + text : text;
}

constexpr qint64 kBlock = 2880;
constexpr int kCard = 80;

// The value of a card "KEY     = VALUE / comment" as written, blanks removed.
QByteArray CardValue(const QByteArray& card) {
    return card.mid(10).split('/').value(0).trimmed();
}

}  // namespace

QString ImageTypeText(const QString& frameType) {
    return frameType + QStringLiteral(" Frame");
}

FitsResult MakeFrameFits(const QByteArray& image, const FrameFacts& facts) {
    if (image.size() < core::kImageBytes)
        return {{},
                core::Error{QStringLiteral("The image holds %1 of %2 bytes.")
                                .arg(image.size())
                                .arg(core::kImageBytes)}};

    // The same pixels, in the same order, as the observatory's own files hold.
    QByteArray ordered = image.first(core::kImageBytes);
    files::ToFileOrder(ordered);
    const auto* bytes = reinterpret_cast<const unsigned char*>(ordered.constData());
    const int pixels = core::kFrameColumns * core::kFrameRows;
    std::vector<short> values(static_cast<size_t>(pixels));
    for (int k = 0; k < pixels; ++k)
        values[size_t(k)] = short(quint16(bytes[2 * k] << 8 | bytes[2 * k + 1]));

    MemoryFits fits;
    long axes[2] = {core::kFrameColumns, core::kFrameRows};
    fits_create_img(fits.file(), SHORT_IMG, 2, axes, fits.status());
    Key(fits, "BZERO", 0.0, 1, "ZERO ORIGIN");
    Key(fits, "BSCALE", 1.0, 1, "UNIT SCALE");
    Key(fits, "ROWORDER", QStringLiteral("BOTTOM-UP"), "Order of the rows");
    Key(fits, "INSTRUME", core::chip::InstrumentName(), "CCD name");
    Key(fits, "EXPTIME", facts.exposureSeconds, 1, "Total exposure time (s)");
    if (facts.chipTemperature)
        Key(fits, "CCD-TEMP", *facts.chipTemperature, 1, "CCD temperature (Celsius)");
    Key(fits, "PIXSIZE1", facts.pixelSizeMicrons, 2, "Pixel size X, microns");
    Key(fits, "PIXSIZE2", facts.pixelSizeMicrons, 2, "Pixel size Y, microns");
    Key(fits, "XBINNING", 1L, "Binning factor in width");
    Key(fits, "YBINNING", 1L, "Binning factor in height");
    Key(fits, "FRAME", facts.frameType, "Frame type");
    Key(fits, "IMAGETYP", ImageTypeText(facts.frameType), "Frame type");
    Key(fits, "GAIN", core::chip::kElectronsPerAdu, 2, "Electrons per adu");
    Key(fits, "RNOISE", core::chip::kReadNoiseElectrons, 2, "Electrons");
    if (facts.gainSetting > 0) Key(fits, "CAMGAIN", long(facts.gainSetting), "Camera gain setting");
    if (!facts.object.isEmpty()) Key(fits, "OBJECT", facts.object, "Object name");
    if (facts.raDegrees && facts.decDegrees) {
        Key(fits, "OBJCTRA", Sexagesimal(*facts.raDegrees / 15, 2), "Object J2000 RA in hours");
        Key(fits, "OBJCTDEC", Sexagesimal(*facts.decDegrees, 2), "Object J2000 DEC in degrees");
        Key(fits, "RA", *facts.raDegrees, 6, "Object J2000 RA in degrees");
        Key(fits, "DEC", *facts.decDegrees, 6, "Object J2000 DEC in degrees");
        Key(fits, "EQUINOX", 2000L, "Equinox");
    }
    // ISO 8601 in UTC without the zone's "Z"; no card for a start that is not known.
    if (facts.startUtc.isValid())
        Key(fits, "DATE-OBS", facts.startUtc.toUTC().toString(Qt::ISODateWithMs).chopped(1),
            "UTC start date of observation");
    fits_write_img(fits.file(), TSHORT, 1, pixels, values.data(), fits.status());
    if (fits.failed())
        return {
            {},
            core::Error{QStringLiteral("The FITS image could not be made: ") + fits.ErrorText()}};
    QByteArray file = fits.Take();
    if (file.isEmpty())
        return {
            {},
            core::Error{QStringLiteral("The FITS image could not be made: ") + fits.ErrorText()}};
    return {file, {}};
}

bool IsCompleteFrameFits(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 pixelBytes = qint64(core::kFrameColumns) * core::kFrameRows * 2;
    const qint64 dataBytes = (pixelBytes + kBlock - 1) / kBlock * kBlock;
    // A header of more than a few blocks is not one MakeFrameFits writes.
    QMap<QByteArray, QByteArray> values;
    for (qint64 blocks = 1; blocks <= 4; ++blocks) {
        const QByteArray block = file.read(kBlock);
        if (block.size() != kBlock) return false;
        for (int at = 0; at < kBlock; at += kCard) {
            const QByteArray card = block.mid(at, kCard);
            const QByteArray key = card.left(8).trimmed();
            if (blocks == 1 && at == 0 && (key != "SIMPLE" || CardValue(card) != "T")) return false;
            if (key == "END")
                return values.value("BITPIX") == "16" && values.value("NAXIS") == "2" &&
                       values.value("NAXIS1") == QByteArray::number(core::kFrameColumns) &&
                       values.value("NAXIS2") == QByteArray::number(core::kFrameRows) &&
                       file.size() == blocks * kBlock + dataBytes;
            if (card.mid(8, 2) == "= ") values.insert(key, CardValue(card));
        }
    }
    return false;
}

}  // namespace indi
