#pragma once

#include <QImage>

#include "analysis/Stretch.h"
#include "fitsread/FitsImage.h"

namespace analysis {

enum class Ramp { Grey, Red };

// The colour table of an 8-bit rendering: level i shown as grey i, or as red i on black (which
// keeps the operator's night vision).
QList<QRgb> colourTable(Ramp ramp);

// Draws the image as an 8-bit indexed QImage of the same size, each pixel the stretch's level
// scaled to 0..255. The first row of the file is the bottom row of the QImage, as FITS viewers
// show it; columns run left to right. An image of no pixels gives a null QImage.
QImage render(const fitsread::FitsImage& image, const Stretch& stretch, Ramp ramp);

}  // namespace analysis
