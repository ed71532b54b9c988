#include "capture/Capture.h"

namespace capture {

std::optional<FrameRead> Capture::ReadFrame(const ExposureFacts& facts,
                                            const camera::ReadoutSteps& steps) {
    std::optional<camera::Image> image = camera::ReadImage(m_channel, steps);
    if (!image) return std::nullopt;
    FrameRead read;
    read.frame.buffer = std::move(image->buffer);
    read.frame.bytesReceived = image->bytesReceived;
    read.frame.readFailed = image->readFailed;
    read.frame.exposureStart = facts.time;
    read.frame.exposureDate = facts.date;
    read.frame.chipTemperature = facts.temperatureReply;
    read.frame.exposureTimeText = facts.exposureTimeText;
    read.failure = image->failure;
    return read;
}

}  // namespace capture
