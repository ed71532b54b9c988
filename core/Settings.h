#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

namespace core {

// The site settings that the operator may change: command line over the settings file over
// the defaults below.
struct Settings {
    QString camera = QStringLiteral("sim");  // sim | sim:absent | gpib | gpib:BOARD:PAD
    QString imageRoot;                        // default ~/CCDImages
    QString dataDir;                          // default: the user's application data directory
    QString telescopeHost = QStringLiteral("127.0.0.1");
    quint16 telescopePort = 554;
    QString observatoryUrl = QStringLiteral("https://observatory.example/");
    bool skipLogon = false;
};

struct ParsedCommandLine {
    Settings settings;
    // When set, print this text and exit (to standard output for --help and --version, with
    // a non-zero status for an error).
    std::optional<QString> exitText;
    bool exitWithError = false;
};

// Path of the settings file (INI) in the user's configuration directory.
QString SettingsFilePath();

// Reads `file` for defaults, then the arguments (args[0] is the program name). A bad value
// gives exitText with the reason and exitWithError.
ParsedCommandLine ParseCommandLine(const QStringList& args, QSettings& file);

// Checks a camera backend text: "sim", "sim:absent", "gpib" or "gpib:BOARD:PAD".
bool IsValidCameraSetting(const QString& text);

}  // namespace core
