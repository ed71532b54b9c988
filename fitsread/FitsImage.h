#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "fitsread/FitsError.h"

// Reading FITS files we did not write. Everything here treats the file, and the reader
// program's answer about it, as hostile: sizes are checked against the real size before any
// allocation, only regular files are opened, and CFITSIO runs on a foreign file only inside the
// reader program (ReaderProcess), so that its fault costs one file. Qt Core and core/ only: the
// reader program and the fuzz target build from this folder alone.

namespace fitsread {

// The first image of a FITS file, read through CFITSIO: the primary array or the first image
// extension with at least two axes (a tile-compressed image counts as one), of any BITPIX
// (8, 16, 32, 64-bit integers, 32 and 64-bit floating point), BSCALE and BZERO applied. Of a
// cube only the first plane is read. Pixels are held as physical values in single precision;
// undefined pixels (NaN, BLANK) are replaced by the median of the others. Row 0 is the first
// row in the file, which FITS viewers show at the bottom of the picture.
//
// What CFITSIO or the reading finds odd but harmless (this program's own frames have a
// DD/MM/YYYY DATE-OBS and blank fill after the pixels) goes into notes(), not into an error.
class FitsImage {
public:
    using Result = std::variant<FitsImage, FitsError>;

    // The largest image shown: 4096 x 4096 pixels (the camera's frame is 384 x 576).
    static constexpr long long kMaxPixels = 4096LL * 4096;

    // Reads the file at `path` (a plain path: CFITSIO's bracket syntax is not applied) with
    // CFITSIO in this process: for this program's own frames, and for the reader program and
    // the fuzz target. Every length a header declares is checked against the file's real size
    // before anything is allocated or read. Errors, with the file name in the message:
    // Unreadable when it cannot be opened or read (a shortage of memory included), NotFits
    // when CFITSIO finds no FITS header, Unsupported when it holds no image to show, Truncated
    // when the pixels (or any other length the header declares) end early.
    static Result readInProcess(const QString& path);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<float>& values() const { return m_values; }

    // For BITPIX 16 only, the numbers as stored (else empty), with the scale and offset that
    // make them physical values. Work that only needs order or counts runs on these.
    const std::vector<std::int16_t>& stored() const { return m_stored; }
    double scale() const { return m_scale; }
    double zero() const { return m_zero; }
    int bitpix() const { return m_bitpix; }

    // The highest value a pixel of this file can hold, capped at the 16-bit camera's 65535:
    // 32767 for this program's signed frames, 65535 with BZERO 32768, 255 for bytes.
    double limit() const { return m_limit; }

    // Header values of the image's HDU: the text of a keyword (quotes removed, trailing blanks
    // kept), and a finite number written plainly or as a quoted string ('-45.3'). std::nullopt
    // when the keyword is missing or holds no such value (NaN and infinity are no values).
    std::optional<QString> text(const char* keyword) const;
    std::optional<double> number(const char* keyword) const;

    // Harmless findings, one sentence each, for the operator to read beside the picture.
    const QStringList& notes() const { return m_notes; }

    // Physical value at column x and file row y (both from 0); the caller keeps them in range.
    float value(int x, int y) const { return m_values[std::size_t(y) * m_width + x]; }

private:
    friend class FitsReader;
    friend class FitsWire;

    int m_width = 0;
    int m_height = 0;
    int m_bitpix = 0;
    std::vector<float> m_values;
    std::vector<std::int16_t> m_stored;
    double m_scale = 1;
    double m_zero = 0;
    double m_limit = 65535;
    std::vector<std::pair<QByteArray, QString>> m_keys;
    QStringList m_notes;
};

}  // namespace fitsread
