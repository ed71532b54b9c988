#pragma once

#include <cstdint>

namespace gpib {

// Knobs of the simulated camera controller, handed to its constructor.
struct SimSettings {
    bool absent = false;           // switched off: nothing answers
    double timeoutSeconds = 10.0;  // the device timeout a read without data waits
    int gainReply = 0;             // 0 answers "0" (gain 1), anything else "1" (gain 4)
    double temperature = -45.3;    // centre of the chip temperature replies
    double replyDelaySeconds = 0;  // fault knob: every read waits this long first
    long shortImageBytes = -1;     // fault knob: send only this many image bytes (-1: all)
    bool imageTimesOut = false;    // fault knob: the image never comes (read times out)
    std::uint32_t seed = 1;        // noise and star field
};

}  // namespace gpib
