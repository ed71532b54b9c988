#pragma once

// The INDI driver's images in the standard header profile (files/StandardFits.h): its facts,
// the file and the check of a whole file under the driver's own names.

#include <QByteArray>
#include <QString>

#include "files/StandardFits.h"

namespace indi {

// What the header says beside the pixels.
using FrameFacts = files::StandardFacts;
using FitsResult = files::StandardFitsResult;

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
