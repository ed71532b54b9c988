#include "alpaca/Router.h"

#include <QList>

#include "core/Chip.h"

namespace alpaca {

namespace {

using Device = CameraDevice;

enum class Method { Get, Put };

struct MemberRow {
    const char* name;
    Method method;
    Answer (*handler)(Device& device, const Params& params);
};

QString MissingText(const char* name) {
    return QStringLiteral(
               "The parameter %1 is missing (a PUT's parameters go in its form body, their "
               "names cased exactly).")
        .arg(QLatin1StringView(name));
}

// Reads a parameter of a type; an answer (a bad request) when it is missing or not one.
template <typename T>
std::optional<Answer> Read(const Params& params, const char* name,
                           std::optional<T> (*parse)(const QString&), const char* what, T& out) {
    const std::optional<QString> text = params.value(name);
    if (!text) return Answer::BadRequest(MissingText(name));
    const std::optional<T> value = parse(*text);
    if (!value)
        return Answer::BadRequest(
            QStringLiteral("%1=%2 is %3.")
                .arg(QLatin1StringView(name), *text, QLatin1StringView(what)));
    out = *value;
    return std::nullopt;
}

std::optional<Answer> ReadInt(const Params& params, const char* name, int& out) {
    return Read(params, name, &ParseInt, "not a whole number", out);
}
std::optional<Answer> ReadBool(const Params& params, const char* name, bool& out) {
    return Read(params, name, &ParseBool, "not true or false", out);
}
std::optional<Answer> ReadDouble(const Params& params, const char* name, double& out) {
    return Read(params, name, &ParseDouble, "not a number", out);
}

// A fact of the camera, answered once it is connected.
Answer Fact(Device& device, QByteArray json) {
    if (auto refused = device.notConnected()) return *refused;
    return Answer::Of(std::move(json));
}

Answer NotImplemented(const QString& why) {
    return Answer::Error(error::kNotImplemented, why);
}

Answer SetSubframe(Device& device, const Params& params, const char* name, Device::Field field) {
    int value = 0;
    if (auto bad = ReadInt(params, name, value)) return *bad;
    return device.setSubframe(field, value);
}

// Every member of ICameraV4 and of every device, lower case, with its method.
// The gain is set with a switch at the controller and only read over the bus. It is offered in
// ICameraV4's gain value mode with a range of one: Gain, GainMin and GainMax all read the
// setting in force (1 or 4), setting Gain to that value is accepted and any other is
// InvalidValue; Gains (the named mode) is NotImplemented. So a client shows the camera's gain
// and never finds a member it expects missing.
const QList<MemberRow>& Members() {
    static const QList<MemberRow> rows{
        // Every device.
        {"action", Method::Put,
         [](Device&, const Params&) {
             return Answer::Error(error::kActionNotImplemented,
                                  QStringLiteral("The camera has no actions."));
         }},
        {"commandblind", Method::Put,
         [](Device&, const Params&) { return NotImplemented(QStringLiteral("No raw commands.")); }},
        {"commandbool", Method::Put,
         [](Device&, const Params&) { return NotImplemented(QStringLiteral("No raw commands.")); }},
        {"commandstring", Method::Put,
         [](Device&, const Params&) { return NotImplemented(QStringLiteral("No raw commands.")); }},
        {"connect", Method::Put, [](Device& d, const Params&) { return d.connect(); }},
        {"disconnect", Method::Put, [](Device& d, const Params&) { return d.disconnect(); }},
        {"connected", Method::Get, [](Device& d, const Params&) { return d.connected(); }},
        {"connected", Method::Put,
         [](Device& d, const Params& p) {
             bool wanted = false;
             if (auto bad = ReadBool(p, "Connected", wanted)) return *bad;
             return d.setConnected(wanted);
         }},
        {"connecting", Method::Get, [](Device& d, const Params&) { return d.connecting(); }},
        {"description", Method::Get,
         [](Device&, const Params&) {
             return Answer::Of(JsonString(core::chip::InstrumentName() +
                                          QStringLiteral(", 384 x 576 pixels, on the GPIB bus")));
         }},
        {"devicestate", Method::Get, [](Device& d, const Params&) { return d.deviceState(); }},
        {"driverinfo", Method::Get,
         [](Device&, const Params&) {
             return Answer::Of(JsonString(QStringLiteral(
                 "tessaly-alpaca: the Star 1 camera as an ASCOM Alpaca camera, on Tessaly's "
                 "capture core")));
         }},
        {"driverversion", Method::Get,
         [](Device&, const Params&) {
             return Answer::Of(JsonString(QStringLiteral(TESSALY_VERSION)));
         }},
        {"interfaceversion", Method::Get,
         [](Device&, const Params&) { return Answer::Of(JsonInt(4)); }},
        {"name", Method::Get,
         [](Device&, const Params&) {
             return Answer::Of(JsonString(QStringLiteral("Star 1 CCD")));
         }},
        {"supportedactions", Method::Get,
         [](Device&, const Params&) { return Answer::Of(JsonStrings({})); }},

        // The camera's facts.
        {"bayeroffsetx", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera is monochrome: no Bayer matrix."));
         }},
        {"bayeroffsety", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera is monochrome: no Bayer matrix."));
         }},
        {"cameraxsize", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonInt(core::chip::kColumns)); }},
        {"cameraysize", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonInt(core::chip::kRows)); }},
        {"canabortexposure", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(true)); }},
        {"canasymmetricbin", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(false)); }},
        {"canfastreadout", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(false)); }},
        {"cangetcoolerpower", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(false)); }},
        {"canpulseguide", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(false)); }},
        {"cansetccdtemperature", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(false)); }},
        {"canstopexposure", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(false)); }},
        {"electronsperadu", Method::Get,
         [](Device& d, const Params&) {
             return Fact(d, JsonDouble(core::chip::kElectronsPerAdu));
         }},
        {"exposuremax", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonDouble(Device::kLongestSeconds)); }},
        {"exposuremin", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonDouble(0)); }},
        {"exposureresolution", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonDouble(0.1)); }},
        // The camera states no full well; what its largest count holds is the best measure.
        {"fullwellcapacity", Method::Get,
         [](Device& d, const Params&) {
             return Fact(d, JsonDouble(32767 * core::chip::kElectronsPerAdu));
         }},
        {"hasshutter", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonBool(true)); }},
        {"maxadu", Method::Get, [](Device& d, const Params&) { return Fact(d, JsonInt(32767)); }},
        {"maxbinx", Method::Get, [](Device& d, const Params&) { return Fact(d, JsonInt(1)); }},
        {"maxbiny", Method::Get, [](Device& d, const Params&) { return Fact(d, JsonInt(1)); }},
        {"pixelsizex", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonDouble(core::chip::kPixelMicrons)); }},
        {"pixelsizey", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonDouble(core::chip::kPixelMicrons)); }},
        {"readoutmodes", Method::Get,
         [](Device& d, const Params&) { return Fact(d, JsonStrings({QStringLiteral("Normal")})); }},
        {"sensorname", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera does not name its sensor."));
         }},
        {"sensortype", Method::Get, [](Device& d, const Params&) { return Fact(d, JsonInt(0)); }},

        // What the camera has not.
        {"ccdtemperature", Method::Get,
         [](Device& d, const Params&) { return d.ccdTemperature(); }},
        {"cooleron", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera's cooler is not controlled."));
         }},
        {"cooleron", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera's cooler is not controlled."));
         }},
        {"coolerpower", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera does not report its cooler power."));
         }},
        {"heatsinktemperature", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has no heat sink thermometer."));
         }},
        {"setccdtemperature", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has no temperature set point."));
         }},
        {"setccdtemperature", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has no temperature set point."));
         }},
        {"fastreadout", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has one readout speed."));
         }},
        {"fastreadout", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has one readout speed."));
         }},
        {"offset", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("No offset setting."));
         }},
        {"offset", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("No offset setting."));
         }},
        {"offsetmax", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("No offset setting."));
         }},
        {"offsetmin", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("No offset setting."));
         }},
        {"offsets", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("No offset setting."));
         }},
        {"subexposureduration", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera takes no sub-exposures."));
         }},
        {"subexposureduration", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera takes no sub-exposures."));
         }},
        {"ispulseguiding", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has no guide port."));
         }},
        {"pulseguide", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral("The camera has no guide port."));
         }},
        {"stopexposure", Method::Put,
         [](Device&, const Params&) {
             return NotImplemented(QStringLiteral(
                 "The camera has no stop command: an exposure can only be aborted, and its frame "
                 "is then lost."));
         }},

        // The gain (see above).
        {"gain", Method::Get, [](Device& d, const Params&) { return d.gain(); }},
        {"gainmax", Method::Get, [](Device& d, const Params&) { return d.gain(); }},
        {"gainmin", Method::Get, [](Device& d, const Params&) { return d.gain(); }},
        {"gain", Method::Put,
         [](Device& d, const Params& p) {
             int value = 0;
             if (auto bad = ReadInt(p, "Gain", value)) return *bad;
             return d.setGain(value);
         }},
        {"gains", Method::Get,
         [](Device&, const Params&) {
             return NotImplemented(
                 QStringLiteral("The gain is a number: see Gain, GainMin and GainMax."));
         }},

        // Settings for the next exposure.
        {"binx", Method::Get, [](Device& d, const Params&) { return d.bin(); }},
        {"biny", Method::Get, [](Device& d, const Params&) { return d.bin(); }},
        {"binx", Method::Put,
         [](Device& d, const Params& p) {
             int value = 0;
             if (auto bad = ReadInt(p, "BinX", value)) return *bad;
             return d.setBin(value);
         }},
        {"biny", Method::Put,
         [](Device& d, const Params& p) {
             int value = 0;
             if (auto bad = ReadInt(p, "BinY", value)) return *bad;
             return d.setBin(value);
         }},
        {"startx", Method::Get,
         [](Device& d, const Params&) { return d.subframe(Device::Field::StartX); }},
        {"starty", Method::Get,
         [](Device& d, const Params&) { return d.subframe(Device::Field::StartY); }},
        {"numx", Method::Get,
         [](Device& d, const Params&) { return d.subframe(Device::Field::NumX); }},
        {"numy", Method::Get,
         [](Device& d, const Params&) { return d.subframe(Device::Field::NumY); }},
        {"startx", Method::Put,
         [](Device& d, const Params& p) {
             return SetSubframe(d, p, "StartX", Device::Field::StartX);
         }},
        {"starty", Method::Put,
         [](Device& d, const Params& p) {
             return SetSubframe(d, p, "StartY", Device::Field::StartY);
         }},
        {"numx", Method::Put,
         [](Device& d, const Params& p) { return SetSubframe(d, p, "NumX", Device::Field::NumX); }},
        {"numy", Method::Put,
         [](Device& d, const Params& p) { return SetSubframe(d, p, "NumY", Device::Field::NumY); }},
        {"readoutmode", Method::Get, [](Device& d, const Params&) { return Fact(d, JsonInt(0)); }},
        {"readoutmode", Method::Put,
         [](Device& d, const Params& p) {
             int value = 0;
             if (auto bad = ReadInt(p, "ReadoutMode", value)) return *bad;
             if (auto refused = d.notConnected()) return *refused;
             if (value != 0)
                 return Answer::Error(error::kInvalidValue,
                                      QStringLiteral("Readout mode %1 is refused: the camera has "
                                                     "one, 0 (Normal).")
                                          .arg(value));
             return Answer::Done();
         }},

        // Exposures.
        {"camerastate", Method::Get, [](Device& d, const Params&) { return d.cameraState(); }},
        {"imageready", Method::Get, [](Device& d, const Params&) { return d.imageReady(); }},
        {"percentcompleted", Method::Get,
         [](Device& d, const Params&) { return d.percentCompleted(); }},
        {"lastexposureduration", Method::Get,
         [](Device& d, const Params&) { return d.lastExposureDuration(); }},
        {"lastexposurestarttime", Method::Get,
         [](Device& d, const Params&) { return d.lastExposureStartTime(); }},
        {"startexposure", Method::Put,
         [](Device& d, const Params& p) {
             double seconds = 0;
             bool light = true;
             if (auto bad = ReadDouble(p, "Duration", seconds)) return *bad;
             if (auto bad = ReadBool(p, "Light", light)) return *bad;
             return d.startExposure(seconds, light);
         }},
        {"abortexposure", Method::Put, [](Device& d, const Params&) { return d.abortExposure(); }},
    };
    return rows;
}

bool AcceptsImageBytes(const Request& request) {
    for (const auto& [name, value] : request.headers)
        if (name.compare("accept", Qt::CaseInsensitive) == 0 &&
            value.toLower().contains("application/imagebytes"))
            return true;
    return false;
}

}  // namespace

Reply Router::Route(const Request& request) {
    const QByteArray& path = request.path;
    const bool get = request.method == "GET";
    const bool put = request.method == "PUT";
    if (!get && !put)
        return BadRequestReply(QStringLiteral("The method %1 is not one of GET and PUT.")
                                   .arg(QString::fromUtf8(request.method)));

    const QList<QByteArray> parts = path.split('/');
    // "/api/v1/camera/0/member" splits into "", "api", "v1", "camera", "0", "member".
    if (parts.size() == 6 && parts[0].isEmpty() && parts[1] == "api" && parts[2] == "v1") {
        if (parts[3] != "camera")
            return BadRequestReply(
                QStringLiteral("There is no device of type \"%1\" here: the one device is "
                               "camera 0 (the type in lower case).")
                    .arg(QString::fromUtf8(parts[3])));
        if (parts[4] != "0")
            return BadRequestReply(
                QStringLiteral("There is no camera number \"%1\" here: the one camera is 0.")
                    .arg(QString::fromUtf8(parts[4])));
        return Member(request, parts[5]);
    }

    const auto managementOnly = [&](const QByteArray& value) {
        if (!get)
            return BadRequestReply(
                QStringLiteral("%1 answers GET only.").arg(QString::fromUtf8(path)));
        const Params params(request);
        return EnvelopeReply(Answer::Of(value), params.clientTransactionId(),
                             m_transactions.Next());
    };
    if (path == "/management/apiversions") return managementOnly("[1]");
    if (path == "/management/v1/description") {
        return managementOnly("{\"ServerName\":" + JsonString(m_facts.serverName) +
                              ",\"Manufacturer\":" + JsonString(m_facts.manufacturer) +
                              ",\"ManufacturerVersion\":" + JsonString(m_facts.version) +
                              ",\"Location\":" + JsonString(m_facts.location) + '}');
    }
    if (path == "/management/v1/configureddevices") {
        return managementOnly(
            "[{\"DeviceName\":\"Star 1 CCD\",\"DeviceType\":\"Camera\","
            "\"DeviceNumber\":0,\"UniqueID\":" +
            JsonString(m_facts.uniqueId) + "}]");
    }
    if (path == "/setup" || path == "/setup/v1/camera/0/setup") {
        if (!get)
            return BadRequestReply(
                QStringLiteral("%1 answers GET only.").arg(QString::fromUtf8(path)));
        return {.status = 200,
                .contentType = QByteArrayLiteral("text/html; charset=utf-8"),
                .body = SetupPage(m_device.view(), m_facts)};
    }
    return BadRequestReply(QStringLiteral("There is nothing at %1. The camera is at "
                                          "/api/v1/camera/0/<member>, its page at /setup.")
                               .arg(QString::fromUtf8(path)));
}

Reply Router::Member(const Request& request, const QByteArray& member) {
    const Method method = request.method == "PUT" ? Method::Put : Method::Get;
    const MemberRow* found = nullptr;
    bool otherMethod = false;
    bool otherCase = false;
    for (const MemberRow& row : Members()) {
        if (member == row.name) {
            if (row.method == method) {
                found = &row;
                break;
            }
            otherMethod = true;
        } else if (member.compare(row.name, Qt::CaseInsensitive) == 0) {
            otherCase = true;
        }
    }
    const bool image = member == "imagearray" || member == "imagearrayvariant";
    if (!found && !image) {
        if (otherMethod)
            return BadRequestReply(
                QStringLiteral("The member %1 does not answer %2.")
                    .arg(QString::fromUtf8(member), QString::fromUtf8(request.method)));
        if (otherCase || member.compare("imagearray", Qt::CaseInsensitive) == 0 ||
            member.compare("imagearrayvariant", Qt::CaseInsensitive) == 0)
            return BadRequestReply(QStringLiteral("The member %1 is not known: member names are "
                                                  "written in lower case.")
                                       .arg(QString::fromUtf8(member)));
        return BadRequestReply(
            QStringLiteral("The camera has no member %1.").arg(QString::fromUtf8(member)));
    }
    const Params params(request);
    if (image) {
        if (method != Method::Get)
            return BadRequestReply(
                QStringLiteral("The member %1 answers GET only.").arg(QString::fromUtf8(member)));
        return ImageArray(request, params);
    }
    const Answer answer = found->handler(m_device, params);
    // A bad request gives no reply of the device's, so it takes no transaction number.
    if (answer.badRequest) return BadRequestReply(*answer.badRequest);
    return EnvelopeReply(answer, params.clientTransactionId(), m_transactions.Next());
}

Reply Router::ImageArray(const Request& request, const Params& params) {
    const CameraDevice::ImageOrError got = m_device.image();
    const quint32 clientId = params.clientTransactionId();
    const quint32 serverId = m_transactions.Next();
    if (AcceptsImageBytes(request)) {
        return {.status = 200,
                .contentType = QByteArrayLiteral("application/imagebytes"),
                .body = got.image ? ImageBytes(*got.image, clientId, serverId)
                                  : ImageBytesError(got.error.errorNumber, got.error.errorMessage,
                                                    clientId, serverId)};
    }
    if (!got.image) return EnvelopeReply(got.error, clientId, serverId);
    return {.status = 200,
            .contentType = QByteArrayLiteral("application/json; charset=utf-8"),
            .body = ImageArrayJson(*got.image, clientId, serverId)};
}

}  // namespace alpaca
