#include "indi/StarCcd.h"

#include <libindi/eventloop.h>

#include <cmath>
#include <cstring>

#include "camera/Timing.h"
#include "core/Chip.h"
#include "files/FileSystem.h"
#include "gpib/OffThreadDriver.h"
#include "indi/FrameFits.h"
#include "indi/MessageText.h"
#include "indi/RecordingDriver.h"

namespace indi {

namespace {

const char* const kDefaultBus = "gpib:0:1";
constexpr double kLongestExposure = 99999;
// The longest text a client may set: a path of the longest the system takes (PATH_MAX).
constexpr size_t kLongestText = 4096;

// A flat is a light frame to the camera.
camera::FrameKind KindOf(INDI::CCDChip::CCD_FRAME kind) {
    switch (kind) {
        case INDI::CCDChip::BIAS_FRAME:
            return camera::FrameKind::Bias;
        case INDI::CCDChip::DARK_FRAME:
            return camera::FrameKind::Dark;
        default:
            return camera::FrameKind::Light;
    }
}

// Why the connection cannot change now: an exposure is running, or an aborted one still waits
// on its bus call (the read of an image, say), which nothing can cut short.
QString RunningText(const capture::Session& session, const QString& then) {
    if (session.running() && !session.taking())
        return QStringLiteral(
                   "The aborted exposure's bus call has not returned yet; %1 again once "
                   "it has.")
            .arg(then);
    return QStringLiteral("An exposure is running: abort it first, then %1.").arg(then);
}

QString FrameTypeName(INDI::CCDChip::CCD_FRAME kind) {
    switch (kind) {
        case INDI::CCDChip::BIAS_FRAME:
            return QStringLiteral("Bias");
        case INDI::CCDChip::DARK_FRAME:
            return QStringLiteral("Dark");
        case INDI::CCDChip::FLAT_FRAME:
            return QStringLiteral("Flat");
        default:
            return QStringLiteral("Light");
    }
}

}  // namespace

StarCcd::StarCcd() {
    setVersion(0, 1);
}

StarCcd::~StarCcd() {
    m_link.BeginClosing();
}

bool StarCcd::initProperties() {
    INDI::CCD::initProperties();
    SetCCDCapability(CCD_CAN_ABORT | CCD_CAN_BIN | CCD_CAN_SUBFRAME | CCD_HAS_SHUTTER);

    IUFillText(&m_busT[0], "BACKEND", "Backend", kDefaultBus);
    IUFillTextVector(&m_busTP, m_busT, 1, getDeviceName(), "CAMERA_BUS", "Camera bus",
                     MAIN_CONTROL_TAB, IP_RW, 60, IPS_IDLE);

    IUFillNumber(&m_gainN[0], "GAIN", "Gain", "%.0f", 1, 4, 0, 1);
    IUFillNumberVector(&m_gainNP, m_gainN, 1, getDeviceName(), "CAMERA_GAIN", "Gain",
                       MAIN_CONTROL_TAB, IP_RO, 60, IPS_IDLE);

    // The camera has no set point: the temperature is shown, never set.
    IUFillNumber(&TemperatureN[0], "CCD_TEMPERATURE_VALUE", "Temperature (C)", "%5.1f", -100, 100,
                 0, 0);
    IUFillNumberVector(&TemperatureNP, TemperatureN, 1, getDeviceName(), "CCD_TEMPERATURE",
                       "Temperature", MAIN_CONTROL_TAB, IP_RO, 60, IPS_IDLE);

    // The one format the camera has. Without any, libindi defines an empty CCD_CAPTURE_FORMAT,
    // which libindi's client library (and so KStars) drops as invalid.
    addCaptureFormat({.name = "INDI_MONO", .label = "Mono", .bitsPerPixel = 16, .isDefault = true});

    PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0, kLongestExposure, 0.1, false);
    SetCCDParams(core::chip::kColumns, core::chip::kRows, 16, core::chip::kPixelMicrons,
                 core::chip::kPixelMicrons);
    addAuxControls();
    return true;
}

void StarCcd::ISGetProperties(const char* dev) {
    INDI::CCD::ISGetProperties(dev);
    // Once defined, the base class lists it with the others.
    if (m_busDefined) return;
    m_busDefined = true;
    defineProperty(&m_busTP);
    loadConfig(true, "CAMERA_BUS");
}

bool StarCcd::updateProperties() {
    INDI::CCD::updateProperties();
    if (isConnected()) {
        defineProperty(&TemperatureNP);
        defineProperty(&m_gainNP);
    } else {
        deleteProperty(TemperatureNP.name);
        deleteProperty(m_gainNP.name);
    }
    return true;
}

bool StarCcd::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    // libindi 1.9.9 corrupts its heap sending a long message to indiserver (a text of 3 MB
    // echoed brought the driver down, as it does the field's simulator), and the base class
    // echoes every text it takes: a text no path, bus or FITS card needs is refused first.
    for (int i = 0; dev && !std::strcmp(dev, getDeviceName()) && i < n; ++i) {
        const size_t length = std::strlen(texts[i]);
        if (length <= kLongestText) continue;
        INDI::PropertyText property = getText(name);
        if (property.isValid()) {
            property.setState(IPS_ALERT);
            property.apply();
        }
        Tell(Level::Error, QStringLiteral("The text of %1 %2 is %3 bytes long, more than the %4 "
                                          "taken; it stays as it was.")
                               .arg(QString::fromUtf8(name), QString::fromUtf8(names[i]))
                               .arg(length)
                               .arg(kLongestText));
        return true;
    }
    if (dev && !std::strcmp(dev, getDeviceName()) && !std::strcmp(name, m_busTP.name)) {
        const QString asked = n > 0 ? QString::fromUtf8(texts[0]).trimmed() : QString();
        if (!core::IsValidCameraSetting(asked)) {
            m_busTP.s = IPS_ALERT;
            IDSetText(&m_busTP, nullptr);
            Tell(Level::Error,
                 FitMessage(
                     {QStringLiteral("The camera bus \""), Path(asked),
                      QStringLiteral("\" is not one of gpib:BOARD:PAD, "
                                     "prologix:HOST[:PORT[:PAD]], prologix:/dev/DEVICE[:PAD], "
                                     "sim or sim:absent; it stays "),
                      Path(QString::fromUtf8(m_busT[0].text)), QStringLiteral(".")}));
            return true;
        }
        const QByteArray value = asked.toUtf8();
        IUSaveText(&m_busT[0], value.constData());
        m_busTP.s = IPS_OK;
        IDSetText(&m_busTP, nullptr);
        if (isConnected())
            Tell(Level::Info,
                 QStringLiteral("The new camera bus is used from the next connection."));
        saveConfig(true);
        return true;
    }
    return INDI::CCD::ISNewText(dev, name, texts, names, n);
}

bool StarCcd::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                          int n) {
    // The image always goes out as this driver's own FITS. The transfer format stays defined
    // all the same: a property deleted right after its definition brings KStars 3.6 down.
    if (dev && !std::strcmp(dev, getDeviceName()) && EncodeFormatSP.isNameMatch(name)) {
        for (int i = 0; i < n; ++i) {
            if (states[i] == ISS_ON && std::strcmp(names[i], "FORMAT_FITS") != 0) {
                EncodeFormatSP.setState(IPS_ALERT);
                EncodeFormatSP.apply();
                Tell(Level::Error, QStringLiteral("The camera's images go out as FITS only; %1 is "
                                                  "refused.")
                                       .arg(QString::fromUtf8(names[i])));
                return true;
            }
        }
    }
    return INDI::CCD::ISNewSwitch(dev, name, states, names, n);
}

bool StarCcd::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                          int n) {
    if (!dev || std::strcmp(dev, getDeviceName()) != 0)
        return INDI::CCD::ISNewNumber(dev, name, values, names, n);
    const bool exposure = !std::strcmp(name, "CCD_EXPOSURE");
    const bool running = Exposing();
    // libindi's bounds checks let NaN through (every comparison with it is false).
    for (int i = 0; i < n; ++i) {
        if (std::isfinite(values[i])) continue;
        if (INDI::PropertyNumber property = getNumber(name); property && !(exposure && running)) {
            property.setState(IPS_ALERT);
            property.apply();
        }
        Tell(Level::Error,
             QStringLiteral("The value %1 for %2 of %3 is refused: it must be a finite number.")
                 .arg(QString::number(values[i]), QString::fromUtf8(names[i]),
                      QString::fromUtf8(name)));
        return true;
    }
    if (exposure && running) {
        // Not passed on: the base class would abort the running exposure before this one was
        // refused, and neither frame would arrive. The running one stays Busy.
        getNumber(name).apply();
        Tell(Level::Error, QStringLiteral("An exposure is running; the new one is refused and the "
                                          "running one goes on. The camera is free at about %1 "
                                          "UTC.")
                               .arg(FreeAtText()));
        return true;
    }
    return INDI::CCD::ISNewNumber(dev, name, values, names, n);
}

bool StarCcd::saveConfigItems(FILE* fp) {
    INDI::CCD::saveConfigItems(fp);
    IUSaveConfigText(fp, &m_busTP);
    return true;
}

bool StarCcd::Connect() {
    // libindi counts a refused disconnect as a disconnect, so a connect may come while a take
    // still waits on its bus call: the bus must not be replaced under it.
    if (m_pending || m_link.session().running()) {
        Tell(Level::Error, RunningText(m_link.session(), QStringLiteral("connect")));
        return false;
    }
    const QString setting = QString::fromUtf8(m_busT[0].text);
    if (!QCoreApplication::instance()) {
        // The adapter backend's sockets need Qt's application object; its loop never runs.
        // It lives until the process ends: libindi's exit runs static destructors, after
        // which Qt's own globals are gone.
        static int argc = 1;
        static char name[] = "indi_tessaly_ccd";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* const app = new QCoreApplication(argc, argv);
        Q_UNUSED(app);
    }
    const capture::Linked linked = m_link.Connect({
        .setting = setting,
        .program = QStringLiteral("indi_tessaly_ccd"),
        .lockDirectory = {},
        .makeBackend = {},
        .wrapDriver = [](std::unique_ptr<gpib::Driver> driver) -> std::unique_ptr<gpib::Driver> {
            const QString record = qEnvironmentVariable("TESSALY_COMMAND_LOG");
            if (record.isEmpty()) return driver;
            return std::make_unique<RecordingDriver>(std::move(driver), record);
        },
        // While a take waits for a bus call (the image read above all), libindi's loop turns,
        // so a client's abort is answered at once. Only then: no other handler may run inside
        // a bus call (a disconnect would free the driver under it).
        .turnLoop = [this] { return m_link.session().running(); },
    });
    if (linked.failure) {
        switch (linked.failure->step) {
            case capture::LinkFailure::Step::Lock:
                Tell(Level::Error, linked.failure->message);
                break;
            case capture::LinkFailure::Step::Backend:
                // The backend speaks to the program's operator; here the setting is CAMERA_BUS.
                Tell(Level::Error,
                     QString(linked.failure->message)
                         .replace(QStringLiteral("Start the program with --camera sim"),
                                  QStringLiteral("Set CAMERA_BUS to sim")));
                break;
            case capture::LinkFailure::Step::Camera:
                Tell(Level::Error,
                     FitMessage({QStringLiteral("The camera at "), Path(setting),
                                 QStringLiteral(" does not answer: ") + linked.failure->message}));
                break;
        }
        return false;
    }
    TakeStartup(linked);
    Tell(Level::Info, FitMessage({QStringLiteral("Connected to the camera at "), Path(setting),
                                  QStringLiteral(".")}));
    return true;
}

void StarCcd::TakeStartup(const capture::Linked& linked) {
    TakeTemperature(linked.temperatureReply);
    const std::optional<int> gain = camera::GainSetting(linked.gainReply);
    m_gainN[0].value = gain.value_or(1);
    m_gainNP.s = gain ? IPS_OK : IPS_ALERT;
}

bool StarCcd::Disconnect() {
    if (m_pending || m_link.session().running()) {
        Tell(Level::Error, RunningText(m_link.session(), QStringLiteral("disconnect")));
        return false;
    }
    m_link.Release();
    return true;
}

void StarCcd::TakeTemperature(const QString& reply) {
    const std::optional<double> celsius = camera::Celsius(reply);
    TemperatureN[0].value = celsius.value_or(0);
    TemperatureNP.s = celsius ? IPS_OK : IPS_ALERT;
}

QString StarCcd::FreeAtText() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_link.session().freeAt() - m_clock.monotonic());
    const QDateTime free =
        QDateTime::currentDateTimeUtc().addMSecs(std::max<qint64>(left.count(), 0));
    return free.toString(QStringLiteral("HH:mm:ss"));
}

bool StarCcd::Exposing() const {
    return (m_pending && !m_pendingAborted) || m_link.session().taking();
}

QString StarCcd::BusyText() const {
    return QStringLiteral(
               "The camera's own exposure runs on until %1 UTC (the camera has no "
               "stop command; it can be stopped at the controller). A new exposure "
               "can start then.")
        .arg(FreeAtText());
}

void StarCcd::Tell(Level level, const QString& text) {
    for (const QString& part : MessageParts(text)) {
        const QByteArray bytes = part.toUtf8();
        switch (level) {
            case Level::Info:
                LOGF_INFO("%s", bytes.constData());
                break;
            case Level::Warning:
                LOGF_WARN("%s", bytes.constData());
                break;
            case Level::Error:
                LOGF_ERROR("%s", bytes.constData());
                break;
        }
    }
}

bool StarCcd::StartExposure(float duration) {
    if (!m_link.connected()) {
        Tell(Level::Error, QStringLiteral("The camera is not connected."));
        return false;
    }
    if (m_pending || m_link.session().busy()) {
        Tell(Level::Error, BusyText());
        return false;
    }
    m_kind = PrimaryCCD.getFrameType();
    m_seconds = m_kind == INDI::CCDChip::BIAS_FRAME ? 0 : std::round(double(duration) * 10) / 10;
    PrimaryCCD.setExposureDuration(m_seconds);
    m_pending = true;
    m_pendingAborted = false;
    // Started once this request has been answered Busy. Not from a timer: libindi keeps a timer
    // due until its function returns, so a wait nested in one would run it again.
    addImmediateWork(&StarCcd::RunExposure, this);
    m_progressTimer = addPeriodicTimer(1000, &StarCcd::ShowProgress, this);
    return true;
}

void StarCcd::ShowProgress(void* self) {
    auto* ccd = static_cast<StarCcd*>(self);
    if (ccd->m_link.session().taking())
        ccd->PrimaryCCD.setExposureLeft(ccd->m_link.session().secondsLeft());
}

void StarCcd::RunExposure(void* self) {
    static_cast<StarCcd*>(self)->Expose();
}

void StarCcd::Expose() {
    m_pending = false;
    // Aborted before it began: the camera was never asked.
    if (m_pendingAborted || !m_link.connected()) {
        FailExposure({});
        return;
    }
    const capture::Taken taken =
        m_link.session().Take(m_link.capture(), {.kind = KindOf(m_kind), .seconds = m_seconds});
    if (taken.temperatureReply) {
        TakeTemperature(*taken.temperatureReply);
        IDSetNumber(&TemperatureNP, nullptr);
    }
    switch (taken.end) {
        case capture::Taken::End::Frame:
            Finish(taken.frame);
            return;
        case capture::Taken::End::Failed:
            FailExposure(taken.failure);
            return;
        case capture::Taken::End::Aborted:
        case capture::Taken::End::Closing:
            // An abort was answered when it came; the camera's frame is dropped.
            FailExposure({});
            return;
    }
}

void StarCcd::FailExposure(const QString& message) {
    if (m_progressTimer >= 0) rmTimer(m_progressTimer);
    m_progressTimer = -1;
    if (message.isEmpty()) return;
    PrimaryCCD.setExposureFailed();
    Tell(Level::Error, message);
}

void StarCcd::Finish(const core::Frame& frame) {
    FrameFacts facts;
    facts.frameType = FrameTypeName(m_kind);
    facts.exposureSeconds = m_seconds;
    // The frame carries the local date and time its exposure started, from one clock reading.
    const QDateTime start(frame.exposureDate, frame.exposureStart);
    facts.startUtc = start.isValid() ? start.toUTC() : QDateTime::currentDateTimeUtc();
    facts.chipTemperature = camera::Celsius(frame.chipTemperature);
    facts.pixelSizeMicrons = PrimaryCCD.getPixelSizeX();
    facts.gainSetting = m_gainNP.s == IPS_OK ? int(m_gainN[0].value) : 0;
    facts.object =
        QString::fromUtf8(FITSHeaderT[FITS_OBJECT].text ? FITSHeaderT[FITS_OBJECT].text : "");
    // A mount's coordinates are snooped as they come: NaN when there is no mount, and
    // whatever it sends.
    if (std::isfinite(RA) && std::isfinite(Dec) && RA > -1000 && Dec > -1000) {
        facts.raDegrees = RA * 15;
        facts.decDegrees = Dec;
    }
    const FitsResult fits = MakeFrameFits(frame.buffer, facts);
    if (fits.error) {
        FailExposure(fits.error->message);
        return;
    }

    bool send = UploadS[UPLOAD_CLIENT].s == ISS_ON || UploadS[UPLOAD_BOTH].s == ISS_ON;
    const bool save = UploadS[UPLOAD_LOCAL].s == ISS_ON || UploadS[UPLOAD_BOTH].s == ISS_ON;
    if (save) {
        const LocalSave saved =
            m_upload.Save(QString::fromUtf8(UploadSettingsT[UPLOAD_DIR].text),
                          QString::fromUtf8(UploadSettingsT[UPLOAD_PREFIX].text), fits.bytes);
        for (const QString& note : saved.notes) Tell(Level::Info, note);
        for (const QString& warning : saved.warnings) Tell(Level::Warning, warning);
        if (saved.error) {
            // A frame is never thrown away: where it cannot be kept, the client gets it.
            FileNameTP.s = IPS_ALERT;
            IDSetText(&FileNameTP, nullptr);
            Tell(Level::Error,
                 saved.error->message + QStringLiteral(" The image goes to the client instead."));
            send = true;
        } else {
            IUSaveText(&FileNameT[0], saved.path.toUtf8().constData());
            FileNameTP.s = IPS_OK;
            IDSetText(&FileNameTP, nullptr);
            Tell(Level::Info, FitMessage({QStringLiteral("Image saved to "), Path(saved.path)}));
        }
    }
    if (m_progressTimer >= 0) rmTimer(m_progressTimer);
    m_progressTimer = -1;
    if (send) SendImage(fits.bytes);
    PrimaryCCD.setExposureComplete();
}

void StarCcd::SendImage(const QByteArray& fits) {
    // Sent here rather than through the base class's ExposureComplete, which would encode the
    // image itself and send it from another thread.
    INDI::PropertyBlob blob = getBLOB("CCD1");
    QByteArray bytes = fits;
    blob[0].setBlob(bytes.data());
    blob[0].setBlobLen(int(bytes.size()));
    blob[0].setSize(int(bytes.size()));
    blob[0].setFormat(".fits");
    blob.setState(IPS_OK);
    blob.apply();
    blob[0].setBlob(nullptr);
}

bool StarCcd::AbortExposure() {
    if (!Exposing()) return true;
    if (m_pending) m_pendingAborted = true;
    m_link.session().Abort();
    m_clock.Wake();
    if (m_progressTimer >= 0) rmTimer(m_progressTimer);
    m_progressTimer = -1;
    Tell(Level::Warning, QStringLiteral("Exposure aborted. ") + BusyText());
    return true;
}

bool StarCcd::UpdateCCDFrame(int x, int y, int w, int h) {
    if (x == 0 && y == 0 && w == core::kFrameColumns && h == core::kFrameRows) return true;
    LOGF_ERROR(
        "The camera reads only its full frame (0, 0, %d x %d); the frame %d, %d, %d x %d "
        "is refused.",
        core::kFrameColumns, core::kFrameRows, x, y, w, h);
    return false;
}

bool StarCcd::UpdateCCDBin(int hor, int ver) {
    if (hor == 1 && ver == 1) return true;
    LOGF_ERROR("The camera has no binning (1 x 1 only); %d x %d is refused.", hor, ver);
    return false;
}

}  // namespace indi
