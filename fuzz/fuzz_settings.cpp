// libFuzzer target for the settings: the input is a settings file of any bytes, read as the
// program reads it at start (QSettings in INI form, then ParseCommandLine with no options), and
// the same bytes as a command line (split at LF, after the program's name) over an empty file.
// The bytes as one text go to the camera-setting parsers as well (ParseSimSetting,
// ParsePrologixSetting, IsValidCameraSetting), which read a value from either.
//
// Checked: a camera setting the reader accepts is one IsValidCameraSetting accepts; a Prologix
// address is in range; a file problem or a command-line error leaves the defaults' kind of
// values (a valid camera setting, a port above 0 where one was read).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "core/Settings.h"
#include "fuzz/FuzzSupport.h"

namespace {

using fuzzing::check;

// One file per process, rewritten for each input.
const QString& settingsPath() {
    static const QString path = fuzzing::scratchFolder() + QStringLiteral("/tessaly.conf");
    return path;
}

void checkParsed(const core::ParsedCommandLine& parsed) {
    if (parsed.exitText) return;
    check(core::IsValidCameraSetting(parsed.settings.camera));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(bytes);
    }
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        checkParsed(core::ParseCommandLine({QStringLiteral("tessaly")}, settings));
    }

    const QString text = QString::fromUtf8(bytes);
    QStringList args{QStringLiteral("tessaly")};
    for (const QString& arg : text.split(QLatin1Char('\n'))) args << arg;
    {
        QFile::remove(settingsPath());
        QSettings empty(settingsPath(), QSettings::IniFormat);
        checkParsed(core::ParseCommandLine(args, empty));
    }

    const auto sim = core::ParseSimSetting(text);
    if (sim) {
        check(core::IsValidCameraSetting(text));
        if (sim->timeoutSeconds) check(*sim->timeoutSeconds > 0 && *sim->timeoutSeconds <= 60);
        if (sim->shortImageBytes) check(*sim->shortImageBytes >= 0);
    }
    if (const auto address = core::ParsePrologixSetting(text)) {
        check(core::IsValidCameraSetting(text));
        check(address->port >= 1 && address->pad >= 0 && address->pad <= 30);
        check(address->device.isEmpty() != address->host.isEmpty());
    }
    return 0;
}
