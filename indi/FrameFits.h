#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "core/Error.h"

namespace indi {

// What the header says beside the pixels.
struct FrameFacts {
    QString frameType = QStringLiteral("Light");  // Light, Bias, Dark or Flat
    double exposureSeconds = 0;
    QDateTime startUtc;                     // DATE-OBS; none when not valid
    std::optional<double> chipTemperature;  // CCD-TEMP, degrees C
    double pixelSizeMicrons = 23;
    int gainSetting = 0;              // 1 or 4 from the camera; 0 when unknown
    QString object;                   // OBJECT when not empty
    std::optional<double> raDegrees;  // RA/DEC (J2000) when the mount gives them
    std::optional<double> decDegrees;
};

struct FitsResult {
    QByteArray bytes;  // a whole FITS file
    core::Outcome error;
};

// The "IMAGETYP" text of a frame type: "Light Frame", "Dark Frame", ...
QString ImageTypeText(const QString& frameType);

// A FITS file of the camera's frame as capture programs read it: BITPIX 16, BZERO 0, 384 x 576
// pixels, the first kImageBytes of `image` in reverse order (the frame turned 180 degrees,
// each pixel big-endian) -- the same values in the same order as the program's own file of
// that readout -- with the keywords of `facts`. An image shorter than the frame is refused.
FitsResult MakeFrameFits(const QByteArray& image, const FrameFacts& facts);

// True when the file at `path` is whole as MakeFrameFits makes one: a primary header of
// 16-bit 384 x 576 pixels ending in its END card, and the file as long as that header and the
// pixels padded to whole blocks. What a save cut short leaves (empty, a header alone, part of
// the pixels) is not whole.
bool IsCompleteFrameFits(const QString& path);

}  // namespace indi
