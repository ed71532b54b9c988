// The night export: a night crossing midnight exported and read back with CFITSIO (cards,
// dates, pixels in the stated orientation, fitsverify), the dating of older files by the night
// log, what is skipped and why, existing files and --overwrite, write failures, and the
// command line's exit statuses.
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "FaultyFileSystem.h"
#include "FitsReadBack.h"
#include "NightFixture.h"
#include "export/NightExport.h"

namespace {

using exporting::FileOutcome;
using Result = FileOutcome::Result;

// Every entry under `directory` with its type, size and content hash: the night before and
// after an export must be the same.
QStringList Snapshot(const QString& directory) {
    // Each entry holds path, size and modification time in milliseconds; regular files that are
    // not links also get an MD5 of their bytes, so any change in content, size or timestamp shows
    // up.
    QStringList entries;
    QDirIterator it(directory,
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = path + u' ' + QString::number(info.size()) + u' ' +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
        QFile file(path);
        // Only regular files are hashed; directories, links and other entries are compared by
        // path, size and time alone.
        if (info.isFile() && !info.isSymLink() &&
            file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            entry += u' ' +
                     QString::fromLatin1(
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
        entries << entry;
    }
    // Sorting makes the list independent of the iterator's order, so two snapshots compare equal
    // whenever the tree is the same.
    entries.sort();
    return entries;
}

// Names directly inside the directory, hidden ones included, sorted by name: the order the export
// report is expected to follow.
QStringList Entries(const QString& directory) {
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns the first outcome with that name, or null when the report has none.
const FileOutcome* Find(const exporting::ExportReport& report, const QString& name) {
    for (const FileOutcome& f : report.files)
        if (f.name == name) return &f;
    return nullptr;
}

// Options shared by the tests; the fixed offset of 3600 s keeps the dates independent of the
// computer's zone.
exporting::ExportOptions Options(const QString& night, const QString& out) {
    exporting::ExportOptions options;
    options.nightDirectory = night;
    options.outDirectory = out;
    options.zone.offsetSeconds = 3600;  // the observatory's clock on UTC+01:00
    return options;
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when every byte was written; an empty array makes an empty file.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Outcome of one command-line run; -1 stands for a run that did not exit normally.
struct Run {
    int status = -1;
    QString out, err;
};

// Runs the export command whose path the build defines as TESSALY_EXPORT. An empty environment
// leaves the child with this process's own. A run that does not finish within 120 s, or that
// crashes, reports status -1, which fails every status comparison.
Run Export(const QStringList& arguments, const QProcessEnvironment& environment = {}) {
    QProcess process;
    if (!environment.isEmpty()) process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TESSALY_EXPORT), arguments);
    Run run;
    if (!process.waitForFinished(120000)) return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

}  // namespace

class TestExport : public QObject {
    Q_OBJECT

private:
    // One night crossing midnight, exported once for the tests that only read it.
    QTemporaryDir m_root;
    // Paths of the fixture night and of its single shared export output.
    QString m_night, m_out;
    // The night as it was before the export, to show the export only reads it.
    QStringList m_nightBefore;
    exporting::ExportReport m_report;
    QList<std::pair<int, int>> m_progress;  // done, total
    // The name passed with each progress call, compared only after sorting since copies finish in
    // any order.
    QStringList m_progressNames;

private Q_SLOTS:
    // Runs once before the tests: writes the crossing night, snapshots it and exports it,
    // recording each progress call; the tests that only read the result share m_report.
    void initTestCase() {
        m_night = nightfixture::WriteCrossingNight(m_root.path());
        QVERIFY(!m_night.isEmpty());
        m_nightBefore = Snapshot(m_night);
        m_out = m_root.filePath("out");
        m_report = exporting::ExportNight(Options(m_night, m_out), files::SystemFileSystem(),
                                          [&](int done, int total, const QString& name) {
                                              m_progress << std::pair(done, total);
                                              m_progressNames << name;
                                          });
    }

    // Copies run side by side, yet the report lists the night in name order and the
    // progress counts every entry once, up to the total.
    void reportAndProgressCoverTheNight() {
        // The report follows the directory's name order, progress must count 1, 2, and so on up to
        // the total in call order, while the names reported with it may come in any order and so
        // are sorted before comparing.
        const QStringList entries = Entries(m_night);
        QStringList reported;
        for (const FileOutcome& f : m_report.files) reported << f.name;
        QCOMPARE(reported, entries);
        QCOMPARE(m_progress.size(), entries.size());
        for (int i = 0; i < m_progress.size(); ++i)
            QCOMPARE(m_progress[i], std::pair(i + 1, int(entries.size())));
        QStringList names = m_progressNames;
        names.sort();
        QCOMPARE(names, entries);
    }

    // Every frame of a night that crosses midnight, with its kind, its exposure as numbers and
    // its start in UTC (the clock on UTC+01:00; M42Or_2 begun at 23:59:40 and saved after
    // midnight by an older version is dated the day before its DATE-OBS), the chip's facts,
    // the recorded target, a HISTORY card naming the source, pixels equal to the source's and
    // to the camera's frame turned half round; fitsverify finds nothing; the night is unchanged.
    void exportsCrossingNight_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("imageType");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The expected starts are the local starts one hour earlier for the UTC+01:00 clock:
        // Bias_1 begun at 19:40:10 reads 18:40:10, and DATE-END adds the exposure, so a 0 s bias
        // ends when it starts.
        QTest::newRow("bias") << "Bias_1.fit"
                              << "Bias Frame" << 0.0 << "2026-12-13T18:40:10"
                              << "2026-12-13T18:40:10";
        QTest::newRow("dark") << "Dark_2.fit"
                              << "Dark Frame" << 30.0 << "2026-12-13T18:47:00"
                              << "2026-12-13T18:47:30";
        QTest::newRow("flat") << "Flat_3.fit"
                              << "Flat Field" << 5.0 << "2026-12-13T18:55:30"
                              << "2026-12-13T18:55:35";
        QTest::newRow("light before midnight") << "M42Or_1.fit"
                                               << "Light Frame" << 30.0 << "2026-12-13T22:58:10"
                                               << "2026-12-13T22:58:40";
        // M42Or_2 began at 23:59:40 local and was saved after midnight by an older version, so its
        // source DATE-OBS carries the next day; the export moves it back one day, giving 22:59:40
        // UTC on the night's own date.
        QTest::newRow("light saved after midnight")
            << "M42Or_2.fit"
            << "Light Frame" << 30.0 << "2026-12-13T22:59:40"
            << "2026-12-13T23:00:10";
        // M42Or_3 truly began after local midnight, at 00:01:00, which in UTC is 23:01:00 of the
        // day before, so it too carries the night's date.
        QTest::newRow("light after midnight") << "M42Or_3.fit"
                                              << "Light Frame" << 30.0 << "2026-12-13T23:01:00"
                                              << "2026-12-13T23:01:30";
    }

    void exportsCrossingNight() {
        QFETCH(QString, name);
        QFETCH(QString, imageType);
        QFETCH(double, seconds);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const exporting::ExportReport& report = m_report;
        // The report-wide checks repeat in each row: no fatal error, all 12 frames written, one
        // entry taken as the night log, and the night untouched.
        QVERIFY2(!report.fatal, qPrintable(exporting::SummaryText(report)));
        QCOMPARE(report.ExitStatus(), 0);
        QCOMPARE(report.Count(Result::Written), 12);
        QCOMPARE(report.Count(Result::NightLog), 1);
        QCOMPARE(Snapshot(m_night), m_nightBefore);
        const QString night = m_night;
        const QString out = m_out;
        const FileOutcome* outcome = Find(report, name);
        QVERIFY(outcome);
        // Only the frame saved after midnight is reported as moved back a day.
        QCOMPARE(outcome->movedBack, name == u"M42Or_2.fit");

        const ReadBack copy = ReadFits(out + u'/' + name);
        QCOMPARE(copy.status, 0);
        const auto& k = copy.keys;
        QCOMPARE(k.value("IMAGETYP"), imageType);
        QCOMPARE(k.value("EXPTIME").toDouble(), seconds);
        QCOMPARE(k.value("EXPOSURE").toDouble(), seconds);
        QCOMPARE(k.value("DATE-OBS"), start);
        QCOMPARE(k.value("DATE-END"), end);
        // MJD-OBS is checked against 40587 plus the UTC start in days since the Unix epoch,
        // rounded to six decimals, about 0.09 s.
        const QDateTime utc = QDateTime::fromString(start, Qt::ISODate).toUTC();
        QCOMPARE(k.value("MJD-OBS").toDouble(),
                 std::round((40587 + utc.toSecsSinceEpoch() / 86400.0) * 1e6) / 1e6);
        QCOMPARE(k.value("CCD-TEMP"), QStringLiteral("-45.3"));
        for (const char* key : {"XPIXSZ", "YPIXSZ", "PIXSIZE1", "PIXSIZE2"})
            QCOMPARE(k.value(key).toDouble(), 23.0);
        QCOMPARE(k.value("XBINNING"), QStringLiteral("1"));
        QCOMPARE(k.value("YBINNING"), QStringLiteral("1"));
        QCOMPARE(k.value("EGAIN").toDouble(), 40.74);
        QCOMPARE(k.value("RDNOISE").toDouble(), 15.42);
        QCOMPARE(k.value("INSTRUME"), QStringLiteral("Star 1 Photometrics CCD"));
        QCOMPARE(k.value("TELESCOP"), QStringLiteral("18-inch Ritchey Chretien Telescope"));
        QCOMPARE(k.value("OBSERVER"), QStringLiteral("Calderine State University"));
        QCOMPARE(k.value("OBSERVAT"), QStringLiteral("Tolvar Observatory"));
        QCOMPARE(k.value("ROWORDER"), QStringLiteral("BOTTOM-UP"));
        QVERIFY2(copy.history.contains("20261213-18inch/" + name), qPrintable(copy.history));
        if (imageType == u"Light Frame") {
            QCOMPARE(k.value("OBJECT"), QStringLiteral("M 42 Orion"));
            QCOMPARE(k.value("OBJCTRA"), QStringLiteral("05 35 17.300"));
            QCOMPARE(k.value("OBJCTDEC"), QStringLiteral("-05 23 28.00"));
            // RA and DEC in degrees are compared to four decimals: 05 35 17.300 is 5.588139 h,
            // times 15 gives 83.822083, and -05 23 28.00 gives -5.391111.
            QCOMPARE(qRound(k.value("RA").toDouble() * 1e4), qRound(83.822083 * 1e4));
            QCOMPARE(qRound(k.value("DEC").toDouble() * 1e4), qRound(-5.391111 * 1e4));
        } else {
            // No telescope had reported: its start-up placeholders are not a position.
            QVERIFY(!k.contains("OBJCTRA") && !k.contains("RA"));
        }

        // The same values in the same order as the program's own file, which is the camera's
        // frame turned half round: pixel k of the copy is the camera's pixel N-1-k.
        const ReadBack source = ReadFits(night + u'/' + name);
        // The copy must match the program's own file value for value; the spot checks then tie
        // index at to camera pixel p = N-1-at, read low byte first. With N = 384 x 576 = 221184,
        // index 0 is camera pixel 221183 and index 385 is camera pixel 220798.
        QVERIFY(!copy.pixels.empty());
        QVERIFY(copy.pixels == source.pixels);
        const nightfixture::Frame* frame = nullptr;
        const QList<nightfixture::Frame> frames = nightfixture::CrossingNightFrames();
        for (const nightfixture::Frame& f : frames)
            if (f.name == name) frame = &f;
        QVERIFY(frame);
        const QByteArray camera = nightfixture::CameraImage(*frame);
        const size_t n = copy.pixels.size();
        for (size_t at : {size_t(0), size_t(385), n / 2 + 7, n - 1}) {
            const size_t p = n - 1 - at;
            // Each byte goes through uchar before the shift so a byte of 128 or more does not
            // sign-extend through char.
            const quint16 raw =
                quint16(uchar(camera[int(2 * p)]) | uchar(camera[int(2 * p + 1)]) << 8);
            QCOMPARE(quint16(copy.pixels[at]), raw);
        }

        // Without fitsverify on the PATH the row is skipped after every other check has passed;
        // when present, its summary must report no warnings and no errors.
        const QString fitsverify = QStandardPaths::findExecutable("fitsverify");
        if (fitsverify.isEmpty()) QSKIP("fitsverify is not installed");
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(fitsverify, {out + u'/' + name});
        QVERIFY(verify.waitForFinished(30000));
        const QString said = QString::fromLocal8Bit(verify.readAll());
        QVERIFY2(said.contains("found 0 warning(s) and 0 error(s)"), qPrintable(said));
    }

    // The exposure's date from DATE-OBS, DATE and the night log's order (the save was made
    // before the next dated line was written).
    void datesFromNightLog_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QDate>("dateObs");
        QTest::addColumn<QDate>("saveDate");
        QTest::addColumn<QDate>("expected");
        const QDate d13(2026, 12, 13), d14(2026, 12, 14);
        // The save line of M_2.fit, stamped with the save date; each row adds what follows it in
        // the log. The rows trace the rule: a later dated line on the same date with a clock time
        // before the 23:59:40 start moves the exposure back a day, while a later date, no
        // following line, or a line more than a day earlier leaves it; undated lines are passed
        // over.
        const QByteArray saved = "2026-12-14 23:59:40   M_2.fit   Exp. Time: 30\r\n";
        QTest::newRow("older file saved after midnight")
            << saved + "2026-12-14 00:01:00   M_3.fit   Exp. Time: 30\r\n"
            << d14 << d14 << d13;
        QTest::newRow("next line an event") << saved + "2026-12-14 00:00:35 Telescope link lost\r\n"
                                            << d14 << d14 << d13;
        QTest::newRow("undated lines passed over")
            << saved +
                   "garbage\r\nSAVE FAILED 2026-12-14 ...\r\n2026-12-14 00:05:00 Program Start\r\n"
            << d14 << d14 << d13;
        QTest::newRow("next line later: a long night")
            << saved + "2026-12-15 00:01:00   M_3.fit   Exp. Time: 30\r\n"
            << d14 << d14 << d14;
        // With nothing after the save there is no sign that midnight passed, so the date stays.
        QTest::newRow("last line of the log") << saved << d14 << d14 << d14;
        // Here DATE-OBS already carries the exposure's own date, one day before the save date, so
        // nothing moves.
        QTest::newRow("file dated by its exposure")
            << QByteArray(
                   "2026-12-13 23:59:40   M_2.fit   Exp. Time: 30\r\n"
                   "2026-12-14 00:01:00   M_3.fit   Exp. Time: 30\r\n")
            << d13 << d14 << d13;
        // The name is saved twice; the second save, followed by a line a day later, is the one
        // that counts, so the date stays.
        QTest::newRow("the last save of a name counts")
            << saved + "2026-12-14 00:01:00   M_3.fit   Exp. Time: 30\r\n" + saved +
                   "2026-12-15 00:00:00 Program Start\r\n"
            << d14 << d14 << d14;
        // Lines out of order by more than a day say nothing about this save.
        QTest::newRow("next line more than a day earlier")
            << saved + "2026-12-13 23:59:00   M_3.fit   Exp. Time: 30\r\n"
            << d14 << d14 << d14;
        QTest::newRow("not in the log")
            << QByteArray("2026-12-14 00:01:00   M_3.fit   Exp. Time: 30\r\n") << d14 << d14 << d14;
        // With no save date known, the log alone still moves the older file back.
        QTest::newRow("no save date, older file")
            << saved + "2026-12-14 00:01:00   M_3.fit   Exp. Time: 30\r\n"
            << d14 << QDate() << d13;
    }

    void datesFromNightLog() {
        QFETCH(QByteArray, log);
        QFETCH(QDate, dateObs);
        QFETCH(QDate, saveDate);
        QFETCH(QDate, expected);
        // The log is parsed from raw bytes with CRLF line ends, and SavedBefore gives
        // DateOfExposure what the log says about the save of M_2.fit.
        const auto facts = exporting::NightLogFacts::FromText(log);
        const exporting::ExposureDate date = exporting::DateOfExposure(
            dateObs, saveDate, QTime(23, 59, 40), facts.SavedBefore(QStringLiteral("M_2.fit")));
        QCOMPARE(date.date, expected);
        // movedBack must be set exactly when the resulting date differs from DATE-OBS.
        QCOMPARE(date.movedBack, expected != dateObs);
    }

    // The program's convention for the kind of frame.
    void kindOfFrame_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("imageType");
        QTest::newRow("automated dark") << "Dark" << 300.0 << "Dark Frame";
        QTest::newRow("automated flat") << "Flat" << 5.0 << "Flat Field";
        QTest::newRow("automated bias") << "Bias" << 0.0 << "Bias Frame";
        QTest::newRow("dark typed with blanks, lower case") << " dark  " << 60.0 << "Dark Frame";
        // A 0 s exposure makes a bias whatever the object says; otherwise the trimmed object is
        // compared whole with case ignored, so "Darkness" stays a light.
        QTest::newRow("0 s is a bias whatever the target") << "M 42 Orion" << 0.0 << "Bias Frame";
        QTest::newRow("a target that starts like Dark") << "Darkness" << 30.0 << "Light Frame";
        QTest::newRow("a light") << "NGC 891" << 0.2 << "Light Frame";
    }

    void kindOfFrame() {
        QFETCH(QString, object);
        QFETCH(double, seconds);
        QFETCH(QString, imageType);
        QCOMPARE(exporting::ImageTypeOf(exporting::KindOf(object, seconds)), imageType);
    }

    // Files that are not whole frames of the program are skipped, each with its reason, and
    // nothing of them reaches the output; a FIFO does not hang the export.
    void skipsWhatIsNotAFrame() {
        QTemporaryDir root;
        const QString night = root.filePath("20261213-18inch");
        QVERIFY(QDir().mkpath(night));
        nightfixture::Frame good;
        good.name = QStringLiteral("Good_1.fit");
        good.object = QStringLiteral("Good");
        good.exposureText = QStringLiteral("10");
        good.exposureDate = good.saveDate = QDate(2026, 12, 13);
        good.start = QTime(21, 0);
        QStringList log{nightfixture::SaveFrame(night, good)};
        // The bytes of one whole frame, kFitsFileBytes long, from which the damaged copies below
        // are made.
        const QByteArray whole = Read(night + "/Good_1.fit");
        QCOMPARE(whole.size(), files::kFitsFileBytes);

        QVERIFY(Write(night + "/notes.txt", "seeing 2 arcsec\n"));
        QVERIFY(Write(night + "/Empty_1.fit", {}));
        // Cut_1 keeps only the first 100,000 bytes; its reason must quote that count against the
        // full size.
        QVERIFY(Write(night + "/Cut_1.fit", whole.first(100000)));
        QByteArray fill = whole;
        // One byte of the fill after the image is changed, so the size is right but the file is
        // not whole.
        fill[files::kFitsFileBytes - 1] = 'x';
        QVERIFY(Write(night + "/Fill_1.fit", fill));
        // A hidden name ending in .part, holding a full frame, stands for a save still in
        // progress.
        QVERIFY(Write(night + "/.Good_2.fit.0a1b2c3d.part", whole));
        QVERIFY(QDir(night).mkdir("Sub_1.fit"));
        QVERIFY(QFile::link(night + "/Good_1.fit", night + "/Link_1.fit"));
        // A FIFO named like a frame; opening it for reading would block until a writer came, so
        // the export has to skip it by its type.
        QCOMPARE(::mkfifo(QFile::encodeName(night + "/Pipe_1.fit").constData(), 0600), 0);
        {
            // A FITS file of another program: 10 x 10 pixels.
            fitsfile* other = nullptr;
            int status = 0;
            // The leading ! makes CFITSIO replace any existing file of that name.
            const QByteArray path = QFile::encodeName("!" + night + "/other.fits");
            long axes[2] = {10, 10};
            fits_create_file(&other, path.constData(), &status);
            fits_create_img(other, SHORT_IMG, 2, axes, &status);
            fits_close_file(other, &status);
            QCOMPARE(status, 0);
        }
        // Part_1 is a complete file, but the log has an incomplete line for it after its save
        // line, so it must be skipped.
        nightfixture::Frame part = good;
        part.name = QStringLiteral("Part_1.fit");
        log << nightfixture::SaveFrame(night, part)
            << files::IncompleteLine(QDateTime(QDate(2026, 12, 13), QTime(21, 1)), part.name, 4000);
        nightfixture::Frame untimed = good;
        untimed.name = QStringLiteral("Untimed_1.fit");
        untimed.start = QTime();
        // Untimed_1 is written without an exposure start, and its save line is left out of the
        // log.
        nightfixture::SaveFrame(night, untimed);
        QVERIFY(nightfixture::AppendLines(night + "/20261213log.txt", log));

        const QString out = root.filePath("out");
        const exporting::ExportReport report =
            exporting::ExportNight(Options(night, out), files::SystemFileSystem());
        QVERIFY(!report.fatal);
        const QList<std::pair<QString, QString>> expected{
            {"notes.txt", "not a FITS file"},
            {"Empty_1.fit", "not a FITS file"},
            {"other.fits", "a FITS file not written by this program"},
            {"Cut_1.fit", "damaged: 100,000 of 446,400 bytes"},
            {"Fill_1.fit", "damaged: the fill after the image is not blank"},
            {".Good_2.fit.0a1b2c3d.part", "an unfinished save"},
            {"Sub_1.fit", "a directory"},
            {"Link_1.fit", "a link"},
            {"Pipe_1.fit", "not a regular file"},
            {"Part_1.fit", "incomplete"},
            {"Untimed_1.fit", "no exposure start (TIME-OBS)"},
        };
        // Each reason is matched by its start, so a longer explanation may follow it.
        for (const auto& [name, reason] : expected) {
            const FileOutcome* f = Find(report, name);
            QVERIFY2(f, qPrintable(name));
            QVERIFY2(f->result == Result::Skipped && f->reason.startsWith(reason),
                     qPrintable(name + ": " + f->reason));
        }
        QCOMPARE(Find(report, "Good_1.fit")->result, Result::Written);
        // Only the good frame reaches the output, and skipped files alone leave the exit status at
        // 0.
        QCOMPARE(Entries(out), QStringList{"Good_1.fit"});
        QCOMPARE(report.ExitStatus(), 0);
        const QString summary = exporting::SummaryText(report);
        QVERIFY2(summary.contains("Cut_1.fit") && summary.contains("skipped: damaged"),
                 qPrintable(summary));
    }

    // A name already in the output directory is kept, byte for byte, and said so (exit
    // status 1), unless --overwrite, when the new copy replaces it whole and leaves nothing
    // else behind.
    void existingFilesKeptUnlessOverwrite() {
        QTemporaryDir root;
        const QString night = nightfixture::WriteCrossingNight(root.path());
        QVERIFY(!night.isEmpty());
        const QString out = root.filePath("out");
        exporting::ExportOptions options = Options(night, out);
        QCOMPARE(exporting::ExportNight(options, files::SystemFileSystem()).ExitStatus(), 0);
        // The first copy is kept to show later that --overwrite writes the same bytes again.
        const QByteArray first = Read(out + "/Dark_1.fit");
        // A hand edit to one copy, which the second export must leave as it is.
        QVERIFY(Write(out + "/Dark_1.fit", "edited by hand"));

        exporting::ExportReport again = exporting::ExportNight(options, files::SystemFileSystem());
        QCOMPARE(again.ExitStatus(), 1);
        // All 12 frames are kept, not only the edited one, since their names are already in the
        // output.
        QCOMPARE(again.Count(Result::Kept), 12);
        QCOMPARE(Read(out + "/Dark_1.fit"), QByteArray("edited by hand"));
        QVERIFY(exporting::SummaryText(again).contains("12 already there, kept"));

        options.overwrite = true;
        again = exporting::ExportNight(options, files::SystemFileSystem());
        QCOMPARE(again.ExitStatus(), 0);
        QCOMPARE(again.Count(Result::Written), 12);
        QCOMPARE(Read(out + "/Dark_1.fit"), first);
        // Exactly 12 entries, hidden ones included, so no temporary file survives the
        // replacements.
        QCOMPARE(Entries(out).size(), 12);  // no hidden names left
    }

    // A copy that cannot be written leaves no file, names the reason and gives exit status 1;
    // an output directory the disk refuses is an error before anything is read (status 2).
    void writeFailures() {
        QTemporaryDir root;
        const QString night = nightfixture::WriteCrossingNight(root.path());
        const QString out = root.filePath("out");
        // With every sync failing, each of the 12 copies must fail and leave nothing in the
        // output.
        FaultyFileSystem fs;
        fs.failing = FaultyFileSystem::Call::Sync;
        fs.error = std::errc::io_error;
        const exporting::ExportReport report = exporting::ExportNight(Options(night, out), fs);
        QCOMPARE(report.ExitStatus(), 1);
        QCOMPARE(report.Count(Result::Failed), 12);
        QVERIFY2(Find(report, "Bias_1.fit")->reason.contains("could not be written"),
                 qPrintable(Find(report, "Bias_1.fit")->reason));
        QCOMPARE(Entries(out), QStringList());

        // Here the output directory itself is refused, which is fatal: status 2, a message, and no
        // outcome for any file.
        FaultyFileSystem readOnly;
        readOnly.refusing = std::errc::read_only_file_system;
        const exporting::ExportReport refused =
            exporting::ExportNight(Options(night, out), readOnly);
        QCOMPARE(refused.ExitStatus(), 2);
        QVERIFY2(refused.fatal->message.contains("Cannot write in the output directory"),
                 qPrintable(refused.fatal->message));
        QVERIFY(refused.files.isEmpty());
    }

    // A stop (the preview's export window closed) leaves the entries not begun, says so and
    // is not a success.
    void stopLeavesTheRest() {
        QTemporaryDir root;
        // The stop is set before the export starts, so no entry is begun; each entry is still
        // reported, with the stop as its reason, and the output stays empty.
        const std::atomic<bool> stop{true};
        exporting::ExportOptions options = Options(m_night, root.filePath("out"));
        options.stop = &stop;
        const exporting::ExportReport report =
            exporting::ExportNight(options, files::SystemFileSystem());
        QVERIFY(report.stopped);
        QCOMPARE(report.ExitStatus(), 1);
        QCOMPARE(report.files.size(), Entries(m_night).size());
        for (const FileOutcome& f : report.files)
            QVERIFY2(f.reason.contains("the export was stopped"), qPrintable(f.name));
        QCOMPARE(Entries(root.filePath("out")), QStringList());
        QVERIFY(exporting::SummaryText(report).contains("Stopped before the end."));
    }

    // The command line: exit status 2 with a message for what cannot be done at all; the
    // night directory is never written to, not even by making the output inside it.
    void commandLineErrors_data() {
        QTest::addColumn<QStringList>("arguments");  // NIGHT and OUT stand for the paths
        QTest::addColumn<QString>("message");
        QTest::newRow("night missing")
            << QStringList{"NIGHT/none", "OUT"} << "Cannot read the night directory";
        QTest::newRow("night is a file")
            << QStringList{"NIGHT/20261213log.txt", "OUT"} << "Cannot read the night directory";
        // The output path runs through a regular file, so it cannot be made.
        QTest::newRow("output under a file")
            << QStringList{"NIGHT", "NIGHT/Bias_1.fit/out"} << "output directory";
        // NIGHT/. names the night itself, so the check must see through the dot.
        QTest::newRow("output is the night")
            << QStringList{"NIGHT", "NIGHT/."} << "is the night directory or inside it";
        QTest::newRow("output inside the night")
            << QStringList{"NIGHT", "NIGHT/reduced"} << "is the night directory or inside it";
        QTest::newRow("offset that does not read")
            << QStringList{"--utc-offset", "+1h", "NIGHT", "OUT"} << "is not an offset";
        QTest::newRow("one directory only") << QStringList{"NIGHT"} << "give NIGHT_DIR and OUT_DIR";
        // The message need only name the unknown option.
        QTest::newRow("unknown option") << QStringList{"--force", "NIGHT", "OUT"} << "force";
    }

    void commandLineErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString night = m_night;
        const QStringList before = Snapshot(night);
        // In each argument NIGHT becomes the fixture night and OUT a path under a fresh temporary
        // directory, which must still not exist afterwards.
        for (QString& a : arguments) a.replace("NIGHT", night).replace("OUT", root.filePath("out"));
        const Run run = Export(arguments);
        // Each error must give status 2, leave the night exactly as the snapshot recorded it and
        // make no output directory.
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(Snapshot(night), before);
        QVERIFY(!QFileInfo::exists(root.filePath("out")));
    }

    // Without --utc-offset the computer's zone for each frame's date converts the local
    // start; a start in the hour a clock change skipped is no time at all and is skipped.
    void commandLineWithTheComputersZone() {
        QTemporaryDir root;
        QList<nightfixture::Frame> frames = nightfixture::CrossingNightFrames().mid(0, 1);
        // Three biases: the first from the crossing night, one with a summer date and one started
        // in the hour a spring clock change skips.
        nightfixture::Frame summer = frames[0];
        summer.name = QStringLiteral("Bias_2.fit");
        summer.exposureDate = summer.saveDate = QDate(2026, 7, 1);
        nightfixture::Frame skipped = frames[0];
        skipped.name = QStringLiteral("Bias_3.fit");
        skipped.exposureDate = skipped.saveDate = QDate(2026, 3, 29);
        // 02:30 on that day falls in the hour the zone set below skips, so this start names no
        // real instant.
        skipped.start = QTime(2, 30);
        frames << summer << skipped;
        const QString night =
            nightfixture::WriteNight(root.path(), frames, QDate(2026, 12, 13), QTime(19, 30));
        const QString out = root.filePath("out");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // TZ makes the child use this zone rather than the machine's, so the result does not
        // depend on where the test runs.
        environment.insert("TZ", "Europe/Madrid");
        const Run run = Export({night, out}, environment);
        QCOMPARE(run.status, 0);
        QCOMPARE(ReadFits(out + "/Bias_1.fit").keys.value("DATE-OBS"),
                 QStringLiteral("2026-12-13T18:40:10"));
        // In summer the zone is two hours ahead of UTC, so 19:40:10 reads 17:40:10; in winter it
        // is one hour ahead, giving 18:40:10.
        QCOMPARE(ReadFits(out + "/Bias_2.fit").keys.value("DATE-OBS"),
                 QStringLiteral("2026-07-01T17:40:10"));
        QVERIFY(!QFileInfo::exists(out + "/Bias_3.fit"));
        // Standard output lists each file with its kind of frame and, for the skipped start, the
        // clock change as the reason.
        QVERIFY2(run.out.contains("Bias_1.fit") && run.out.contains("Bias Frame") &&
                     run.out.contains("skipped by a clock change"),
                 qPrintable(run.out));
    }
};

// Runs the slots under a QCoreApplication; the moc include supplies the Q_OBJECT code for this
// class, which is declared only in the .cpp.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
