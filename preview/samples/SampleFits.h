#pragma once

// Synthetic frames for the preview's tests, measuring program and screenshot: a star field and
// the byte layout this program saves (one 36-card header block, big-endian 16-bit pixels,
// blank fill). Not linked into the program itself.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/Error.h"

namespace preview::samples {

constexpr int kWidth = 384;
constexpr int kHeight = 576;

struct Star {
    double x;      // column, 0 at the first pixel of a row
    double y;      // file row, 0 at the first row
    double peak;   // counts above the sky at the centre
    double sigma;  // Gaussian width in pixels
};

// Sky level plus Gaussian noise (fixed seed) plus the stars, clipped to the 16-bit range;
// row 0 first.
std::vector<std::int16_t> starField(int width, int height, double sky, double noise,
                                    const std::vector<Star>& stars, unsigned seed = 1);

// The 36 header cards of a saved frame, 80 characters each, for the given size.
QList<QByteArray> savedHeaderCards(int width, int height);

// One header card "KEYWORD = value", the value right-aligned to column 30.
QByteArray card(const char* keyword, const QByteArray& value);

// Header cards padded to whole 2,880-byte blocks, big-endian pixels, then blank fill to a
// whole block, as this program saves them.
QByteArray fitsBytes(const QList<QByteArray>& cards, const std::vector<std::int16_t>& pixels);

// Writes bytes to a new or replaced file.
core::Outcome writeFile(const QString& path, const QByteArray& bytes);

}  // namespace preview::samples
