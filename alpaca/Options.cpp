#include "alpaca/Options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QUuid>
#include <algorithm>
#include <functional>

#include "core/Settings.h"

namespace alpaca {

namespace {

const QString kProgram = QStringLiteral("tessaly-alpaca");
const QString kIdKey = QStringLiteral("uniqueid");

std::optional<quint16> ParsePortNumber(const QString& text, QString& reason) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (digits.match(text).hasMatch() && text.toUInt() <= 65535) return quint16(text.toUInt());
    reason = QStringLiteral("not a port number (0 to 65535)");
    return std::nullopt;
}

std::optional<QHostAddress> ParseAddress(const QString& text, QString& reason) {
    QHostAddress address;
    if (address.setAddress(text) && (address.protocol() == QAbstractSocket::IPv4Protocol ||
                                     address.protocol() == QAbstractSocket::IPv6Protocol))
        return address;
    reason = QStringLiteral("not an IPv4 or IPv6 address (such as 127.0.0.1 or 0.0.0.0)");
    return std::nullopt;
}

std::optional<QString> ParseCamera(const QString& text, QString& reason) {
    if (core::IsValidCameraSetting(text)) return text;
    reason = QStringLiteral(
        "not a camera backend (sim, sim:absent, gpib, gpib:BOARD:PAD, "
        "prologix:HOST[:PORT[:PAD]] or prologix:/dev/DEVICE[:PAD])");
    return std::nullopt;
}

// A UniqueID someone may have edited: printable, short, no blanks.
bool IsUsableId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z._{}-]{1,64}$"));
    return pattern.match(text).hasMatch();
}

// Adds the ID to the settings file as one more line, so that the operator's comments and
// layout stay: after the last line, or before the first section when the file has sections
// (a key before any section belongs to none). Written whole under a temporary name first.
std::optional<QString> SaveUniqueId(const QString& path, const QString& id) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot make the folder ") + info.absolutePath();
    QByteArray text;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) return existing.errorString();
        text = existing.readAll();
    }
    const QByteArray lines = "# The device's identity for Alpaca clients, made once; keep it.\n" +
                             kIdKey.toUtf8() + '=' + id.toUtf8() + '\n';
    static const QRegularExpression section(QStringLiteral("^\\s*\\["),
                                            QRegularExpression::MultilineOption);
    if (section.match(QString::fromUtf8(text)).hasMatch()) {
        text.prepend(lines);
    } else {
        if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
        text += lines;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

}  // namespace

QString OptionsFilePath() {
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tessaly"), kProgram);
    return file.fileName();
}

QString NewUniqueId() {
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

ParsedOptions ParseOptions(const QStringList& args, const QString& settingsPath) {
    ParsedOptions result;
    Options& o = result.options;
    QSettings file(settingsPath, QSettings::IniFormat);
    const QString fileName = QDir::toNativeSeparators(settingsPath);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the observatory's CCD camera as an ASCOM Alpaca camera device. "
                       "Alpaca has no authentication: anyone who reaches the port drives the "
                       "camera, so it listens on this computer only unless told otherwise."));
    const QCommandLineOption camera(QStringLiteral("camera"),
                                    QStringLiteral("Camera backend as for tessaly: gpib or "
                                                   "gpib:BOARD:PAD, prologix:HOST[:PORT[:PAD]], "
                                                   "prologix:/dev/DEVICE[:PAD], sim, sim:absent "
                                                   "(default gpib:0:1)."),
                                    QStringLiteral("SETTING"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to serve on: 127.0.0.1 (the "
                                                   "default, this computer only), an address "
                                                   "of this computer, or 0.0.0.0 for every one."),
                                    QStringLiteral("ADDRESS"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("HTTP port (default 11111; 0 takes any free "
                                                 "port and prints it)."),
                                  QStringLiteral("N"));
    const QCommandLineOption discoveryPort(QStringLiteral("discovery-port"),
                                           QStringLiteral("UDP port of Alpaca discovery "
                                                          "(default 32227; 0 turns it off)."),
                                           QStringLiteral("N"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the program's version."));
    const QList<QCommandLineOption> fileOptions{camera, listen, port, discoveryPort};
    parser.addOptions(fileOptions);
    parser.addOptions({help, version});

    for (const QString& key : file.allKeys()) {
        const bool known = key == kIdKey || std::any_of(fileOptions.begin(), fileOptions.end(),
                                                        [&](const auto& option) {
                                                            return option.names().contains(key);
                                                        });
        if (!known)
            result.warnings.append(QStringLiteral("Settings file %1: unknown key \"%2\" ignored")
                                       .arg(fileName, core::PrintableSettingsKey(key)));
    }
    const auto refuse = [&](const QString& reason) {
        result.exitText = kProgram + QStringLiteral(": ") + reason + u'\n';
        result.exitWithError = true;
        return result;
    };

    if (!parser.parse(args))
        return refuse(parser.errorText() +
                      QStringLiteral(". Run tessaly-alpaca --help for the options."));
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument: ") +
                      parser.positionalArguments().first());
    if (parser.isSet(help)) {
        result.exitText = parser.helpText() +
                          QStringLiteral(
                              "\nSettings file (INI; keys are the long option names "
                              "without dashes):\n  ") +
                          fileName + u'\n';
        return result;
    }
    if (parser.isSet(version)) {
        result.exitText = kProgram + QStringLiteral(" " TESSALY_VERSION "\n");
        return result;
    }

    // Each value from the command line, else from the file, else its default. A bad value
    // from either stops the start: a device that came up on another port or camera than
    // asked would be worse than one that says why it did not.
    std::optional<QString> refusal;
    const auto take = [&](const QCommandLineOption& option, auto& target, const auto& read) {
        if (refusal) return;
        const QString key = option.names().constFirst();
        const bool given = parser.isSet(option);
        const std::optional<QString> text =
            given ? parser.value(option) : core::SettingsFileText(file, key);
        if (!text) return;
        QString reason;
        if (const auto value = read(*text, reason)) {
            target = *value;
        } else if (given) {
            refusal = QStringLiteral("--%1 %2: %3.").arg(key, *text, reason);
        } else {
            refusal = QStringLiteral("settings file %1, key \"%2\": \"%3\" is %4.")
                          .arg(fileName, key, *text, reason);
        }
    };
    take(camera, o.camera, ParseCamera);
    take(listen, o.listen, ParseAddress);
    take(port, o.port, ParsePortNumber);
    take(discoveryPort, o.discoveryPort, ParsePortNumber);
    if (refusal) return refuse(*refusal);

    if (const std::optional<QString> id = core::SettingsFileText(file, kIdKey)) {
        if (!IsUsableId(*id))
            return refuse(QStringLiteral("settings file %1, key \"%2\": \"%3\" is no UniqueID "
                                         "(letters, digits and - . _ { }, up to 64); remove the "
                                         "line to make a new one, and add the device to the "
                                         "clients again.")
                              .arg(fileName, kIdKey, *id));
        o.uniqueId = *id;
    } else {
        o.uniqueId = NewUniqueId();
        if (const auto problem = SaveUniqueId(settingsPath, o.uniqueId))
            result.warnings.append(QStringLiteral("The device's UniqueID cannot be saved in %1 "
                                                  "(%2): this run uses %3, and clients will "
                                                  "see a new device after a restart.")
                                       .arg(fileName, *problem, o.uniqueId));
    }
    return result;
}

}  // namespace alpaca
