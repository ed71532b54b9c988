#pragma once

#include <QString>

namespace core {

// The camera's chip, as every front end describes it: the geometry the controller reads out,
// the gain and read noise the observatory measured for it, its pixels and its name. The
// observatory's own header, the INDI driver's and any other read these and nothing else.
namespace chip {

constexpr int kColumns = 384;  // pixels a row
constexpr int kRows = 576;     // rows a frame
constexpr int kBytesPerPixel = 2;
constexpr int kImageBytes = kColumns * kRows * kBytesPerPixel;  // 442,368

constexpr double kElectronsPerAdu = 40.74;     // GAIN
constexpr double kReadNoiseElectrons = 15.42;  // RNOISE
constexpr double kPixelMicrons = 23.0;         // square pixels

inline QString InstrumentName() {
    return QStringLiteral("Star 1 Photometrics CCD");
}

}  // namespace chip

}  // namespace core
