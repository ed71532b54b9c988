#pragma once
// The camera's controller as the program drives it: its command set, the start-up queries and
// the exposure of each kind of frame with the waits around it. Everything comes back as
// values; what the operator or a client is told is the front end's business.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "camera/Timing.h"
#include "core/Clock.h"
#include "core/Wait.h"
#include "gpib/BusFailure.h"
#include "gpib/Channel.h"

namespace camera {

// "!A" and the sign-position text of ten times `seconds`: 30 -> "!A 300", 0.2 -> "!A 2".
QByteArray TimeCommand(double seconds);

// The gain setting a reply to "@B" gives: 1 for a reply that reads as 0, 4 for any other
// number, nothing for a reply that is not a number (such as the blanks a failed read leaves).
std::optional<int> GainSetting(const QString& reply);

// The chip temperature in degrees C a reply to "@T" gives; nothing when it is not a number.
std::optional<double> Celsius(const QString& reply);

// What a failure does to the sequence it comes in: the window program reports each one and
// goes on, as the controller may still have heard the rest; a front end that ends the
// operation with the failure stops sending at the first.
enum class OnFailure { GoOn, Stop };

// The start-up queries' replies, 80 characters each as the channel reads them.
struct Connection {
    QString temperatureReply;
    QString gainReply;
    std::optional<gpib::BusFailure> failure;  // the first
};

// The exposure time in seconds, read again at every check of the wait: the window follows its
// box while the exposure runs. Whoever hands one in makes sure it is a time the waits can hold.
struct ExposureTime {
    std::function<double()> current;
    static ExposureTime Fixed(double seconds) {
        return {[seconds] { return seconds; }};
    }
};

// Told as the exposure goes; each may be empty.
struct ExposurePhases {
    // The temperature reply a light reads just before its lead.
    std::function<void(const QString& reply)> temperatureRead;
    // The camera's own exposure has started (its start command went out) at the local `start`,
    // for `seconds` as the time reads then.
    std::function<void(const QDateTime& start, double seconds)> exposing;
};

enum class ExposureEnd {
    Readable,  // the waits have passed: the frame may be read
    Stopped,   // the stop ended the wait; the camera's own exposure runs on
    Failed,    // a bus call failed and the sequence stopped there (OnFailure::Stop)
    Closing,   // the program is closing
};

struct ExposureOutcome {
    ExposureEnd end = ExposureEnd::Readable;
    // The local date and time of the camera's start command; invalid when it never went out.
    QDateTime start;
    std::optional<QString> temperatureReply;  // a light's
    std::optional<gpib::BusFailure> failure;  // the first, also when the sequence went on
};

class Controller {
public:
    // `timeScale` shortens every wait of an exposure (the exposure time included) for a
    // simulated controller that needs none of them; 1 for a camera.
    Controller(gpib::Channel& channel, core::Waiter& waiter, const core::Clock& clock,
               double timeScale = 1)
        : m_channel(channel), m_waiter(waiter), m_clock(clock), m_timeScale(timeScale) {}

    double timeScale() const { return m_timeScale; }

    // Opens and clears the device, sets one second and reads the temperature and the gain.
    Connection Connect(int board, int pad, OnFailure onFailure);

    // The one-second exposure the program starts once connected (":A"); its local start.
    QDateTime StartupExposure();

    // One exposure, from the first command to when the frame may be read (Timing.h):
    // - a light: "!A t" and "@T" with the temperature read, each call after a wait for I/O
    //   complete; the lead, which nothing cuts short; ":A";
    // - a dark: "!A t", ":C", ":B";
    // - a bias: ":C"; its wait is not stopped either.
    // The wait after the start command ends early when `stop` becomes true.
    ExposureOutcome Expose(FrameKind kind, const ExposureTime& time,
                           const std::function<bool()>& stop, const ExposurePhases& phases = {},
                           OnFailure onFailure = OnFailure::GoOn);

    // The controller's focus loop for `seconds` a frame: "!A t", ":D". It runs until stopped at
    // the controller.
    std::optional<gpib::BusFailure> Focus(double seconds);

private:
    gpib::Channel& m_channel;
    core::Waiter& m_waiter;
    const core::Clock& m_clock;
    double m_timeScale;
};

}  // namespace camera
