#pragma once

#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

#include "preview/FitsError.h"
#include "preview/FitsHeader.h"

namespace preview {

// A FITS primary image of 16-bit integers in two axes: the frames this program saves (one
// 2,880-byte header block, 384 x 576 big-endian pixels, blank fill) and any other file of that
// kind, whatever its header length or fill. Pixels are held as physical values,
// BSCALE * stored + BZERO. Row 0 is the first row in the file, which FITS viewers show at the
// bottom of the picture.
class FitsImage {
public:
    using Result = std::variant<FitsImage, FitsError>;

    // Reads and checks the file at `path`. Errors (with the file name in the message):
    // Unreadable when it cannot be opened, NotFits when it does not begin with a FITS header
    // (SIMPLE = T ... END), Unsupported for BITPIX other than 16, NAXIS other than 2 or missing
    // axis lengths, Truncated when the file is shorter than header plus pixel data. Fill after
    // the pixels is not checked: this program fills with blanks where the standard wants zeros.
    static Result read(const QString& path);

    // The same checks on bytes already in memory; the message names no file.
    static Result parse(const QByteArray& bytes);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<float>& values() const { return m_values; }

    // The 16-bit numbers as stored, and the scale and offset that make them physical values.
    // Work that only needs order or counts (statistics, lookup tables) runs on these.
    const std::vector<std::int16_t>& stored() const { return m_stored; }
    double scale() const { return m_scale; }
    double zero() const { return m_zero; }
    const FitsHeader& header() const { return m_header; }

    // Physical value at column x and file row y (both from 0); the caller keeps them in range.
    float value(int x, int y) const { return m_values[std::size_t(y) * m_width + x]; }

private:
    FitsHeader m_header;
    int m_width = 0;
    int m_height = 0;
    std::vector<float> m_values;
    std::vector<std::int16_t> m_stored;
    double m_scale = 1;
    double m_zero = 0;
};

}  // namespace preview
