#include "indi/StarCcd.h"

#include <libindi/eventloop.h>

#include <cmath>
#include <cstring>

#include "camera/Readout.h"
#include "camera/Timing.h"
#include "core/Chip.h"
#include "files/FileSystem.h"
#include "indi/FrameFits.h"
#include "indi/MessageText.h"
#include "indi/RecordingDriver.h"

namespace indi {

namespace {

const char* const kDefaultBus = "gpib:0:1";
constexpr double kLongestExposure = 99999;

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

std::optional<double> ChipTemperature(const QString& reply) {
    bool ok = false;
    const double value = reply.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

StarCcd::StarCcd() {
    setVersion(0, 1);
}

StarCcd::~StarCcd() {
    m_lifetime.BeginClosing();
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
    const bool running = m_running && !m_aborted;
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
    if (gpib::BusLock::NeedsLock(setting)) {
        m_lock = std::make_unique<gpib::BusLock>(setting);
        if (const core::Outcome refused = m_lock->Take(QStringLiteral("indi_tessaly_ccd"))) {
            m_lock.reset();
            Tell(Level::Error, refused->message);
            return false;
        }
    }
    m_backend = gpib::MakeBackend(setting);
    if (!m_backend.problem.isEmpty()) {
        // The backend speaks to the program's operator; here the setting is CAMERA_BUS.
        QString problem = m_backend.problem;
        problem.replace(u'\n', u' ');
        problem.replace(QStringLiteral("Start the program with --camera sim"),
                        QStringLiteral("Set CAMERA_BUS to sim"));
        Tell(Level::Error, problem);
        Release();
        return false;
    }
    m_driver = std::move(m_backend.driver);
    const QString record = qEnvironmentVariable("TESSALY_COMMAND_LOG");
    if (!record.isEmpty())
        m_driver = std::make_unique<RecordingDriver>(std::move(m_driver), record);
    m_channel = std::make_unique<gpib::Channel>(*m_driver, m_state, m_view, m_reports, m_lifetime);
    m_camera =
        std::make_unique<camera::Camera>(m_state, m_view, m_reports, *m_channel, m_waiter, m_clock);
    if (const core::Outcome failed = Handshake()) {
        Tell(Level::Error, FitMessage({QStringLiteral("The camera at "), Path(setting),
                                       QStringLiteral(" does not answer: ") + failed->message}));
        Release();
        return false;
    }
    Tell(Level::Info, FitMessage({QStringLiteral("Connected to the camera at "), Path(setting),
                                  QStringLiteral(".")}));
    return true;
}

core::Outcome StarCcd::Handshake() {
    m_reports.Take();
    const auto failed = [this]() -> core::Outcome {
        if (!m_reports.any()) return {};
        return core::Error{m_reports.Take()};
    };
    m_channel->OpenDevice(m_backend.board, m_backend.pad);
    if (auto error = failed()) return error;
    m_channel->ClearDevice();
    if (auto error = failed()) return error;
    m_channel->WriteGPIB("!A10");
    if (auto error = failed()) return error;
    m_channel->WriteGPIB("@T");
    if (auto error = failed()) return error;
    m_state.ChipTemperature = m_channel->ReadGPIB();
    if (auto error = failed()) return error;
    m_channel->WriteGPIB("@B");
    if (auto error = failed()) return error;
    m_view.setGain(camera::GainText(m_channel->ReadGPIB()));
    if (auto error = failed()) return error;
    // Not sent yet: the property is defined once connected, with this value.
    TakeTemperature();
    m_gainN[0].value = m_view.gainText.endsWith(u'4') ? 4 : 1;
    m_gainNP.s = m_view.gainText.endsWith(u'?') ? IPS_ALERT : IPS_OK;
    return {};
}

bool StarCcd::Disconnect() {
    if (m_running) {
        Tell(Level::Error,
             QStringLiteral("An exposure is running: abort it first, then disconnect."));
        return false;
    }
    Release();
    return true;
}

void StarCcd::Release() {
    m_camera.reset();
    m_channel.reset();
    m_driver.reset();
    m_backend = {};
    m_lock.reset();
}

void StarCcd::TakeTemperature() {
    const std::optional<double> celsius = ChipTemperature(m_state.ChipTemperature);
    TemperatureN[0].value = celsius.value_or(0);
    TemperatureNP.s = celsius ? IPS_OK : IPS_ALERT;
}

core::Clock::Duration StarCcd::Seconds(double seconds) const {
    return std::chrono::duration_cast<core::Clock::Duration>(
        std::chrono::duration<double>(seconds));
}

QString StarCcd::FreeAtText() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_busyUntil - m_clock.monotonic());
    const QDateTime free =
        QDateTime::currentDateTimeUtc().addMSecs(std::max<qint64>(left.count(), 0));
    return free.toString(QStringLiteral("HH:mm:ss"));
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
    if (!m_camera) {
        Tell(Level::Error, QStringLiteral("The camera is not connected."));
        return false;
    }
    if (m_running || m_clock.monotonic() < m_busyUntil) {
        Tell(Level::Error, BusyText());
        return false;
    }
    m_kind = PrimaryCCD.getFrameType();
    m_seconds = m_kind == INDI::CCDChip::BIAS_FRAME ? 0 : std::round(double(duration) * 10) / 10;
    m_state.ExposureTimeText = QString::number(m_seconds);
    PrimaryCCD.setExposureDuration(m_seconds);
    m_running = true;
    m_aborted = false;
    m_started = m_clock.monotonic();
    m_busyUntil = m_started + Seconds(camera::BusySeconds(KindOf(m_kind), m_seconds));
    // Started once this request has been answered Busy. Not from a timer: libindi keeps a timer
    // due until its function returns, so a wait nested in one would run it again.
    addImmediateWork(&StarCcd::RunExposure, this);
    m_progressTimer = addPeriodicTimer(1000, &StarCcd::ShowProgress, this);
    return true;
}

void StarCcd::ShowProgress(void* self) {
    auto* ccd = static_cast<StarCcd*>(self);
    if (!ccd->m_running || ccd->m_aborted) return;
    const double lead = camera::LeadSeconds(KindOf(ccd->m_kind));
    const double done =
        std::chrono::duration<double>(ccd->m_clock.monotonic() - ccd->m_started).count();
    ccd->PrimaryCCD.setExposureLeft(std::max(0.0, lead + ccd->m_seconds - done));
}

void StarCcd::RunExposure(void* self) {
    static_cast<StarCcd*>(self)->Expose();
}

void StarCcd::Expose() {
    m_reports.Take();
    // A fault reported in the middle of an operation ends its wait at once.
    m_reports.onReport = [this] {
        m_state.Interrupted = true;
        m_clock.Wake();
    };
    switch (m_kind) {
        case INDI::CCDChip::BIAS_FRAME:
            m_camera->TakeBias();
            break;
        case INDI::CCDChip::DARK_FRAME:
            m_camera->TakeDark();
            break;
        default:
            m_camera->Expose();
            break;
    }
    if (m_kind == INDI::CCDChip::LIGHT_FRAME || m_kind == INDI::CCDChip::FLAT_FRAME) {
        TakeTemperature();
        IDSetNumber(&TemperatureNP, nullptr);
    }
    // An abort was answered when it came; the camera's frame is not read.
    if (m_aborted) {
        FailExposure({});
        return;
    }
    if (m_reports.any()) {
        FailExposure(QStringLiteral("The exposure failed: ") + m_reports.Take());
        return;
    }
    camera::Readout readout(*m_channel, m_state);
    const std::optional<core::Frame> frame = readout.ReadImage();
    if (!frame || frame->readFailed || frame->incomplete()) {
        const qint64 received = frame ? frame->bytesReceived : 0;
        FailExposure(QStringLiteral("The image did not arrive whole (%1 of %2 bytes): %3")
                         .arg(received)
                         .arg(core::kImageBytes)
                         .arg(m_reports.any() ? m_reports.Take()
                                              : QStringLiteral("the transfer ended early")));
        return;
    }
    Finish(*frame);
}

void StarCcd::FailExposure(const QString& message) {
    m_reports.onReport = {};
    m_running = false;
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
    facts.chipTemperature = ChipTemperature(frame.chipTemperature);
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
    m_reports.onReport = {};
    m_running = false;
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
    if (!m_running) return true;
    m_aborted = true;
    m_state.Interrupted = true;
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
