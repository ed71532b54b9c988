#include "camera/Readout.h"

#include "core/Frame.h"

namespace camera {

std::optional<Image> ReadImage(gpib::Channel& channel, const ReadoutSteps& steps) {
    channel.ForgetFailures();
    channel.WriteGPIB(":J");
    if (steps.commandSent) steps.commandSent();

    Image image;
    image.buffer = QByteArray(core::kReadBufferBytes, ' ');
    const gpib::CallEnd end = channel.ReadRaw(image.buffer, image.bytesReceived);
    if (end == gpib::CallEnd::Closing) return std::nullopt;
    image.readFailed = end == gpib::CallEnd::Failed;
    if (steps.imageRead) steps.imageRead();
    if (image.readFailed)
        channel.ShowGPIBError(QStringLiteral("Error reading  . from device during save."));
    image.failure = channel.firstFailure();
    return image;
}

}  // namespace camera
