#pragma once
// The camera's frame as an Alpaca image, and its two transfer forms.
//
// Orientation. The standard's ImageArray[x][y] has x the column from the left and y the row from
// the top of the picture as a client displays it. The camera's readout (core::Frame::buffer,
// pixels low byte first) is put in the program's FITS files and in the INDI driver's image turned
// half round (files/ImageFile.h ToFileOrder): the file's first row is the readout's last row
// backwards. KStars draws a file's first row at the top, so for an Alpaca client to show what
// KStars shows of the INDI image:
//
//     ImageArray[x][y] = FITS pixel (column x, row y, both from 0, in the order stored)
//                      = readout pixel number 384 * 576 - 1 - (384 * y + x).
//
// A client that writes FITS from ImageArray the usual way (y as the file's row) thus writes the
// program's own pixel order. The values are the camera's 16-bit words read as signed numbers, as
// the program's files hold them (BITPIX 16, BZERO 0).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

#include "core/Chip.h"

namespace alpaca {

// The rectangle of the picture a client asked for, in the orientation above (bin 1).
struct Subframe {
    int startX = 0;
    int startY = 0;
    int numX = core::chip::kColumns;
    int numY = core::chip::kRows;

    // Not empty and wholly on the chip.
    bool insideChip() const;
};

struct Image {
    int width = 0;   // NumX
    int height = 0;  // NumY
    // The standard's order: for each x from the left, every y from the top.
    std::vector<qint16> pixels;

    qint16 at(int x, int y) const { return pixels[std::size_t(x) * height + y]; }
};

// The `area` of the picture in `readout` (its first 442,368 bytes, as the camera sends them); an
// area off the chip or a shorter readout gives an empty image.
Image ImageFromReadout(QByteArrayView readout, const Subframe& area);

// The ImageBytes element types.
namespace element {
constexpr int kInt16 = 1;
constexpr int kInt32 = 2;
constexpr int kUInt16 = 8;
}  // namespace element

// The ImageBytes reply body: the 44-byte header (eleven little-endian int32: MetadataVersion 1,
// ErrorNumber 0, the transaction numbers, DataStart 44, ImageElementType Int32 as a client's
// ImageArray holds it, TransmissionElementType, Rank 2, NumX, NumY, 0) and the pixels in the
// standard's order, little-endian. The camera's values fit in 16 bits, so they go as 16-bit
// elements, as the ASCOM library itself sends an Int32 array whose values all fit: UInt16, or
// Int16 when one is negative (a word with its top bit set, which the program's files read as
// negative). A client widens them back to the Int32 ImageArray it hands on.
QByteArray ImageBytes(const Image& image, quint32 clientId, quint32 serverId);

// An ImageBytes error: the header with `errorNumber`, no element types or dimensions, and the
// UTF-8 `message` at DataStart.
QByteArray ImageBytesError(int errorNumber, const QString& message, quint32 clientId,
                           quint32 serverId);

// The JSON reply body of imagearray: the envelope with "Type" 2 (Int32), "Rank" 2 and "Value" as
// an array of columns, each an array of that column's pixels from the top.
QByteArray ImageArrayJson(const Image& image, quint32 clientId, quint32 serverId);

}  // namespace alpaca
