#include "core/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <optional>

#include "core/Frame.h"

namespace core {

void NameProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
}

QString SettingsFilePath() {
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tessaly"),
                   QStringLiteral("tessaly"));
    return file.fileName();
}

std::optional<PrologixAddress> ParsePrologixSetting(const QString& text) {
    static const QString prefix = QStringLiteral("prologix:");
    if (!text.startsWith(prefix)) return std::nullopt;
    const QString rest = text.mid(prefix.size());
    static const QRegularExpression address(QStringLiteral("^[0-9]{1,2}$"));
    auto readPad = [](const QString& part) -> std::optional<int> {
        if (!address.match(part).hasMatch() || part.toInt() > 30) return std::nullopt;
        return part.toInt();
    };

    PrologixAddress result;
    if (rest.startsWith(u'/')) {
        // Device names may hold colons themselves (by-path names); only a final ":N" is the
        // address.
        result.device = rest;
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon > 0) {
            if (const auto pad = readPad(rest.mid(colon + 1))) {
                result.device = rest.left(colon);
                result.pad = *pad;
            }
        }
        return result.device.size() > 1 ? std::optional(result) : std::nullopt;
    }

    const QStringList parts = rest.split(u':');
    if (parts.size() > 3 || parts[0].isEmpty()) return std::nullopt;
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!hostName.match(parts[0]).hasMatch()) return std::nullopt;
    result.host = parts[0];
    if (parts.size() >= 2) {
        bool ok = false;
        const uint port = parts[1].toUInt(&ok);
        if (!ok || port == 0 || port > 65535) return std::nullopt;
        result.port = quint16(port);
    }
    if (parts.size() == 3) {
        const auto pad = readPad(parts[2]);
        if (!pad) return std::nullopt;
        result.pad = *pad;
    }
    return result;
}

std::optional<SimOptions> ParseSimSetting(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.first() != QLatin1String("sim")) return std::nullopt;
    SimOptions options;
    QSet<QString> seen;
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,3})?$"));
    for (const QString& part : parts.mid(1)) {
        const QString name = part.section(u'=', 0, 0);
        const QString value = part.contains(u'=') ? part.section(u'=', 1) : QString();
        if (seen.contains(name)) return std::nullopt;
        seen.insert(name);
        if (part == QLatin1String("absent")) {
            options.absent = true;
        } else if (part == QLatin1String("quick")) {
            options.quick = true;
        } else if (part == QLatin1String("image-times-out")) {
            options.imageTimesOut = true;
        } else if (name == QLatin1String("timeout") && number.match(value).hasMatch()) {
            const double seconds = value.toDouble();
            if (!(seconds > 0 && seconds <= 60)) return std::nullopt;
            options.timeoutSeconds = seconds;
        } else if (name == QLatin1String("short-image") && number.match(value).hasMatch() &&
                   !value.contains(u'.')) {
            const long bytes = value.toLong();
            if (bytes >= kImageBytes) return std::nullopt;
            options.shortImageBytes = bytes;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

bool IsValidCameraSetting(const QString& text) {
    if (text.startsWith(QStringLiteral("prologix:"))) return ParsePrologixSetting(text).has_value();
    if (text == QLatin1String("sim") || text.startsWith(QLatin1String("sim:")))
        return ParseSimSetting(text).has_value();
    static const QRegularExpression pattern(QStringLiteral("^(gpib|gpib:[0-9]{1,2}:[0-9]{1,2})$"));
    if (!pattern.match(text).hasMatch()) return false;
    if (text.startsWith(QStringLiteral("gpib:"))) {
        const QStringList parts = text.split(u':');
        return parts[2].toInt() <= 30;  // primary addresses run from 0 to 30
    }
    return true;
}

namespace {

ParsedCommandLine Fail(QString reason) {
    ParsedCommandLine result;
    reason = reason.replace(u'\n', u' ').trimmed();
    if (!reason.endsWith(u'.')) reason += u'.';
    result.exitText = QStringLiteral("tessaly: ") + reason +
                      QStringLiteral(" Run tessaly --help for the options.\n");
    result.exitWithError = true;
    return result;
}

// The options the toolkit takes for itself when it opens the window system, with and without
// a value; one or two leading dashes, and "-style=NAME" forms, as the toolkit accepts them.
QStringList WithoutToolkitOptions(const QStringList& args) {
    static const QStringList withValue{"platform",        "platformpluginpath",
                                       "platformtheme",   "plugin",
                                       "qwindowgeometry", "geometry",
                                       "qwindowtitle",    "title",
                                       "qwindowicon",     "icon",
                                       "display",         "style",
                                       "stylesheet",      "session"};
    static const QStringList flags{"reverse", "widgetcount", "nograb", "dograb"};
    QStringList kept;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (i == 0 || !arg.startsWith(u'-') || arg == QStringLiteral("--")) {
            kept << arg;
            continue;
        }
        const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
        if (flags.contains(name)) continue;
        if (name.contains(u'=') && withValue.contains(name.section(u'=', 0, 0))) continue;
        if (withValue.contains(name) && i + 1 < args.size()) {
            ++i;
            continue;
        }
        kept << arg;
    }
    return kept;
}

std::optional<quint16> ParsePort(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return std::nullopt;
    return quint16(port);
}

std::optional<bool> ParseSwitch(const QString& text) {
    static const QStringList yes{"true", "yes", "on", "1"}, no{"false", "no", "off", "0"};
    if (yes.contains(text.trimmed(), Qt::CaseInsensitive)) return true;
    if (no.contains(text.trimmed(), Qt::CaseInsensitive)) return false;
    return std::nullopt;
}

QString DefaultText(const QString& value) {
    return value;
}
QString DefaultText(quint16 value) {
    return QString::number(value);
}
QString DefaultText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// "Settings file FILE, key "KEY": REASON. The default, DEFAULT, is used."
template <class T>
QString FileProblem(const QSettings& file, const QString& key, QString reason, const T& value) {
    if (!reason.endsWith(u'.')) reason += u'.';
    return QStringLiteral("Settings file %1, key \"%2\": %3 The default, %4, is used.")
        .arg(QDir::toNativeSeparators(file.fileName()), key, reason, DefaultText(value));
}

QStringList UnknownKeyWarnings(const QSettings& file, const QList<QCommandLineOption>& known) {
    QStringList warnings;
    for (const QString& key : file.allKeys()) {
        const bool isKnown = std::any_of(known.begin(), known.end(), [&](const auto& option) {
            return option.names().contains(key);
        });
        if (!isKnown)
            warnings.append(QStringLiteral("Settings file %1: unknown key \"%2\" ignored")
                                .arg(file.fileName(), PrintableSettingsKey(key)));
    }
    return warnings;
}

}  // namespace

std::optional<QString> SettingsFileText(const QSettings& file, const QString& key) {
    if (!file.contains(key)) return std::nullopt;
    const QVariant value = file.value(key);
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

QString PrintableSettingsKey(const QString& key) {
    QString text;
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            text += c;
    }
    return text;
}

QString DefaultImageRoot() {
    return QDir::home().filePath(QStringLiteral("CCDImages"));
}

ParsedCommandLine ParseCommandLine(const QStringList& args, QSettings& file) {
    Settings s;
    s.imageRoot = DefaultImageRoot();
    s.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/tessaly");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tessaly: control program for the observatory's CCD camera."));
    const QCommandLineOption camera(QStringLiteral("camera"),
                                    QStringLiteral("Camera backend: gpib or gpib:BOARD:PAD "
                                                   "(Linux GPIB library; default gpib:0:1), "
                                                   "sim (simulated controller), sim:absent (a "
                                                   "controller that is off), "
                                                   "prologix:HOST[:PORT[:PAD]] or "
                                                   "prologix:/dev/DEVICE[:PAD] (Prologix-"
                                                   "compatible GPIB adapter)."),
                                    QStringLiteral("BACKEND"));
    const QCommandLineOption imageRoot(QStringLiteral("image-root"),
                                       QStringLiteral("Folder that holds the night directories; "
                                                      "it must exist (default ~/CCDImages, "
                                                      "created on first use)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("The program's own folder for the log-on log "
                                                    "and star.img."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption telescope(QStringLiteral("telescope"),
                                       QStringLiteral("Telescope computer address shown in the "
                                                      "window at start (default 127.0.0.1)."),
                                       QStringLiteral("HOST"));
    const QCommandLineOption telescopePort(QStringLiteral("telescope-port"),
                                           QStringLiteral("Telescope computer TCP port (default "
                                                          "554)."),
                                           QStringLiteral("N"));
    const QCommandLineOption observatoryUrl(QStringLiteral("observatory-url"),
                                            QStringLiteral("Observatory web address written in "
                                                           "each FITS header."),
                                            QStringLiteral("URL"));
    const QCommandLineOption skipLogon(QStringLiteral("skip-logon"),
                                       QStringLiteral("Open the main window directly."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the program's version."));
    // Every option but help and version is also a key of the settings file.
    const QList<QCommandLineOption> fileOptions{camera,        imageRoot,      dataDir,  telescope,
                                                telescopePort, observatoryUrl, skipLogon};
    parser.addOptions(fileOptions);
    parser.addOptions({help, version});

    const QStringList warnings = UnknownKeyWarnings(file, fileOptions);
    const auto fail = [&warnings](const QString& reason) {
        ParsedCommandLine failed = Fail(reason);
        failed.warnings = warnings;
        return failed;
    };

    if (!parser.parse(WithoutToolkitOptions(args))) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("Unexpected argument: ") + parser.positionalArguments().first());

    ParsedCommandLine result;
    result.warnings = warnings;
    if (parser.isSet(help)) {
        result.exitText = parser.helpText() +
                          QStringLiteral(
                              "\nSettings file (INI; keys are the long option names "
                              "without dashes):\n  ") +
                          SettingsFilePath() + u'\n';
        return result;
    }
    if (parser.isSet(version)) {
        result.exitText = QStringLiteral("tessaly " TESSALY_VERSION "\n");
        return result;
    }

    // Each setting from the command line, else from the file, else its default. A bad value
    // on the command line refuses the start; one in the file is named and its default used.
    QStringList fileProblems;
    std::optional<QString> refusal;
    const auto take = [&](const QCommandLineOption& option, auto& target, const auto& read) {
        const QString key = option.names().constFirst();
        const bool given = parser.isSet(option);
        const std::optional<QString> text =
            given ? parser.value(option) : SettingsFileText(file, key);
        if (!text || refusal) return;
        QString reason;
        if (const auto value = read(*text, reason)) {
            target = *value;
        } else if (given) {
            refusal = reason;
        } else {
            fileProblems.append(FileProblem(file, key, reason, target));
        }
    };
    const auto any = [](const QString& text, QString&) { return std::optional(text); };
    const auto nonEmpty = [](const QString& what) {
        return [what](const QString& text, QString& reason) -> std::optional<QString> {
            if (!text.isEmpty()) return text;
            reason = what + QStringLiteral(" may not be empty.");
            return std::nullopt;
        };
    };
    take(camera, s.camera, [](const QString& text, QString& reason) -> std::optional<QString> {
        if (IsValidCameraSetting(text)) return text;
        reason = QStringLiteral("Unknown camera backend: ") + text +
                 QStringLiteral(
                     " (use sim, sim:absent, gpib, gpib:BOARD:PAD, "
                     "prologix:HOST[:PORT[:PAD]] or prologix:/dev/DEVICE[:PAD])");
        return std::nullopt;
    });
    take(imageRoot, s.imageRoot, nonEmpty(QStringLiteral("The image root")));
    take(dataDir, s.dataDir, nonEmpty(QStringLiteral("The data directory")));
    take(telescope, s.telescopeHost, any);
    take(telescopePort, s.telescopePort,
         [](const QString& text, QString& reason) -> std::optional<quint16> {
             const auto port = ParsePort(text);
             if (!port) reason = QStringLiteral("Not a TCP port (1 to 65535): ") + text;
             return port;
         });
    take(observatoryUrl, s.observatoryUrl, any);
    if (parser.isSet(skipLogon)) {
        s.skipLogon = true;
    } else {
        take(skipLogon, s.skipLogon, [](const QString& text, QString& reason) {
            const auto value = ParseSwitch(text);
            if (!value) reason = QStringLiteral("Neither true nor false: ") + text;
            return value;
        });
    }
    if (refusal) return fail(*refusal);
    if (s.imageRoot.startsWith(QStringLiteral("~/")))
        s.imageRoot = QDir::home().filePath(s.imageRoot.mid(2));
    if (s.dataDir.startsWith(QStringLiteral("~/")))
        s.dataDir = QDir::home().filePath(s.dataDir.mid(2));

    result.settings = s;
    result.fileProblems = fileProblems;
    return result;
}

}  // namespace core
