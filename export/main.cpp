// tessaly-export: writes a standard FITS copy of every frame of a night directory into another
// directory, for reduction programs. The logic is in NightExport.h; this is its command line.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "export/NightExport.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-export"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a standard FITS copy of every frame in NIGHT_DIR into OUT_DIR, "
                       "under the same name, for astropy, ccdproc and Siril. NIGHT_DIR is only "
                       "read."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption overwriteOption(
        QStringLiteral("overwrite"), QStringLiteral("Replace files of the same name in OUT_DIR."));
    const QCommandLineOption offsetOption(
        QStringLiteral("utc-offset"),
        QStringLiteral("The offset from UTC of the clock the night was recorded by, as +HH:MM or "
                       "-HH:MM (default: this computer's time zone for each frame's date)."),
        QStringLiteral("OFFSET"));
    parser.addOption(overwriteOption);
    parser.addOption(offsetOption);
    parser.addPositionalArgument(QStringLiteral("NIGHT_DIR"),
                                 QStringLiteral("The night directory the program wrote."));
    parser.addPositionalArgument(QStringLiteral("OUT_DIR"),
                                 QStringLiteral("Where the copies go; made when missing."));

    // Wrong use is exit status 2, as an unreadable night: nothing was exported.
    if (!parser.parse(QCoreApplication::arguments())) {
        // parse() runs before process(), because process() exits by itself on an unknown option;
        // this way wrong use returns 2 with the parser's own message.
        err << "tessaly-export: " << parser.errorText() << "\n";
        return 2;
    }
    // On --help or --version this prints and exits; with neither it returns and the run continues.
    parser.process(app);  // --help and --version
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 2) {
        err << "tessaly-export: give NIGHT_DIR and OUT_DIR (see --help)\n";
        return 2;
    }

    exporting::ExportOptions options;
    options.nightDirectory = arguments[0];
    options.outDirectory = arguments[1];
    options.overwrite = parser.isSet(overwriteOption);
    if (parser.isSet(offsetOption)) {
        // An empty result from ParseUtcOffset marks text that is not an offset; without the option
        // the field keeps its default.
        options.zone.offsetSeconds = exporting::ParseUtcOffset(parser.value(offsetOption));
        if (!options.zone.offsetSeconds) {
            err << "tessaly-export: --utc-offset " << parser.value(offsetOption)
                << " is not an offset such as +01:00 or -04:30\n";
            return 2;
        }
    }

    // Progress on a terminal only, one line rewritten in place.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // ExportNight calls this with the count done, the total and the current name; off a terminal
    // it writes nothing, so a redirected stderr holds no control codes.
    const auto progress = [&](int done, int total, const QString& name) {
        if (!terminal) return;
        // A carriage return and the ANSI erase-to-end-of-line code redraw one line in place, such
        // as "3 of 40: M42Or_3.fit".
        err << "\r\033[K" << done << " of " << total << ": " << name;
        // After the last frame the line is erased, so the summary starts on a clean line.
        if (done == total) err << "\r\033[K";
        err.flush();
    };

    const exporting::ExportReport report =
        exporting::ExportNight(options, files::SystemFileSystem(), progress);
    // A fatal report's summary goes to stderr and any other to stdout; both take the exit status
    // from the report.
    if (report.fatal) {
        err << "tessaly-export: " << exporting::SummaryText(report);
        return report.ExitStatus();
    }
    out << exporting::SummaryText(report);
    return report.ExitStatus();
}
