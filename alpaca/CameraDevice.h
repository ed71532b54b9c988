#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <functional>
#include <memory>
#include <optional>

#include "alpaca/Image.h"
#include "alpaca/Protocol.h"
#include "camera/Timing.h"
#include "capture/CameraLink.h"
#include "core/Clock.h"
#include "gpib/Factory.h"

namespace alpaca {

struct DeviceOptions {
    QString setting = QStringLiteral("gpib:0:1");  // the --camera setting
    QString lockDirectory;                         // BusLock's; empty: the usual one
    // Makes the bus backend for `setting`; empty: gpib::MakeBackend. Tests hand in a simulator
    // with its fault knobs or a driver they can hold.
    std::function<gpib::Backend(const QString& setting)> makeBackend;
};

// The camera as the setup page shows it.
struct DeviceView {
    QString setting;
    bool connected = false;
    bool connecting = false;
    QString problem;  // the last failed connection's or take's words; empty when none
    std::optional<double> celsius;
    std::optional<int> gain;
    // The last frame made, if any.
    bool haveFrame = false;
    QString frameKind;  // Light, Dark or Bias
    double seconds = 0;
    QString startUtc;  // UtcText
    int width = 0;
    int height = 0;
};

// The camera as an Alpaca ICameraV4 device, on the capture core.
//
// Two sides. The members (below, public) are called from the HTTP library's threads, several at
// once: each answers from a small state under one mutex and never waits on the bus; a command
// (connect, disconnect, start, abort) is decided there, atomically, and its work posted to the
// object's own thread (the Qt main thread) as queued work. There, a connection's bus calls and a
// take (capture::Session) run with the bus calls on a thread of their own and Qt's loop turning
// while they wait, so an abort or another request posted meanwhile is handled at once. A
// disconnect asked for while a connection or a take runs is done when it ends: the driver is
// never freed under a running bus call.
//
// An abort is honest: the frame is dropped and the state reads Idle at once, while the camera's
// own exposure runs on (it has no stop command); a new exposure is refused, with the UTC time it
// may start, until then.
class CameraDevice final : public QObject {
    Q_OBJECT
public:
    explicit CameraDevice(DeviceOptions options, QObject* parent = nullptr);
    ~CameraDevice() override;

    // Ends a running take or connection at once (its waits return, nothing more is sent) and
    // refuses every later one: the program is closing. Call on the object's thread before its
    // event loop is left.
    void Close();

    // Connection. connect/disconnect return at once; `connecting` is true until they are done. A
    // connection that failed says why at the next `connecting` read.
    // setConnected(true) starts the same connection and waits for it up to `kSyncConnect` (on
    // the state, never on the bus), for clients of the older synchronous property.
    static constexpr std::chrono::milliseconds kSyncConnect{900};
    Answer connect();
    Answer disconnect();
    Answer setConnected(bool connected);
    Answer connected();
    Answer connecting();

    // NotConnected with its words while not connected; else nothing.
    std::optional<Answer> notConnected() const;

    // State reads (each NotConnected while not connected).
    Answer cameraState() const;
    Answer ccdTemperature() const;
    // The gain as the controller reports it (1 or 4): Gain, GainMin and GainMax all read it,
    // and setting it to itself is all a client can do (see Router.cpp).
    Answer gain() const;
    Answer setGain(int value);
    Answer imageReady() const;
    Answer percentCompleted() const;
    Answer lastExposureDuration() const;
    Answer lastExposureStartTime() const;
    Answer deviceState() const;

    // Settings kept for the next exposure.
    enum class Field { StartX, StartY, NumX, NumY };
    Answer subframe(Field field) const;
    Answer setSubframe(Field field, int value);
    Answer bin() const;
    Answer setBin(int value);

    // Exposures. `seconds` as the client sent it (checked here); `light` false is a dark, or a
    // bias when the time is 0.
    Answer startExposure(double seconds, bool light);
    Answer abortExposure();

    // The last frame: the image, or the error that says why there is none.
    struct ImageOrError {
        std::shared_ptr<const Image> image;
        Answer error;
    };
    ImageOrError image() const;

    DeviceView view() const;

    static constexpr double kLongestSeconds = 99999;

private:
    enum class CameraStateValue { Idle = 0, Waiting = 1, Exposing = 2, Reading = 3, Error = 5 };

    // Everything the members read, under m_mutex.
    struct Shared {
        bool connected = false;
        bool connecting = false;
        bool disconnectAsked = false;
        QString connectProblem;  // told once, at the next connecting read
        QString lastProblem;     // the setup page's: the last failed connection or take
        double timeScale = 1;
        std::optional<double> celsius;
        QString temperatureReply;
        std::optional<int> gain;
        Subframe subframe;
        // The take: claimed by startexposure, running until the main thread's take returns.
        bool running = false;
        bool aborted = false;
        camera::FrameKind kind = camera::FrameKind::Light;
        double seconds = 0;
        Subframe takeArea;
        CameraStateValue state = CameraStateValue::Idle;
        QString failure;  // the last take's failure, while the state is Error
        core::Clock::Duration takeStarted{0};
        core::Clock::Duration busyUntil{0};  // monotonic: the camera may start a new exposure
        bool imageReady = false;
        std::shared_ptr<const Image> image;
        QString frameKind;
        std::optional<double> lastSeconds;
        QString lastStartUtc;  // UtcText
    };

    // Work on the object's thread.
    Q_INVOKABLE void RunConnect();
    Q_INVOKABLE void RunTake();
    Q_INVOKABLE void RunAbort();
    Q_INVOKABLE void RunDisconnect();
    // The UTC time the camera may start a new exposure, as words; call under the mutex.
    QString FreeAtText() const;
    void Post(const char* method);

    const DeviceOptions m_options;
    core::Clock& m_clock;

    mutable QMutex m_mutex;
    QWaitCondition m_connectEnded;
    Shared m_shared;

    // The object's thread only.
    capture::CameraLink m_link{m_clock};
    bool m_working = false;  // a connection or a take runs (bus calls may be under way)
};

// A local date and time of day, as core::Frame holds an exposure's start, in UTC with the
// computer's time zone, as "yyyy-MM-ddTHH:mm:ss" (the standard's form, without fractions).
QString UtcText(const QDate& date, const QTime& time);

}  // namespace alpaca
