#pragma once

// The standard header profile: the camera's frame as a FITS file that capture and reduction
// programs read (ISO DATE-OBS, EXPTIME as a number, IMAGETYP, CCD-TEMP, pixel size, ROWORDER),
// written through CFITSIO. The INDI driver sends its images in it and the night's export writes
// its copies in it; the observatory's own 36-card header (FitsHeader.h) is the other profile.
// Cards beyond what the INDI driver writes are written only when given, so its files stay as
// they are.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/Chip.h"
#include "core/Error.h"

namespace files {

// What the header says beside the pixels.
struct StandardFacts {
    QString frameType = QStringLiteral("Light");  // FRAME: Light, Bias, Dark or Flat
    QString imageType;                            // IMAGETYP; empty gives ImageTypeText(frameType)
    double exposureSeconds = 0;
    int exposureDecimals = 1;       // EXPTIME (and EXPOSURE) written with this many decimals
    QDateTime startUtc;             // DATE-OBS; none when not valid
    bool startToTheSecond = false;  // DATE-OBS without milliseconds
    std::optional<double> chipTemperature;  // CCD-TEMP, degrees C
    double pixelSizeMicrons = core::chip::kPixelMicrons;
    int gainSetting = 0;              // CAMGAIN: 1 or 4 from the camera; 0 when unknown
    QString object;                   // OBJECT when not empty
    std::optional<double> raDegrees;  // RA/DEC (J2000) when both are known
    std::optional<double> decDegrees;

    // Written only when given.
    QString objectRaText;         // OBJCTRA as recorded; else made from raDegrees when known
    QString objectDecText;        // OBJCTDEC as recorded; else made from decDegrees
    bool exposureCard = false;    // EXPOSURE beside EXPTIME
    bool endAndMjd = false;       // DATE-END (start + exposure) and MJD-OBS, with a valid start
    bool pixelSizeXy = false;     // XPIXSZ/YPIXSZ beside PIXSIZE1/PIXSIZE2
    bool chipNoiseCards = false;  // EGAIN and RDNOISE beside GAIN and RNOISE
    QString telescope;            // TELESCOP
    QString observer;             // OBSERVER
    QString observatory;          // OBSERVAT
    QStringList history;          // one HISTORY card each, after the rest
};

struct StandardFitsResult {
    QByteArray bytes;  // a whole FITS file
    core::Outcome error;
};

// The "IMAGETYP" text the INDI driver gives a frame type: "Light Frame", "Dark Frame", ...
QString ImageTypeText(const QString& frameType);

// A FITS file of one frame: BITPIX 16, BZERO 0, 384 x 576 pixels, ROWORDER BOTTOM-UP, with the
// cards of `facts`. `pixels` holds the frame in the order the program's own files hold it
// (ToFileOrder: each pixel high byte first, the camera's frame turned half round); its first
// 442,368 bytes are used and a shorter one is refused. Every text value is written in printable
// ASCII ("?" for any other character), as CFITSIO refuses the whole header for one such
// character. The error says what failed.
StandardFitsResult MakeStandardFits(QByteArrayView pixels, const StandardFacts& facts);

// True when the file at `path` is whole as MakeStandardFits makes one: a primary header of
// 16-bit 384 x 576 pixels ending in its END card, and the file as long as that header and the
// pixels padded to whole blocks. What a save cut short leaves (empty, a header alone, part of
// the pixels) is not whole.
bool IsCompleteStandardFits(const QString& path);

}  // namespace files
