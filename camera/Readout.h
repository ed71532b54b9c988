#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

#include "gpib/BusFailure.h"
#include "gpib/Channel.h"

namespace camera {

// What happens between the steps of a readout, for whoever shows its progress. Both are
// optional.
struct ReadoutSteps {
    std::function<void()> commandSent;  // ":J" went out (or failed and was reported)
    std::function<void()> imageRead;    // the transfer ended, before any report of it
};

// The image as the bus delivered it.
struct Image {
    // The whole read buffer: blanks (0x20) where nothing arrived.
    QByteArray buffer;
    // The bytes the driver really received, at its own width.
    qint64 bytesReceived = 0;
    // The first failure of the readout (of ":J" or of the transfer), if any.
    std::optional<gpib::BusFailure> failure;
    // The transfer itself ended with the bus error bit (a time-out, a dropped adapter).
    bool readFailed = false;
};

// The camera's image readout: ":J", then the whole image in one driver read into a blank-filled
// buffer of kReadBufferBytes, ending at the camera's EOI, at the count or at the bus time-out.
// A failed ":J" is reported and the read still made, as the camera may have heard it; a read
// that ends with the bus error bit is reported ("Error reading  . from device during save.")
// after `steps.imageRead`, and what came is still returned. Empty only when the program closed
// before the read: no image came.
std::optional<Image> ReadImage(gpib::Channel& channel, const ReadoutSteps& steps = {});

}  // namespace camera
