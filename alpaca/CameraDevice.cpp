#include "alpaca/CameraDevice.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

#include "camera/Controller.h"

namespace alpaca {

namespace {

constexpr const char* kProgramName = "tessaly-alpaca";

QString KindName(camera::FrameKind kind) {
    static const char* const names[] = {"Light", "Dark", "Bias"};
    return QString::fromLatin1(names[int(kind)]);
}

int Subframe::*FieldOf(CameraDevice::Field field) {
    static int Subframe::*const fields[] = {&Subframe::startX, &Subframe::startY, &Subframe::numX,
                                            &Subframe::numY};
    return fields[int(field)];
}

}  // namespace

QString UtcText(const QDate& date, const QTime& time) {
    // A frame's start is the computer's local time; Qt converts with its time zone rules.
    return QDateTime(date, time).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

CameraDevice::CameraDevice(DeviceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clock(core::SystemClock()) {}

CameraDevice::~CameraDevice() {
    m_link.BeginClosing();
    // A take or connection cannot run here: they run nested in this thread's loop, below the
    // caller that destroys this object, and have returned by now.
    m_link.Release();
}

void CameraDevice::Close() {
    m_link.BeginClosing();
    m_link.session().Abort();
}

void CameraDevice::Post(const char* method) {
    QMetaObject::invokeMethod(this, method, Qt::QueuedConnection);
}

// ---- Connection -------------------------------------------------------------------------------

Answer CameraDevice::connect() {
    QMutexLocker lock(&m_mutex);
    // A disconnect still waiting for a take to end is called off.
    if (std::exchange(m_shared.disconnectAsked, false) && m_shared.connected)
        m_shared.connecting = false;
    if (m_shared.connected || m_shared.connecting) return Answer::Done();
    m_shared.connecting = true;
    m_shared.connectProblem.clear();
    Post("RunConnect");
    return Answer::Done();
}

Answer CameraDevice::disconnect() {
    QMutexLocker lock(&m_mutex);
    if (!m_shared.connected && !m_shared.connecting) return Answer::Done();
    m_shared.disconnectAsked = true;
    m_shared.connecting = true;
    Post("RunDisconnect");
    return Answer::Done();
}

Answer CameraDevice::setConnected(bool wanted) {
    if (!wanted) return disconnect();
    connect();
    // Never on the object's own thread: the connection runs there.
    if (QThread::currentThread() == thread()) return Answer::Done();
    QMutexLocker lock(&m_mutex);
    QDeadlineTimer deadline(kSyncConnect);
    while (m_shared.connecting && !m_shared.disconnectAsked)
        if (!m_connectEnded.wait(&m_mutex, deadline)) break;
    if (!m_shared.connected && !m_shared.connecting && !m_shared.connectProblem.isEmpty()) {
        const QString problem = std::exchange(m_shared.connectProblem, QString());
        return Answer::Error(error::kCameraFailed, problem);
    }
    return Answer::Done();
}

Answer CameraDevice::connected() {
    QMutexLocker lock(&m_mutex);
    return Answer::Of(JsonBool(m_shared.connected));
}

Answer CameraDevice::connecting() {
    QMutexLocker lock(&m_mutex);
    if (!m_shared.connecting && !m_shared.connectProblem.isEmpty()) {
        const QString problem = std::exchange(m_shared.connectProblem, QString());
        return Answer::Error(error::kCameraFailed, problem);
    }
    return Answer::Of(JsonBool(m_shared.connecting));
}

std::optional<Answer> CameraDevice::notConnected() const {
    QMutexLocker lock(&m_mutex);
    if (m_shared.connected) return std::nullopt;
    return Answer::Error(error::kNotConnected,
                         m_shared.connecting
                             ? QStringLiteral("The camera is still being connected.")
                             : QStringLiteral("The camera is not connected: connect first."));
}

void CameraDevice::RunConnect() {
    if (m_working || m_link.connected()) return;
    // A failed connection holds nothing.
    const auto fail = [this](const QString& problem) {
        QMutexLocker lock(&m_mutex);
        m_shared.connecting = false;
        m_shared.connected = false;
        m_shared.disconnectAsked = false;
        m_shared.connectProblem = problem;
        m_shared.lastProblem = problem;
        m_connectEnded.wakeAll();
    };
    if (m_link.closing()) return fail(QStringLiteral("The device is closing."));
    const QString setting = m_options.setting;
    m_working = true;
    const capture::Linked linked = m_link.Connect({
        .setting = setting,
        .program = QString::fromLatin1(kProgramName),
        .lockDirectory = m_options.lockDirectory,
        .makeBackend = m_options.makeBackend,
        .wrapDriver = {},
        // Qt's loop turns while a bus call of a connection or a take waits.
        .turnLoop = [this] { return m_working; },
    });
    m_working = false;
    if (linked.failure) {
        if (linked.failure->step != capture::LinkFailure::Step::Camera)
            return fail(linked.failure->message);
        return fail(QStringLiteral("The camera at %1 does not answer: %2")
                        .arg(setting, linked.failure->message));
    }
    bool disconnectAsked = false;
    {
        QMutexLocker lock(&m_mutex);
        m_shared.connected = true;
        m_shared.connecting = false;
        m_shared.timeScale = m_link.timeScale();
        m_shared.temperatureReply = linked.temperatureReply;
        m_shared.celsius = camera::Celsius(linked.temperatureReply);
        m_shared.gain = camera::GainSetting(linked.gainReply);
        disconnectAsked = m_shared.disconnectAsked;
        m_connectEnded.wakeAll();
    }
    if (disconnectAsked) RunDisconnect();
}

void CameraDevice::RunDisconnect() {
    // Done when the connection or the take under way ends (they call this again).
    if (m_working) return;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_shared.disconnectAsked) return;
        // A take claimed but not begun yet is dropped: its queued work finds no camera, and
        // the camera was never asked.
        if (m_shared.running) m_shared.busyUntil = m_link.session().freeAt();
        m_shared.running = false;
        m_shared.state = CameraStateValue::Idle;
    }
    m_link.Release();
    QMutexLocker lock(&m_mutex);
    m_shared.connected = false;
    m_shared.connecting = false;
    m_shared.disconnectAsked = false;
    m_connectEnded.wakeAll();
}

// ---- State reads ------------------------------------------------------------------------------

Answer CameraDevice::cameraState() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    return Answer::Of(JsonInt(int(m_shared.state)));
}

Answer CameraDevice::ccdTemperature() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    if (!m_shared.celsius) {
        return Answer::Error(error::kCameraFailed,
                             QStringLiteral("The camera's temperature reply \"%1\" is not a "
                                            "number.")
                                 .arg(m_shared.temperatureReply.trimmed()));
    }
    return Answer::Of(JsonDouble(*m_shared.celsius));
}

Answer CameraDevice::gain() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    if (!m_shared.gain)
        return Answer::Error(error::kCameraFailed,
                             QStringLiteral("The camera's gain reply could not be read."));
    return Answer::Of(JsonInt(*m_shared.gain));
}

Answer CameraDevice::setGain(int value) {
    const Answer current = gain();
    if (current.errorNumber) return current;
    if (JsonInt(value) == *current.value) return Answer::Done();
    return Answer::Error(error::kInvalidValue,
                         QStringLiteral("Gain %1 is refused: the camera's gain is set at its "
                                        "controller (now %2) and can only be read over the bus.")
                             .arg(value)
                             .arg(QString::fromUtf8(*current.value)));
}

Answer CameraDevice::imageReady() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    return Answer::Of(JsonBool(m_shared.imageReady));
}

Answer CameraDevice::percentCompleted() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    if (m_shared.running && !m_shared.aborted) {
        // From the camera's timing; the read itself has no progress of its own, so the last
        // percent waits for the frame.
        const double total =
            camera::BusySeconds(m_shared.kind, m_shared.seconds) * m_shared.timeScale;
        const double done =
            std::chrono::duration<double>(m_clock.monotonic() - m_shared.takeStarted).count();
        const int percent = total > 0 ? int(100 * done / total) : 99;
        return Answer::Of(JsonInt(std::clamp(percent, 0, 99)));
    }
    return Answer::Of(JsonInt(m_shared.imageReady ? 100 : 0));
}

Answer CameraDevice::lastExposureDuration() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    if (!m_shared.lastSeconds)
        return Answer::Error(error::kInvalidOperation,
                             QStringLiteral("No exposure has been taken yet."));
    return Answer::Of(JsonDouble(*m_shared.lastSeconds));
}

Answer CameraDevice::lastExposureStartTime() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    if (!m_shared.lastSeconds)
        return Answer::Error(error::kInvalidOperation,
                             QStringLiteral("No exposure has been taken yet."));
    return Answer::Of(JsonString(m_shared.lastStartUtc));
}

Answer CameraDevice::deviceState() const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    const auto item = [](const char* name, const QByteArray& value) {
        return "{\"Name\":\"" + QByteArray(name) + "\",\"Value\":" + value + '}';
    };
    QByteArrayList items;
    items << item("CameraState", JsonInt(int(m_shared.state)));
    if (m_shared.celsius) items << item("CCDTemperature", JsonDouble(*m_shared.celsius));
    items << item("ImageReady", JsonBool(m_shared.imageReady));
    lock.unlock();
    const Answer percent = percentCompleted();
    if (percent.value) items << item("PercentCompleted", *percent.value);
    items << item("TimeStamp",
                  JsonString(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
    return Answer::Of('[' + items.join(',') + ']');
}

// ---- Settings ---------------------------------------------------------------------------------

Answer CameraDevice::subframe(Field field) const {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    return Answer::Of(JsonInt(m_shared.subframe.*FieldOf(field)));
}

Answer CameraDevice::setSubframe(Field field, int value) {
    if (auto refused = notConnected()) return *refused;
    // Any value is kept: clients set the four one after the other, so the rectangle is checked
    // as a whole when an exposure starts, where a client looks for the refusal.
    QMutexLocker lock(&m_mutex);
    m_shared.subframe.*FieldOf(field) = value;
    return Answer::Done();
}

Answer CameraDevice::bin() const {
    if (auto refused = notConnected()) return *refused;
    return Answer::Of(JsonInt(1));
}

Answer CameraDevice::setBin(int value) {
    if (auto refused = notConnected()) return *refused;
    if (value != 1)
        return Answer::Error(
            error::kInvalidValue,
            QStringLiteral("The camera has no binning: %1 is refused, only 1 is possible.")
                .arg(value));
    return Answer::Done();
}

// ---- Exposures --------------------------------------------------------------------------------

QString CameraDevice::FreeAtText() const {
    const auto left =
        std::chrono::ceil<std::chrono::seconds>(m_shared.busyUntil - m_clock.monotonic());
    const QDateTime free =
        QDateTime::currentDateTimeUtc().addSecs(std::max<qint64>(left.count(), 0));
    return free.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(" UTC");
}

Answer CameraDevice::startExposure(double asked, bool light) {
    if (auto refused = notConnected()) return *refused;
    if (!std::isfinite(asked) || asked < 0 || asked > kLongestSeconds) {
        return Answer::Error(error::kInvalidValue,
                             QStringLiteral("The exposure time %1 s is refused: it must be from 0 "
                                            "to %2 seconds.")
                                 .arg(QString::number(asked))
                                 .arg(kLongestSeconds));
    }
    // In tenths, as the camera takes it.
    const double seconds = std::round(asked * 10) / 10;
    const camera::FrameKind kind = light          ? camera::FrameKind::Light
                                   : seconds == 0 ? camera::FrameKind::Bias
                                                  : camera::FrameKind::Dark;
    QMutexLocker lock(&m_mutex);
    if (m_shared.disconnectAsked)
        return Answer::Error(error::kNotConnected, QStringLiteral("The camera is disconnecting."));
    if (m_shared.running && !m_shared.aborted) {
        return Answer::Error(error::kInvalidOperation,
                             QStringLiteral("An exposure is running; the new one is refused and "
                                            "the running one goes on. The camera is free at "
                                            "about %1.")
                                 .arg(FreeAtText()));
    }
    if (m_shared.running || m_clock.monotonic() < m_shared.busyUntil) {
        return Answer::Error(error::kInvalidOperation,
                             QStringLiteral("The camera's own exposure runs on after the abort "
                                            "until about %1 (the camera has no stop command). A "
                                            "new exposure can start then.")
                                 .arg(FreeAtText()));
    }
    const Subframe area = m_shared.subframe;
    if (!area.insideChip()) {
        return Answer::Error(
            error::kInvalidValue,
            QStringLiteral("The subframe StartX %1, StartY %2, NumX %3, NumY %4 is not wholly on "
                           "the %5 x %6 chip.")
                .arg(area.startX)
                .arg(area.startY)
                .arg(area.numX)
                .arg(area.numY)
                .arg(core::chip::kColumns)
                .arg(core::chip::kRows));
    }
    m_shared.running = true;
    m_shared.aborted = false;
    m_shared.kind = kind;
    m_shared.seconds = seconds;
    m_shared.takeArea = area;
    m_shared.state =
        kind == camera::FrameKind::Light ? CameraStateValue::Waiting : CameraStateValue::Exposing;
    m_shared.failure.clear();
    m_shared.imageReady = false;
    m_shared.image.reset();
    m_shared.takeStarted = m_clock.monotonic();
    m_shared.busyUntil = m_shared.takeStarted +
                         core::SecondsSpan(camera::BusySeconds(kind, seconds) * m_shared.timeScale);
    Post("RunTake");
    return Answer::Done();
}

Answer CameraDevice::abortExposure() {
    if (auto refused = notConnected()) return *refused;
    QMutexLocker lock(&m_mutex);
    if (!m_shared.running || m_shared.aborted) return Answer::Done();
    m_shared.aborted = true;
    m_shared.state = CameraStateValue::Idle;
    m_shared.imageReady = false;
    Post("RunAbort");
    return Answer::Done();
}

void CameraDevice::RunAbort() {
    m_link.session().Abort();
}

void CameraDevice::RunTake() {
    capture::Request request;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_shared.running) return;
        // Aborted before it began, or no camera any more: the camera was never asked.
        if (m_shared.aborted || !m_link.connected() || m_working) {
            m_shared.running = false;
            m_shared.busyUntil = m_clock.monotonic();
            return;
        }
        request = {.kind = m_shared.kind, .seconds = m_shared.seconds};
    }
    m_working = true;
    const capture::Taken taken =
        m_link.session().Take(m_link.capture(), request, [this](capture::Phase phase) {
            QMutexLocker lock(&m_mutex);
            m_shared.busyUntil = std::max(m_shared.busyUntil, m_link.session().freeAt());
            if (m_shared.aborted) return;
            switch (phase) {
                case capture::Phase::Waiting:
                    m_shared.state = CameraStateValue::Waiting;
                    break;
                case capture::Phase::Exposing:
                    m_shared.state = CameraStateValue::Exposing;
                    break;
                case capture::Phase::Reading:
                    m_shared.state = CameraStateValue::Reading;
                    break;
                case capture::Phase::Idle:
                    break;
            }
        });
    m_working = false;

    // Made outside the lock: the members go on answering meanwhile.
    std::shared_ptr<const Image> image;
    Subframe area;
    {
        QMutexLocker lock(&m_mutex);
        area = m_shared.takeArea;
    }
    if (taken.end == capture::Taken::End::Frame)
        image = std::make_shared<const Image>(ImageFromReadout(taken.frame.buffer, area));

    bool disconnectAsked = false;
    {
        QMutexLocker lock(&m_mutex);
        m_shared.running = false;
        m_shared.busyUntil = std::max(m_shared.busyUntil, m_link.session().freeAt());
        if (taken.temperatureReply) {
            m_shared.temperatureReply = *taken.temperatureReply;
            m_shared.celsius = camera::Celsius(*taken.temperatureReply);
        }
        const bool aborted = m_shared.aborted;
        m_shared.aborted = false;
        m_shared.state = CameraStateValue::Idle;
        switch (taken.end) {
            case capture::Taken::End::Frame:
                if (aborted) break;
                m_shared.image = image;
                m_shared.imageReady = true;
                m_shared.frameKind = KindName(request.kind);
                m_shared.lastSeconds = request.seconds;
                m_shared.lastStartUtc =
                    UtcText(taken.frame.exposureDate, taken.frame.exposureStart);
                break;
            case capture::Taken::End::Failed:
                if (aborted) break;
                m_shared.state = CameraStateValue::Error;
                m_shared.failure = taken.failure;
                m_shared.lastProblem = taken.failure;
                break;
            case capture::Taken::End::Aborted:
            case capture::Taken::End::Closing:
                break;
        }
        disconnectAsked = m_shared.disconnectAsked;
    }
    if (disconnectAsked) RunDisconnect();
}

CameraDevice::ImageOrError CameraDevice::image() const {
    if (auto refused = notConnected()) return {.image = nullptr, .error = *refused};
    QMutexLocker lock(&m_mutex);
    if (m_shared.imageReady && m_shared.image) return {.image = m_shared.image, .error = {}};
    if (m_shared.state == CameraStateValue::Error)
        return {.image = nullptr, .error = Answer::Error(error::kCameraFailed, m_shared.failure)};
    return {.image = nullptr,
            .error = Answer::Error(error::kInvalidOperation,
                                   m_shared.running ? QStringLiteral("The exposure is not over: "
                                                                     "no image is ready yet.")
                                                    : QStringLiteral("No image is ready: take an "
                                                                     "exposure first."))};
}

DeviceView CameraDevice::view() const {
    QMutexLocker lock(&m_mutex);
    DeviceView v;
    v.setting = m_options.setting;
    v.connected = m_shared.connected;
    v.connecting = m_shared.connecting;
    v.problem = m_shared.lastProblem;
    v.celsius = m_shared.celsius;
    v.gain = m_shared.gain;
    v.haveFrame = m_shared.lastSeconds.has_value();
    v.frameKind = m_shared.frameKind;
    v.seconds = m_shared.lastSeconds.value_or(0);
    v.startUtc = m_shared.lastStartUtc;
    if (m_shared.image) {
        v.width = m_shared.image->width;
        v.height = m_shared.image->height;
    }
    return v;
}

}  // namespace alpaca
