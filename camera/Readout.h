#pragma once

#include <functional>
#include <optional>

#include "core/Frame.h"
#include "core/ProgramState.h"
#include "gpib/Channel.h"

namespace camera {

// What happens between the steps of a readout, for whoever shows its progress. Both are
// optional.
struct ReadoutSteps {
    std::function<void()> commandSent;  // ":J" went out (or failed and was reported)
    std::function<void()> imageRead;    // the transfer ended, before any report of it
};

// The camera's image readout: ":J", then the whole image in one driver read into a blank-filled
// buffer of kReadBufferBytes, ending at the camera's EOI, at the count or at the bus time-out.
// Knows nothing of files or windows: the frame goes to whoever stores or sends it.
class Readout {
public:
    Readout(gpib::Channel& channel, core::ProgramState& state)
        : m_channel(channel), m_state(state) {}

    // Reads one frame. A read that ends with the bus error bit is reported ("Error reading  .
    // from device during save.") after `steps.imageRead` and the frame is still returned, marked
    // readFailed; a frame with fewer than kImageBytes received says so (Frame::incomplete).
    // Empty only when the program closed before the read: no frame came.
    std::optional<core::Frame> ReadImage(const ReadoutSteps& steps = {});

private:
    gpib::Channel& m_channel;
    core::ProgramState& m_state;
};

}  // namespace camera
