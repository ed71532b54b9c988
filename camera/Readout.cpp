#include "camera/Readout.h"

namespace camera {

std::optional<core::Frame> Readout::ReadImage(const ReadoutSteps& steps) {
    // A failed ":J" raises its own report; the read is still attempted, as the camera may
    // have heard it.
    m_channel.WriteGPIB(":J");
    if (steps.commandSent) steps.commandSent();

    core::Frame frame;
    frame.buffer = QByteArray(core::kReadBufferBytes, ' ');
    qint64 received = 0;
    const gpib::CallEnd end = m_channel.ReadRaw(frame.buffer, received);
    if (end == gpib::CallEnd::Closing) return std::nullopt;
    frame.bytesReceived = received;
    frame.readFailed = end == gpib::CallEnd::Failed;
    frame.exposureStart = m_state.ExposureStart;
    frame.exposureDate = m_state.ExposureStartDate;
    frame.chipTemperature = m_state.ChipTemperature;
    frame.exposureTimeText = m_state.ExposureTimeText;
    if (steps.imageRead) steps.imageRead();
    if (frame.readFailed)
        m_channel.ShowGPIBError(QStringLiteral("Error reading  . from device during save."));
    return frame;
}

}  // namespace camera
