#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include "core/Chip.h"

namespace core {

// The camera's image geometry, as the controller sends it (the chip's facts).
constexpr int kFrameColumns = chip::kColumns;
constexpr int kFrameRows = chip::kRows;
constexpr int kImageBytes = chip::kImageBytes;  // 442,368
// The bus read buffer: 4,072 bytes more than the image, so a read normally ends at the camera's
// EOI rather than at the count.
constexpr int kReadBufferBytes = 446440;

// One readout as the camera gave it, carried from the bus to whatever stores or sends it.
struct Frame {
    // The whole read buffer: blanks (0x20) where nothing arrived. Its first kImageBytes are the
    // image in the camera's byte and pixel order.
    QByteArray buffer;
    // The bytes the driver really received, at its own width (the 16-bit ibcnt would wrap).
    qint64 bytesReceived = 0;
    // The read ended with the bus error bit (a time-out, a dropped adapter).
    bool readFailed = false;

    // What the header needs from the time of the exposure, as it stood when the image was read.
    QTime exposureStart;       // null until an exposure was started
    QDate exposureDate;        // the date the exposure started on; null with exposureStart
    QString chipTemperature;   // the raw reply to the last temperature query
    QString exposureTimeText;  // the exposure time box, as typed

    // Fewer image bytes arrived than the camera's frame holds: the rest is fill, not light.
    bool incomplete() const { return bytesReceived < kImageBytes; }
};

}  // namespace core
