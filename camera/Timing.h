#pragma once

namespace camera {

// The kinds of frame the controller takes.
enum class FrameKind { Light, Dark, Bias };

// The operations' timing, around the controller's own exposure of t seconds. The controller
// says nothing when it is done, so the program waits a fixed time before it may read:
// - a light: the exposure time is sent, the chip temperature queried, then kLightLeadSeconds
//   pass (the controller needs them after the query) before ":A" starts the exposure; the
//   frame may be read t + kLightReadAfterSeconds after that;
// - a dark: ":B" starts it at once; readable t + kDarkReadAfterSeconds later;
// - a bias: ":C" takes it at once; readable kBiasSeconds later.
// Every front end reads these, so the waits and the times it reports cannot part.
constexpr double kLightLeadSeconds = 1.5;
constexpr double kLightReadAfterSeconds = 3;
constexpr double kDarkReadAfterSeconds = 5;
constexpr double kBiasSeconds = 3;

// From the request to the camera's own exposure start: the light's lead, nothing otherwise.
constexpr double LeadSeconds(FrameKind kind) {
    return kind == FrameKind::Light ? kLightLeadSeconds : 0;
}

// From the camera's own exposure start to when the frame may be read.
constexpr double ReadableAfterSeconds(FrameKind kind, double seconds) {
    switch (kind) {
        case FrameKind::Light:
            return seconds + kLightReadAfterSeconds;
        case FrameKind::Dark:
            return seconds + kDarkReadAfterSeconds;
        case FrameKind::Bias:
            return kBiasSeconds;
    }
    return 0;
}

// From the request to when the camera is free again (the frame may be read).
constexpr double BusySeconds(FrameKind kind, double seconds) {
    return LeadSeconds(kind) + ReadableAfterSeconds(kind, seconds);
}

}  // namespace camera
