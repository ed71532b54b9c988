#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

namespace core {

// The site settings that the operator may change: command line over the settings file over
// the defaults below.
struct Settings {
    // gpib[:BOARD:PAD] | sim | sim:absent | prologix:...; the simulator only when asked, so
    // an installed program never passes simulated frames off as real ones.
    QString camera = QStringLiteral("gpib:0:1");
    QString imageRoot;  // default ~/CCDImages
    QString dataDir;    // default: the user's application data directory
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
    // One line for each key of the settings file that is no option of this program, naming
    // the file and the key; the caller prints them on the terminal. The key is ignored.
    QStringList warnings;
    // One text for each bad value in the settings file that the command line does not
    // override, naming the file, the key, the value and the default used instead; the caller
    // shows them in a box and on the terminal, and goes on with the defaults.
    QStringList fileProblems;
};

// The image root when none is given: "CCDImages" in the user's home. The only one the program
// makes when it is missing; any other may be a data disk that is not mounted.
QString DefaultImageRoot();
// Gives the toolkit the program's name and version, which name the settings file and answer
// --version. It sets no display name on purpose: on X11 the toolkit appends that to every
// window's caption ("Error — Tessaly").
void NameProgram();

// Path of the settings file (INI) in the user's configuration directory.
QString SettingsFilePath();

// The file's text for `key`, or nothing when it has no such key. An unquoted value with commas
// comes back from the INI reader as a list: it is joined again.
std::optional<QString> SettingsFileText(const QSettings& file, const QString& key);
// A key as read from a settings file with each control character written as \xNN, so that the
// keys of a binary or damaged file cannot drive the terminal a warning is printed on.
QString PrintableSettingsKey(const QString& key);

// Reads `file` for defaults, then the arguments (args[0] is the program name). Needs no window
// system, so it can answer before one is opened. A bad value on the command line gives
// exitText with a one-line reason and exitWithError; a bad value in the file gives a line of
// fileProblems and its default. The toolkit's own window-system options (-platform NAME, -style
// NAME, -display NAME and the like) are left for the toolkit and not refused.
ParsedCommandLine ParseCommandLine(const QStringList& args, QSettings& file);

// Where a Prologix-compatible GPIB adapter is: a serial device (a path starting with "/") or a
// TCP host and port, and the camera's primary address behind it.
struct PrologixAddress {
    QString device;  // empty for TCP
    QString host;
    quint16 port = 1234;
    int pad = 1;
};

// Reads "prologix:HOST[:PORT[:PAD]]" or "prologix:/DEVICE[:PAD]"; nothing when the text is not
// one of these, the port is not 1 to 65535 or the address is past 30.
std::optional<PrologixAddress> ParsePrologixSetting(const QString& text);

// The simulated controller's options, from "sim" and any of these after it, each after a
// colon, in any order: "absent" (switched off), "timeout=SECONDS" (its device time-out, more
// than 0 and at most 60), "image-times-out" (the image never comes), "short-image=BYTES" (only
// that many image bytes come, fewer than the whole frame). They set the simulator's faults for
// trials and tests, through the same setting that chooses the backend.
struct SimOptions {
    bool absent = false;
    std::optional<double> timeoutSeconds;
    bool imageTimesOut = false;
    std::optional<long> shortImageBytes;
    // The simulated controller needs none of the real one's time: every wait of an exposure
    // is a hundredth as long, so trials of whole sequences run quickly.
    bool quick = false;
};

// Reads a simulator setting ("sim", "sim:absent", "sim:timeout=0.5:image-times-out", ...);
// nothing when the text is not one, an option is unknown, given twice or out of range.
std::optional<SimOptions> ParseSimSetting(const QString& text);

// Checks a camera backend text: a simulator setting, "gpib", "gpib:BOARD:PAD" or a Prologix
// adapter setting.
bool IsValidCameraSetting(const QString& text);

}  // namespace core
