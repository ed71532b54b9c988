#include "files/StandardFits.h"

#include <fitsio.h>

#include <QFile>
#include <QMap>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace files {

namespace {

// CFITSIO's in-memory file and its status, closed and freed whatever happens.
class MemoryFits {
public:
    // Room for a few header blocks and the frame from the start, so the file is not grown
    // block by block.
    explicit MemoryFits(size_t room) : m_memory(std::malloc(room)), m_size(m_memory ? room : 0) {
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

QByteArray PrintableAscii(const QString& value) {
    QByteArray text;
    for (const char32_t c : value.toUcs4()) text += c >= 32 && c <= 126 ? char(c) : '?';
    return text;
}

void Key(MemoryFits& fits, const char* name, const QString& value, const char* comment) {
    fits_write_key_str(fits.file(), name, PrintableAscii(value).constData(), comment,
                       fits.status());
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

// ISO 8601 in UTC without the zone's "Z", as capture programs write it.
QString IsoUtc(const QDateTime& moment, bool toTheSecond) {
    const QDateTime utc = moment.toUTC();
    return toTheSecond ? utc.toString(Qt::ISODate).chopped(1)
                       : utc.toString(Qt::ISODateWithMs).chopped(1);
}

// The Modified Julian Date of a moment: day 40587 began at the Unix epoch.
double ModifiedJulianDate(const QDateTime& moment) {
    return 40587.0 + double(moment.toMSecsSinceEpoch()) / 86400000.0;
}

constexpr qint64 kBlock = 2880;
constexpr int kCard = 80;
// The data unit of a frame: its pixels padded to whole blocks.
constexpr qint64 kDataBytes = (core::chip::kImageBytes + kBlock - 1) / kBlock * kBlock;

// The value of a card "KEY     = VALUE / comment" as written, blanks removed.
QByteArray CardValue(const QByteArray& card) {
    return card.mid(10).split('/').value(0).trimmed();
}

}  // namespace

QString ImageTypeText(const QString& frameType) {
    return frameType + QStringLiteral(" Frame");
}

StandardFitsResult MakeStandardFits(QByteArrayView pixels, const StandardFacts& facts) {
    if (pixels.size() < core::chip::kImageBytes)
        return {{},
                core::Error{QStringLiteral("The image holds %1 of %2 bytes.")
                                .arg(pixels.size())
                                .arg(core::chip::kImageBytes)}};

    MemoryFits fits(size_t(4 * kBlock + kDataBytes));
    long axes[2] = {core::chip::kColumns, core::chip::kRows};
    fits_create_img(fits.file(), SHORT_IMG, 2, axes, fits.status());
    Key(fits, "BZERO", 0.0, 1, "ZERO ORIGIN");
    Key(fits, "BSCALE", 1.0, 1, "UNIT SCALE");
    Key(fits, "ROWORDER", QStringLiteral("BOTTOM-UP"), "Order of the rows");
    Key(fits, "INSTRUME", core::chip::InstrumentName(), "CCD name");
    if (!facts.telescope.isEmpty()) Key(fits, "TELESCOP", facts.telescope, "Telescope");
    if (!facts.observer.isEmpty()) Key(fits, "OBSERVER", facts.observer, "Observer");
    if (!facts.observatory.isEmpty()) Key(fits, "OBSERVAT", facts.observatory, "Observatory");
    Key(fits, "EXPTIME", facts.exposureSeconds, facts.exposureDecimals, "Total exposure time (s)");
    if (facts.exposureCard)
        Key(fits, "EXPOSURE", facts.exposureSeconds, facts.exposureDecimals,
            "Total exposure time (s)");
    if (facts.chipTemperature)
        Key(fits, "CCD-TEMP", *facts.chipTemperature, 1, "CCD temperature (Celsius)");
    Key(fits, "PIXSIZE1", facts.pixelSizeMicrons, 2, "Pixel size X, microns");
    Key(fits, "PIXSIZE2", facts.pixelSizeMicrons, 2, "Pixel size Y, microns");
    if (facts.pixelSizeXy) {
        Key(fits, "XPIXSZ", facts.pixelSizeMicrons, 2, "Pixel size X, microns");
        Key(fits, "YPIXSZ", facts.pixelSizeMicrons, 2, "Pixel size Y, microns");
    }
    Key(fits, "XBINNING", 1L, "Binning factor in width");
    Key(fits, "YBINNING", 1L, "Binning factor in height");
    Key(fits, "FRAME", facts.frameType, "Frame type");
    Key(fits, "IMAGETYP",
        facts.imageType.isEmpty() ? ImageTypeText(facts.frameType) : facts.imageType, "Frame type");
    Key(fits, "GAIN", core::chip::kElectronsPerAdu, 2, "Electrons per adu");
    Key(fits, "RNOISE", core::chip::kReadNoiseElectrons, 2, "Electrons");
    if (facts.chipNoiseCards) {
        Key(fits, "EGAIN", core::chip::kElectronsPerAdu, 2, "Electrons per adu");
        Key(fits, "RDNOISE", core::chip::kReadNoiseElectrons, 2, "Read noise (electrons)");
    }
    if (facts.gainSetting > 0) Key(fits, "CAMGAIN", long(facts.gainSetting), "Camera gain setting");
    if (!facts.object.isEmpty()) Key(fits, "OBJECT", facts.object, "Object name");
    const bool position = facts.raDegrees && facts.decDegrees;
    if (!facts.objectRaText.isEmpty())
        Key(fits, "OBJCTRA", facts.objectRaText, "Object RA as recorded");
    else if (position)
        Key(fits, "OBJCTRA", Sexagesimal(*facts.raDegrees / 15, 2), "Object J2000 RA in hours");
    if (!facts.objectDecText.isEmpty())
        Key(fits, "OBJCTDEC", facts.objectDecText, "Object DEC as recorded");
    else if (position)
        Key(fits, "OBJCTDEC", Sexagesimal(*facts.decDegrees, 2), "Object J2000 DEC in degrees");
    if (position) {
        Key(fits, "RA", *facts.raDegrees, 6, "Object J2000 RA in degrees");
        Key(fits, "DEC", *facts.decDegrees, 6, "Object J2000 DEC in degrees");
        Key(fits, "EQUINOX", 2000L, "Equinox");
    }
    // No card for a start that is not known.
    if (facts.startUtc.isValid()) {
        Key(fits, "DATE-OBS", IsoUtc(facts.startUtc, facts.startToTheSecond),
            "UTC start date of observation");
        if (facts.endAndMjd) {
            const QDateTime end =
                facts.startUtc.addMSecs(qRound64(std::max(0.0, facts.exposureSeconds) * 1000));
            Key(fits, "DATE-END", IsoUtc(end, facts.startToTheSecond && end.time().msec() == 0),
                "UTC end date of observation");
            Key(fits, "MJD-OBS", ModifiedJulianDate(facts.startUtc), 6,
                "Modified Julian Date of the start");
        }
    }
    for (const QString& line : facts.history)
        fits_write_history(fits.file(), PrintableAscii(line).constData(), fits.status());
    // Where CFITSIO puts the data unit: after the header, whatever its length.
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    fits_get_hduaddrll(fits.file(), &headStart, &dataStart, &dataEnd, fits.status());
    if (fits.failed())
        return {
            {},
            core::Error{QStringLiteral("The FITS image could not be made: ") + fits.ErrorText()}};
    QByteArray file = fits.Take();
    if (file.isEmpty())
        return {
            {},
            core::Error{QStringLiteral("The FITS image could not be made: ") + fits.ErrorText()}};
    // The pixels are already 16-bit big-endian integers, as FITS stores them with BZERO 0, so
    // they are copied as they are into the data unit, then zeros to the end of its last block:
    // what CFITSIO writes for the same values, without a conversion there and back. The
    // memory file's length is that of its buffer, so the file is cut to its own.
    if (file.size() < dataStart)
        return {{}, core::Error{QStringLiteral("The FITS image could not be made.")}};
    file.resize(qsizetype(dataStart + kDataBytes));
    std::memcpy(file.data() + dataStart, pixels.data(), size_t(core::chip::kImageBytes));
    std::memset(file.data() + dataStart + core::chip::kImageBytes, 0,
                size_t(kDataBytes - core::chip::kImageBytes));
    return {file, {}};
}

bool IsCompleteStandardFits(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 pixelBytes = qint64(core::chip::kImageBytes);
    const qint64 dataBytes = (pixelBytes + kBlock - 1) / kBlock * kBlock;
    // A header of more than a few blocks is not one MakeStandardFits writes.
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
                       values.value("NAXIS1") == QByteArray::number(core::chip::kColumns) &&
                       values.value("NAXIS2") == QByteArray::number(core::chip::kRows) &&
                       file.size() == blocks * kBlock + dataBytes;
            if (card.mid(8, 2) == "= ") values.insert(key, CardValue(card));
        }
    }
    return false;
}

}  // namespace files
