#include <QTemporaryDir>
#include <QTest>

#include "preview/FitsImage.h"
#include "preview/NightSeries.h"
#include "preview/samples/SampleFits.h"

using namespace preview;
namespace samples = preview::samples;

using Cards = QList<QPair<QByteArray, QString>>;
Q_DECLARE_METATYPE(Cards)

class TestNightSeries : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    FitsImage imageWith(const Cards& cards) {
        samples::SampleImage image;
        image.width = 8;
        image.height = 8;
        image.values.assign(64, 100);
        image.strings = cards;
        const QString path = m_dir.filePath("t.fits");
        if (auto e = samples::writeImage(path, image)) qFatal("%s", qPrintable(e->message));
        auto r = FitsImage::read(path);
        if (auto* e = std::get_if<FitsError>(&r)) qFatal("%s", qPrintable(e->message));
        return std::get<FitsImage>(std::move(r));
    }

private Q_SLOTS:
    void frameTimeFromTheHeader_data() {
        QTest::addColumn<Cards>("cards");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime evening(QDate(2026, 12, 12), QTime(21, 30, 5), Qt::UTC);
        QTest::newRow("this program: DD/MM/YYYY and TIME-OBS")
            << Cards{{"DATE-OBS", "12/12/2026"}, {"TIME-OBS", "21:30:05"}} << evening;
        QTest::newRow("ISO date and time in one")
            << Cards{{"DATE-OBS", "2026-12-12T21:30:05.250"}} << evening;
        QTest::newRow("ISO date, time in UT")
            << Cards{{"DATE-OBS", "2026-12-12"}, {"UT", "21:30:05"}} << evening;
        QTest::newRow("date only") << Cards{{"DATE-OBS", "2026-12-12"}}
                                   << QDateTime(QDate(2026, 12, 12), QTime(0, 0), Qt::UTC);
        QTest::newRow("no date") << Cards{{"TIME-OBS", "21:30:05"}} << QDateTime();
        QTest::newRow("a date that is none")
            << Cards{{"DATE-OBS", "31/02/2026"}, {"TIME-OBS", "21:30:05"}} << QDateTime();
    }
    void frameTimeFromTheHeader() {
        QFETCH(Cards, cards);
        QFETCH(QDateTime, expected);
        QCOMPARE(frameTime(imageWith(cards)), expected);
    }

    void oneRecordPerFileInTimeOrder() {
        NightSeries night;
        const QDateTime t0(QDate(2026, 12, 12), QTime(22, 0), Qt::UTC);
        auto record = [&](const char* path, int minutes, int stars) {
            FrameRecord r;
            r.path = QLatin1String(path);
            r.time = t0.addSecs(60 * minutes);
            r.stars = stars;
            return r;
        };
        night.add(record("b.fit", 10, 1));
        night.add(record("a.fit", 0, 1));
        night.add(record("c.fit", 20, 1));
        night.add(record("b.fit", 10, 9));  // measured again: replaced, not doubled
        QCOMPARE(night.frames().size(), std::size_t(3));
        QCOMPARE(night.frames()[0].path, QStringLiteral("a.fit"));
        QCOMPARE(night.frames()[1].path, QStringLiteral("b.fit"));
        QCOMPARE(night.frames()[1].stars, 9);
        QCOMPARE(night.indexOf("c.fit"), 2);
        QCOMPARE(night.indexOf("d.fit"), -1);
    }

    // A frame whose header gives no date falls back to the file's time; one that cannot be
    // read gives no record.
    void measuringFiles() {
        const QString path = m_dir.filePath("undated.fits");
        samples::SampleImage image;
        image.width = 8;
        image.height = 8;
        image.values.assign(64, 100);
        image.strings = {{"TEMPERAT", "-40.5"}};
        QVERIFY(!samples::writeImage(path, image));
        const auto r = FrameRecord::measure(path);
        QVERIFY(r);
        QVERIFY(r->time.isValid());
        QCOMPARE(r->temperature, std::optional<double>(-40.5));
        QCOMPARE(r->stars, 0);
        QVERIFY(!samples::writeFile(m_dir.filePath("bad.fit"), "no"));
        QVERIFY(!FrameRecord::measure(m_dir.filePath("bad.fit")));
    }
};

QTEST_GUILESS_MAIN(TestNightSeries)
#include "test_night_series.moc"
