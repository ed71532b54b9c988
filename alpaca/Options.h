#pragma once
// What tessaly-alpaca is told at start: the command line over its own settings file (INI,
// "tessaly-alpaca.ini" beside the window program's "tessaly.ini") over the defaults. The
// file's keys are the long option names without the dashes, and "uniqueid": the device's
// identity for Alpaca clients, made once and kept there. Nothing here is changeable over the
// network: the camera setting in particular is read only from these two places.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

namespace alpaca {

struct Options {
    QString camera = QStringLiteral("gpib:0:1");  // as the window program's --camera
    // Loopback unless told otherwise: Alpaca has no authentication.
    QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 11111;           // 0: any free port
    quint16 discoveryPort = 32227;  // 0: no discovery
    QString uniqueId;
};

struct ParsedOptions {
    Options options;
    // When set, print this text and exit: to standard output with status 0 for --help and
    // --version, to standard error with status 2 when exitWithError (a bad value, named with
    // where it came from: the option, or the file and key).
    std::optional<QString> exitText;
    bool exitWithError = false;
    // Lines for the terminal that do not stop the start: a key of the file that is no setting
    // (ignored), a UniqueID that could not be saved (this run's ID is used).
    QStringList warnings;
};

// The settings file in the user's configuration directory.
QString OptionsFilePath();

// Reads `settingsPath` (a missing file is no error) and then `args` (args[0] the program's
// name). When all is well and the file holds no UniqueID, makes one and adds it to the file,
// keeping what the file says; when the file cannot be written, says so in warnings and uses
// the new ID for this run.
ParsedOptions ParseOptions(const QStringList& args, const QString& settingsPath);

// A new UniqueID: a random (version 4) UUID, 122 random bits from the system's generator.
QString NewUniqueId();

}  // namespace alpaca
