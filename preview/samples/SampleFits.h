#pragma once

// Synthetic frames for the preview's tests, measuring programs and screenshots: star fields,
// frames saved by this program's own writer (files::FitsHeader and files::WriteImageFile), and
// images of any type written through CFITSIO. Not linked into the program itself.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/Error.h"
#include "files/FitsHeader.h"

namespace preview::samples {

constexpr int kWidth = 384;
constexpr int kHeight = 576;

struct Star {
    double x;      // column, 0 at the first pixel of a row
    double y;      // file row, 0 at the first row
    double peak;   // counts above the sky at the centre
    double sigma;  // Gaussian width in pixels
};

// Sky level plus Gaussian noise (fixed seed) plus the stars, row 0 first.
std::vector<double> starValues(int width, int height, double sky, double noise,
                               const std::vector<Star>& stars, unsigned seed = 1);

// The same rounded and clipped to the signed 16-bit range of this program's frames.
std::vector<std::int16_t> starField(int width, int height, double sky, double noise,
                                    const std::vector<Star>& stars, unsigned seed = 1);

// The header values of a frame of "M 42 Orion" taken at 21:30:05 on 12 December 2026,
// 0.2 s, chip at -45.3.
files::FitsHeaderValues frameHeader();

// Saves a 384 x 576 frame as this program does, into `directory` under `name`.
core::Outcome saveFrame(const QString& directory, const QString& name,
                        const std::vector<std::int16_t>& pixels,
                        const files::FitsHeaderValues& header = frameHeader());

// An image written through CFITSIO: `values` are physical values, row 0 first (plane after
// plane), stored as
// `bitpix` with the given scale and offset. `compression` is a CFITSIO compression type
// (RICE_1, GZIP_1; 0 for none; floating point is compressed losslessly); a compressed image
// goes into the first extension behind an empty primary array, as fpack writes it.
struct SampleImage {
    int bitpix = 16;
    int width = 0;
    int height = 0;
    int planes = 1;  // more than one makes a cube of three axes
    std::vector<double> values;
    double bscale = 1;
    double bzero = 0;
    int compression = 0;
    QList<QPair<QByteArray, QString>> strings;  // extra string cards
};
core::Outcome writeImage(const QString& path, const SampleImage& image);

// Writes bytes to a new or replaced file.
core::Outcome writeFile(const QString& path, const QByteArray& bytes);

// The whole file as bytes, empty when it cannot be read.
QByteArray readFile(const QString& path);

}  // namespace preview::samples
