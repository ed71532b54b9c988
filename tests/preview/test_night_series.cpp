/*
 * Checks how frame start times come from FITS headers and file times, how NightSeries keeps one
 * record per file in time order, how NightGraph places points and leaves non-finite values off,
 * how night log lines mark incomplete frames, and how NightReader, with a FrameCache, reads a
 * directory, skips files it has already read and stops when ImagePreview closes. initTestCase sets
 * the process time zone first, so every later local time falls on a different UTC date in the
 * evening. Frames are written with the samples helpers and then given a chosen modification time,
 * so that the fallback and cache checks see known times.
 */
#include <sys/stat.h>
#include <time.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "QueuedSpy.h"
#include "analysis/FrameCache.h"
#include "analysis/ImageRead.h"
#include "analysis/NightLog.h"
#include "analysis/NightReader.h"
#include "analysis/NightSeries.h"
#include "files/Logs.h"
#include "fitsread/FitsImage.h"
#include "preview/ImagePreview.h"
#include "preview/NightGraph.h"
#include "preview/samples/SampleFits.h"

using namespace preview;
using namespace analysis;
using namespace fitsread;
namespace samples = preview::samples;

using Cards = QList<QPair<QByteArray, QString>>;
// Registers the card list as a meta type so that it can be a QTest data column read back by
// QFETCH.
Q_DECLARE_METATYPE(Cards)

namespace {

// How long the reading threads may take at most before a test gives up: far beyond any
// reading, even of a sanitizer build on a busy machine. Nothing is timed by it.
constexpr int kPatience = 120000;

// A local time on the observatory's clock (the test's time zone).
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0) {
    // Qt::LocalTime follows the zone set in initTestCase, so local(2026, 12, 12, 22, 0) is 02:00
    // UTC on the 13th.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// setFileTime needs an open file, hence the read-write open; qFatal ends the whole run, since no
// later check means anything without the chosen time.
void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(time, QFileDevice::FileModificationTime)) {
        qFatal("cannot set the time of %s", qPrintable(path));
    }
}

// A frame as older versions of this program saved it: DATE-OBS the date of saving, TIME-OBS
// the local start. The graph must keep placing those right.
void saveFrame(const QString& directory, const QString& name, const QDateTime& start,
               const QDateTime& saved, const QString& temperature = QStringLiteral("-45.3")) {
    // Both header dates take the save date and only the time of day comes from the start, so a
    // frame started before midnight and saved after it carries the next day's date.
    files::FitsHeaderValues header = samples::frameHeader();
    header.saveDate = saved.date();
    header.exposureDate = saved.date();
    header.exposureStart = start.time();
    header.chipTemperature = temperature;
    // Two stars, so that measuring the frame finds a nonzero star count.
    const std::vector<samples::Star> stars = {{100, 100, 800, 1.5}, {250, 400, 500, 1.5}};
    if (auto e = samples::saveFrame(
            directory, name, samples::starField(samples::kWidth, samples::kHeight, 1000, 10, stars),
            header)) {
        qFatal("%s", qPrintable(e->message));
    }
    // The file's modification time becomes the save moment, which lets the reading tell which day
    // a TIME-OBS belongs to.
    setModified(directory + u'/' + name, saved);
}

// Builds a record without any file; the time is stored in UTC, as measured records hold it, and
// hfr and sky are fixed so that only stars, time and the incomplete flag differ.
FrameRecord record(const char* path, const QDateTime& time, int stars, bool incomplete = false) {
    FrameRecord r;
    r.path = QLatin1String(path);
    r.time = time.toUTC();
    r.stars = stars;
    r.hfr = 1.5;
    r.sky = 1000;
    r.incomplete = incomplete;
    return r;
}

}  // namespace

// Each private slot is one test; m_dir holds the files of tests that need no directory of their
// own.
class TestNightSeries : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes an 8 by 8 image of constant 100 with the given string cards to t.fits, overwriting it
    // on each call, and reads it back, so frameTime sees the cards as the reader parses them.
    FitsImage imageWith(const Cards& cards) {
        samples::SampleImage image;
        image.width = 8;
        image.height = 8;
        image.values.assign(64, 100);
        image.strings = cards;
        const QString path = m_dir.filePath("t.fits");
        if (auto e = samples::writeImage(path, image)) qFatal("%s", qPrintable(e->message));
        auto r = readImage(path);
        if (auto* e = std::get_if<FitsError>(&r)) qFatal("%s", qPrintable(e->message));
        return std::get<FitsImage>(std::move(r));
    }

private Q_SLOTS:
    // tzset must follow qputenv so that the C library and Qt's LocalTime pick up the new zone; the
    // QCOMPARE confirms that it did.
    void initTestCase() {
        // An observatory four hours west of Greenwich: its evening and UTC's morning fall on
        // different dates.
        qputenv("TZ", "<-04>4");
        tzset();
        QCOMPARE(local(2026, 12, 12, 22, 0).toUTC(),
                 QDateTime(QDate(2026, 12, 13), QTime(2, 0), Qt::UTC));
    }

    // Each row gives the header cards, the file's modification time and the expected start, which
    // is written as local time and converted to UTC when compared.
    void frameTimeFromTheHeader_data() {
        QTest::addColumn<Cards>("cards");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime later = local(2026, 12, 14, 12, 0);
        QTest::newRow("this program: local date and time")
            << Cards{{"DATE-OBS", "12/12/2026"}, {"TIME-OBS", "21:30:05"}}
            << local(2026, 12, 12, 21, 30, 6) << local(2026, 12, 12, 21, 30, 5);
        // DATE-OBS is already the start's date, so a save after midnight changes nothing.
        QTest::newRow("this program: started before midnight, saved after")
            << Cards{{"DATE-OBS", "12/12/2026"}, {"TIME-OBS", "23:59:50"}}
            << local(2026, 12, 13, 0, 0, 21) << local(2026, 12, 12, 23, 59, 50);
        // DATE-OBS is the 13th, but a 23:59:50 start saved 31 seconds after midnight on the 13th
        // must have begun on the 12th.
        QTest::newRow("older file: dated by its save, started before midnight, saved after")
            << Cards{{"DATE-OBS", "13/12/2026"}, {"TIME-OBS", "23:59:50"}}
            << local(2026, 12, 13, 0, 0, 21) << local(2026, 12, 12, 23, 59, 50);
        // A start after midnight keeps its DATE-OBS date.
        QTest::newRow("this program: after midnight")
            << Cards{{"DATE-OBS", "13/12/2026"}, {"TIME-OBS", "00:10:00"}}
            << local(2026, 12, 13, 0, 10, 1) << local(2026, 12, 13, 0, 10);
        // ISO dates are taken as UTC and no longer as local time, whether the time of day comes in
        // DATE-OBS or in UT.
        const QDateTime utc(QDate(2026, 12, 12), QTime(21, 30, 5), Qt::UTC);
        QTest::newRow("ISO date and time in one, UTC")
            << Cards{{"DATE-OBS", "2026-12-12T21:30:05.250"}} << later << utc;
        QTest::newRow("ISO date, time in UT")
            << Cards{{"DATE-OBS", "2026-12-12"}, {"UT", "21:30:05"}} << later << utc;
        // The same midnight rule holds in UTC: a save at 00:00:30 on the 13th puts a 23:59:50
        // start on the 12th.
        QTest::newRow("ISO date, before midnight UTC, saved after")
            << Cards{{"DATE-OBS", "2026-12-13"}, {"TIME-OBS", "23:59:50"}}
            << QDateTime(QDate(2026, 12, 13), QTime(0, 0, 30), Qt::UTC)
            << QDateTime(QDate(2026, 12, 12), QTime(23, 59, 50), Qt::UTC);
        // A date without any time gives midnight UTC; no date at all, or an impossible one, gives
        // an invalid time.
        QTest::newRow("date only") << Cards{{"DATE-OBS", "2026-12-12"}} << later
                                   << QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC);
        QTest::newRow("no date") << Cards{{"TIME-OBS", "21:30:05"}} << later << QDateTime();
        QTest::newRow("a date that is none")
            << Cards{{"DATE-OBS", "31/02/2026"}, {"TIME-OBS", "21:30:05"}} << later << QDateTime();
    }
    void frameTimeFromTheHeader() {
        QFETCH(Cards, cards);
        QFETCH(QDateTime, modified);
        QFETCH(QDateTime, expected);
        const QDateTime time = frameTime(imageWith(cards), modified);
        // An invalid expectation is compared as it stands; a valid one is converted to UTC, the
        // zone frameTime returns.
        QCOMPARE(time, expected.isValid() ? expected.toUTC() : expected);
    }

    // Frames saved as the clock passes midnight lie on one axis, evening to morning, in the
    // order they were taken, the one started before midnight and saved after it included.
    void oneAxisAcrossMidnight() {
        // Frame 2 starts at 23:59:50 on the 12th and is saved at 00:00:21 on the 13th, so its
        // header date is the 13th.
        QTemporaryDir dir;
        saveFrame(dir.path(), "M42Or_1.fit", local(2026, 12, 12, 23, 50),
                  local(2026, 12, 12, 23, 50, 31));
        saveFrame(dir.path(), "M42Or_2.fit", local(2026, 12, 12, 23, 59, 50),
                  local(2026, 12, 13, 0, 0, 21));
        saveFrame(dir.path(), "M42Or_3.fit", local(2026, 12, 13, 0, 10),
                  local(2026, 12, 13, 0, 10, 31));
        NightSeries night;
        // The frames are added out of order, so the sorted result comes from add and not from the
        // loop.
        for (const char* name : {"M42Or_3.fit", "M42Or_1.fit", "M42Or_2.fit"}) {
            const auto r = FrameRecord::measure(dir.filePath(name));
            QVERIFY(r);
            night.add(*r);
        }
        // The middle frame is dated by its start on the 12th, not by the date of its save.
        QCOMPARE(night.frames()[1].time, local(2026, 12, 12, 23, 59, 50).toUTC());
        NightGraph graph;
        graph.resize(800, 400);
        graph.setSeries(&night);
        double previous = -1;
        // Files in time order must give strictly growing x positions, so none is placed a day off.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(QFileInfo(night.frames()[std::size_t(i)].path).fileName(),
                     QStringLiteral("M42Or_%1.fit").arg(i + 1));
            const auto p = graph.pointOf(i, NightGraph::Stars);
            QVERIFY(p && p->x() > previous);
            previous = p->x();
        }
    }

    // Five adds give four records: a second add for the same path replaces the first.
    void oneRecordPerFileInTimeOrder() {
        NightSeries night;
        const QDateTime t0 = local(2026, 12, 12, 22, 0);
        night.add(record("b.fit", t0.addSecs(600), 1));
        night.add(record("a.fit", t0, 1));
        night.add(record("c.fit", t0.addSecs(1200), 1));
        night.add(record("b.fit", t0.addSecs(600), 9));  // measured again: replaced, not doubled
        // With equal times, b.fit stays ahead of d.fit, at index 1 against 2.
        night.add(record("d.fit", t0.addSecs(600), 4));  // the same second as another
        QCOMPARE(night.frames().size(), std::size_t(4));
        QCOMPARE(night.frames()[0].path, QStringLiteral("a.fit"));
        QCOMPARE(night.frames()[1].path, QStringLiteral("b.fit"));
        QCOMPARE(night.frames()[1].stars, 9);
        QCOMPARE(night.indexOf("c.fit"), 3);
        QCOMPARE(night.indexOf("d.fit"), 2);
        QCOMPARE(night.indexOf("e.fit"), -1);
    }

    // A frame whose header gives no date falls back to the file's time; one that cannot be
    // read gives no record; a temperature that is not a number is no temperature.
    void measuringFiles() {
        // A header with a temperature but no date, so the time must come from the file.
        const QString path = m_dir.filePath("undated.fits");
        samples::SampleImage image;
        image.width = 8;
        image.height = 8;
        image.values.assign(64, 100);
        image.strings = {{"TEMPERAT", "-40.5"}};
        // writeImage returns an error only on failure, so an empty result means the file was
        // written.
        QVERIFY(!samples::writeImage(path, image));
        setModified(path, local(2026, 12, 12, 23, 0));
        const auto r = FrameRecord::measure(path);
        QVERIFY(r);
        QCOMPARE(r->time, local(2026, 12, 12, 23, 0).toUTC());
        QCOMPARE(r->temperature, std::optional<double>(-40.5));
        // A flat image of constant 100 holds no stars.
        QCOMPARE(r->stars, 0);
        // Texts that parse as non-finite numbers must leave the temperature empty.
        for (const char* value : {"NaN", "inf", "-Infinity"}) {
            image.strings = {{"TEMPERAT", QLatin1String(value)}};
            QVERIFY(!samples::writeImage(path, image));
            QCOMPARE(FrameRecord::measure(path)->temperature, std::nullopt);
        }
        // A two-byte file that is not FITS gives no record at all.
        QVERIFY(!samples::writeFile(m_dir.filePath("bad.fit"), "no"));
        QVERIFY(!FrameRecord::measure(m_dir.filePath("bad.fit")));
    }

    // One frame's value that is no number neither hides the others' values nor stretches
    // the axis: each band's scale comes from the finite values only.
    void nonFiniteValuesStayOffTheGraph() {
        NightSeries night;
        const QDateTime t0 = local(2026, 12, 12, 22, 0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Frames 1 and 3 have non-finite temperatures; frame 2 has an infinite sky and frame 3 a
        // NaN hfr.
        const double temperatures[] = {-45, nan, -44, inf};
        for (int i = 0; i < 4; ++i) {
            FrameRecord r =
                record(qPrintable(QStringLiteral("f%1.fit").arg(i)), t0.addSecs(60 * i), 5);
            r.temperature = temperatures[i];
            r.sky = i == 2 ? -inf : 1000 + i;
            r.hfr = i == 3 ? nan : 1.5;
            night.add(r);
        }
        NightGraph graph;
        graph.resize(800, 400);
        graph.setSeries(&night);
        // Only the frames with finite values in a band get a point there; the others leave no
        // point and no gap in the scale.
        QVERIFY(graph.pointOf(0, NightGraph::Temperature));
        QVERIFY(graph.pointOf(2, NightGraph::Temperature));
        QVERIFY(!graph.pointOf(1, NightGraph::Temperature));
        QVERIFY(!graph.pointOf(3, NightGraph::Temperature));
        QVERIFY(!graph.pointOf(2, NightGraph::Sky));
        QVERIFY(!graph.pointOf(3, NightGraph::Hfr));
        // The two temperatures at the band's bottom and top, inside the graph.
        const QPointF cold = *graph.pointOf(0, NightGraph::Temperature);
        const QPointF warm = *graph.pointOf(2, NightGraph::Temperature);
        QVERIFY(std::isfinite(cold.y()) && std::isfinite(warm.y()));
        // Widget y grows downward, so the colder -45 lies lower, with a larger y than -44.
        QVERIFY(cold.y() > warm.y());
        QVERIFY(graph.rect().contains(cold.toPoint()) && graph.rect().contains(warm.toPoint()));
        // Painting the whole widget with the non-finite values present must finish and give an
        // image.
        QVERIFY(!graph.grab().isNull());
    }

    // Lines are a date, a time, INCOMPLETE IMAGE, a file name, then a count received of a total;
    // the rows accept or refuse each part.
    void incompleteLinesOfTheNightLog_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");  // "" for none
        const QByteArray good =
            "2026-12-13 00:00:21 INCOMPLETE IMAGE M42Or_3.fit: 100000 of 442368 bytes received";
        QTest::newRow("as written") << good << "M42Or_3.fit";
        QTest::newRow("as the store writes it")
            << files::IncompleteLine(local(2026, 12, 13, 0, 0, 21), "M42Or_3.fit", 221184).toUtf8()
            << "M42Or_3.fit";
        QTest::newRow("carriage return") << good + '\r' << "M42Or_3.fit";
        QTest::newRow("no byte received")
            << QByteArray(
                   "2026-12-13 00:00:21 INCOMPLETE IMAGE M42Or_3.fit: 0 of 442368 bytes "
                   "received")
            << "M42Or_3.fit";
        QTest::newRow("a blank in the name")
            << QByteArray(
                   "2026-12-13 00:00:21 INCOMPLETE IMAGE M42 Or_3.fit: 5 of 442368 bytes "
                   "received")
            << "M42 Or_3.fit";
        // A count at or above the total is not incomplete, and neither is a count of seven digits.
        QTest::newRow("the full count") << QByteArray(good).replace("100000", "442368") << "";
        QTest::newRow("more than the full count")
            << QByteArray(good).replace("100000", "999999") << "";
        QTest::newRow("seven digits") << QByteArray(good).replace("100000", "1000000") << "";
        // Only the total 442368 is accepted, so a total one larger is refused.
        QTest::newRow("another total") << QByteArray(good).replace("of 442368", "of 442369") << "";
        QTest::newRow("a path, not a name")
            << QByteArray(good).replace("M42Or_3.fit", "../other/M42Or_3.fit") << "";
        QTest::newRow("a date that is none")
            << QByteArray(good).replace("2026-12-13", "2026-02-31") << "";
        // Dropping the first 11 bytes leaves the line starting at the time.
        QTest::newRow("no time") << good.mid(11) << "";
        QTest::newRow("an ordinary save line")
            << QByteArray("2026-12-13 00:00:21 M42Or_3.fit saved") << "";
        QTest::newRow("text after the line") << good + " and more"
                                             << "";
        // The length is taken from sizeof minus the terminator, so the embedded zero byte stays in
        // the line; a plain char pointer constructor would stop at it.
        static const char noText[] =
            "2026-12-13 00:00:21 INCOMPLETE IMAGE \xff\xfe\x00.fit: 5 of 442368 bytes received";
        QTest::newRow("bytes that are no text") << QByteArray(noText, sizeof noText - 1) << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void incompleteLinesOfTheNightLog() {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        // value_or maps the case of no file to an empty string, so the rows that expect "" compare
        // directly.
        QCOMPARE(files::IncompleteLineFileName(line).value_or(QString()), expected);
    }

    // The night's logs are read whatever stands in the directory: a FIFO under a log's name
    // is not waited on, other files are not logs.
    void incompleteFramesOfADirectory() {
        QTemporaryDir dir;
        QVERIFY(!samples::writeFile(
            dir.filePath("20261212log.txt"),
            "2026-12-12 23:50:31 M42Or_1.fit saved\n"
            "2026-12-13 00:00:21 M42Or_2.fit saved\n"
            "2026-12-13 00:00:21 INCOMPLETE IMAGE M42Or_2.fit: 100000 of 442368 bytes received\n"
            "2026-12-13 00:10:31 INCOMPLETE IMAGE M42Or_3.fit: 0 of 442368 bytes received"));
        // An incomplete line in a file not named like a log must not count.
        QVERIFY(!samples::writeFile(
            dir.filePath("notes.txt"),
            "2026-12-13 00:00:21 INCOMPLETE IMAGE M42Or_9.fit: 1 of 442368 bytes received\n"));
        // With no writer, a blocking open of this FIFO for reading would never return, so the call
        // below finishing shows that it is not waited on.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("20261213log.txt")).constData(), 0600), 0);
        QCOMPARE(nightlog::incompleteFrames(dir.path()),
                 (QSet<QString>{"M42Or_2.fit", "M42Or_3.fit"}));
        // A missing directory gives an empty set, not an error.
        QCOMPARE(nightlog::incompleteFrames(dir.filePath("missing")), QSet<QString>());
    }

    // A frame the night log marks comes to the graph marked, read by the workers or shown
    // after a save, and is drawn as an open square where the others are dots.
    void incompleteFramesMarkedOnTheGraph() {
        QTemporaryDir dir;
        for (int i = 1; i <= 3; ++i) {
            saveFrame(dir.path(), QStringLiteral("M42Or_%1.fit").arg(i),
                      local(2026, 12, 12, 22, 10 * i), local(2026, 12, 12, 22, 10 * i, 30));
        }
        // The log marks only M42Or_2 as incomplete.
        QVERIFY(!samples::writeFile(
            dir.filePath("20261212log.txt"),
            "2026-12-12 22:20:30 M42Or_2.fit saved\n"
            "2026-12-12 22:20:30 INCOMPLETE IMAGE M42Or_2.fit: 5 of 442368 bytes received\n"));
        FrameCache cache;
        // A cache of its own, so records from other tests cannot take the place of a reading.
        NightReader reader(nullptr, &cache);
        NightSeries night;
        connect(&reader, &NightReader::measured, this,
                [&](int, const FrameRecord& r) { night.add(r); });
        QSignalSpy finished(&reader, &NightReader::finished);
        reader.start(dir.path());
        // QSignalSpy::wait runs the event loop, so measured signals sent from the workers reach
        // the lambda before the counts are checked.
        QVERIFY(finished.wait(kPatience));
        QCOMPARE(night.frames().size(), std::size_t(3));
        QCOMPARE(night.frames()[0].incomplete, false);
        QCOMPARE(night.frames()[1].incomplete, true);
        QCOMPARE(night.frames()[2].incomplete, false);

        // The same mark must come through FrameRecord::of, the path a frame takes when it is shown
        // after a save.
        auto read = readImage(dir.filePath("M42Or_2.fit"));
        const auto& image = std::get<FitsImage>(read);
        QVERIFY(FrameRecord::of(dir.filePath("M42Or_2.fit"), image, StarMeasures::of(image))
                    .incomplete);

        // Peaks in the star band: an open square's corner is lit, a dot's is not.
        NightSeries peaks;
        const QDateTime t0 = local(2026, 12, 12, 22, 0);
        // Stars alternate 1 and 9, so frames 1 and 3 are equal peaks at the band's top, and only
        // frame 1 is flagged incomplete.
        const int stars[] = {1, 9, 1, 9, 1};
        for (int i = 0; i < 5; ++i) {
            peaks.add(record(qPrintable(QStringLiteral("p%1.fit").arg(i)), t0.addSecs(60 * i),
                             stars[i], i == 1));
        }
        NightGraph graph;
        graph.resize(800, 600);
        graph.setSeries(&peaks);
        const QImage picture = graph.grab().toImage();
        auto cornerRed = [&](int index) {
            const QPointF p = *graph.pointOf(index, NightGraph::Stars);
            // The pixel 4 right and 4 up from the point is on a square's outline and off a dot;
            // its red channel tells them apart, above 150 against below 100.
            return qRed(picture.pixel((p + QPointF(4, -4)).toPoint()));
        };
        QVERIFY2(cornerRed(1) > 150, qPrintable(QString::number(cornerRed(1))));
        QVERIFY2(cornerRed(3) < 100, qPrintable(QString::number(cornerRed(3))));
    }

    // A second reading of the same files takes every record from the cache; a file replaced
    // or changed is read again.
    void readOnceByFileIdentity() {
        QTemporaryDir dir;
        for (int i = 1; i <= 4; ++i) {
            saveFrame(dir.path(), QStringLiteral("M42Or_%1.fit").arg(i), local(2026, 12, 12, 22, i),
                      local(2026, 12, 12, 22, i, 30));
        }
        FrameCache cache;
        NightReader reader(nullptr, &cache);
        QList<FrameRecord> records;
        connect(&reader, &NightReader::measured, this,
                [&](int, const FrameRecord& r) { records << r; });
        QSignalSpy finished(&reader, &NightReader::finished);
        reader.start(dir.path());
        QVERIFY(finished.wait(kPatience));
        QCOMPARE(records.size(), 4);
        // filesRead counts the files actually opened and measured, not the records sent.
        QCOMPARE(reader.filesRead(), 4);

        records.clear();
        reader.start(dir.path());
        QVERIFY(finished.wait(kPatience));
        QCOMPARE(records.size(), 4);
        // A second start sends all 4 records again but reads nothing anew, since filesRead keeps
        // its total across starts.
        QCOMPARE(reader.filesRead(), 4);

        // M42Or_2 saved anew (another temperature), M42Or_3 touched.
        QVERIFY(QFile::remove(dir.filePath("M42Or_2.fit")));
        saveFrame(dir.path(), "M42Or_2.fit", local(2026, 12, 12, 22, 2),
                  local(2026, 12, 12, 22, 2, 30), "-30.0");
        setModified(dir.filePath("M42Or_3.fit"), local(2026, 12, 12, 22, 3, 31));
        records.clear();
        reader.start(dir.path());
        QVERIFY(finished.wait(kPatience));
        QCOMPARE(records.size(), 4);
        // 4 earlier plus the 2 changed files makes 6; the 2 unchanged ones come from the cache.
        QCOMPARE(reader.filesRead(), 6);
        const auto second = std::find_if(records.begin(), records.end(), [&](const auto& r) {
            return r.path == dir.filePath("M42Or_2.fit");
        });
        // The record must carry the new -30.0, not the cached -45.3.
        QCOMPARE(second->temperature, std::optional<double>(-30.0));
    }

    // Closing the preview stops the night's reading: each worker ends with the file it is
    // reading and takes no other; shown again, the preview reads on to the last frame.
    void closingStopsTheReading() {
        QTemporaryDir dir;
        saveFrame(dir.path(), "M42Or_1.fit", local(2026, 12, 12, 22, 0),
                  local(2026, 12, 12, 22, 0, 30));
        const QByteArray bytes = samples::readFile(dir.filePath("M42Or_1.fit"));
        constexpr int kFrames = 80;
        // Frames 2 to 80 are byte copies of frame 1 with its start time text changed, so there are
        // many files to read without measuring new images.
        for (int i = 2; i <= kFrames; ++i) {
            QVERIFY(!samples::writeFile(dir.filePath(QStringLiteral("M42Or_%1.fit").arg(i)),
                                        QByteArray(bytes).replace("22:00:00", "22:01:00")));
        }
        // The preview uses the shared cache, so it is emptied to make every frame a real reading.
        FrameCache::shared().clear();
        ImagePreview preview(dir.path());
        auto* reader = preview.findChild<NightReader*>();
        QVERIFY(reader);
        // The workers emit `measured`: received here, queued, never appended to from there.
        QueuedSpy measured(reader, &NightReader::measured);
        QSignalSpy done(&preview, &ImagePreview::nightRead);
        preview.show();
        // Waiting for the first record makes sure the reading is under way when the preview
        // closes.
        QVERIFY(measured.wait(std::chrono::milliseconds(kPatience)));
        preview.close();
        const int atClose = reader->filesRead();
        reader->wait();
        const int read = reader->filesRead();
        qInfo("%d of %d frames read when the preview closed, %d in all", atClose, kFrames, read);
        // Only the files in hand at close may still finish, so the total may exceed the count at
        // close by at most 2.
        QVERIFY(read <= atClose + 2);
        const std::size_t shown = preview.night().frames().size();
        // Records still queued are delivered now; the shown count may grow but can never exceed
        // the files read.
        QCoreApplication::processEvents();
        QVERIFY(preview.night().frames().size() <= std::size_t(read));
        QVERIFY(preview.night().frames().size() >= shown);

        preview.show();
        // nightRead comes once the reading has gone on to the last frame, so all 80 are shown.
        QVERIFY(done.wait(kPatience));
        QCOMPARE(preview.night().frames().size(), std::size_t(kFrames));
    }
};

// QTEST_MAIN builds an application object that can show widgets, which NightGraph and ImagePreview
// need.
QTEST_MAIN(TestNightSeries)
#include "test_night_series.moc"
