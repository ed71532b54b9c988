/*
 * Drives the ImagePreview window as a user would, finding its labels, buttons and boxes by object
 * name. showFile returns before reading; the read happens later and ends with fileShown, so each
 * test waits on that signal before looking. initTestCase saves one star-field frame, with a marked
 * first pixel, to a shared temporary directory, and each test builds its own window on that
 * directory. Broken files, foreign formats and quickly replaced requests check that errors appear
 * as a message in the window and that only the latest request is shown. The night-graph test uses
 * a directory of its own and waits for nightRead.
 */
#include <fitsio.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "analysis/Statistics.h"
#include "preview/ImagePreview.h"
#include "preview/NightGraph.h"
#include "preview/samples/SampleFits.h"

using namespace preview;
using namespace analysis;
namespace samples = preview::samples;

class TestPreviewWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the frame saved by initTestCase, shown first by most tests.
    QString m_good;
    // Stored values of that frame, kept so labels can be checked against statistics computed here.
    std::vector<std::int16_t> m_pixels;

    // Calls showFile and waits for its deferred read.
    static void showAndWait(ImagePreview& w, const QString& path) {
        // The spy exists before showFile is called, so an emission during the call is still
        // counted; count() == 1 covers that case before waiting.
        QSignalSpy shown(&w, &ImagePreview::fileShown);
        w.showFile(path);
        QVERIFY(shown.count() == 1 || shown.wait(5000));
        QCOMPARE(shown.takeFirst().at(0).toString(), path);
    }

    // Writes raw bytes under the shared directory; a repeated name overwrites the earlier file, as
    // the broken-file rows do with Broken_1.fit.
    QString write(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QLatin1String(name));
        if (auto e = samples::writeFile(path, bytes)) qFatal("%s", qPrintable(e->message));
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        // Sky 1000, noise 10, a faint star and a star at 30000, close enough to the 32767 limit to
        // set off the saturation note.
        m_pixels = samples::starField(samples::kWidth, samples::kHeight, 1000, 10,
                                      {{100, 150, 300, 1.5}, {250, 400, 30000, 2.5}});
        m_pixels[0] = 5000;  // a marked first pixel, to find under the mouse
        // saveFrame returns an error only on failure, so an empty result means the frame was
        // written.
        QVERIFY(!samples::saveFrame(m_dir.path(), "Test_1.fit", m_pixels));
        m_good = m_dir.filePath("Test_1.fit");
    }

    // Checks the order of a showFile call, then the labels, notes and star measures that appear
    // once the frame is read.
    void showsSavedFrameAfterReturning() {
        ImagePreview w(m_dir.path());
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Image Preview"));
        QSignalSpy shown(&w, &ImagePreview::fileShown);
        w.showFile(m_good);
        // The caller (a save) gets control back before anything is read or drawn.
        QCOMPARE(shown.count(), 0);
        QVERIFY(!w.hasImage());
        QVERIFY(shown.wait(5000));

        QVERIFY(w.hasImage());
        QCOMPARE(w.message(), QString());
        // Rendered at the frame's own size, one picture pixel per file pixel.
        QCOMPARE(w.rendered().size(), QSize(384, 576));
        // The file label ends with the object and time taken from the frame's header.
        QVERIFY(w.findChild<QLabel*>("file")->text().endsWith("M 42 Orion  12/12/2026  21:30:05"));
        // The labels must match statistics of the same stored values: max and median in default
        // number form, the deviation with one decimal.
        const Statistics s = Statistics::of(std::vector<float>(m_pixels.begin(), m_pixels.end()));
        QCOMPARE(w.findChild<QLabel*>("max")->text(), QString::number(s.max));
        QCOMPARE(w.findChild<QLabel*>("median")->text(), QString::number(s.median));
        QCOMPARE(w.findChild<QLabel*>("stddev")->text(), QString::number(s.stddev, 'f', 1));

        // This program's own date form and fill are told beside the picture, not refused.
        auto* notes = w.findChild<QLabel*>("notes");
        QVERIFY(notes->isVisible());
        QVERIFY2(notes->text().contains("DATE-OBS '12/12/2026' is not a FITS date"),
                 qPrintable(notes->text()));

        // The star measures of the frame: both stars, the bright one close to the limit.
        QCOMPARE(w.findChild<QLabel*>("stars")->text(), QStringLiteral("2"));
        QVERIFY(w.findChild<QLabel*>("hfr")->text().endsWith(" px"));
        // The peak is reported against 32767, the largest signed 16-bit value.
        QVERIFY(w.findChild<QLabel*>("peak")->text().endsWith(" of 32767"));
        auto* saturation = w.findChild<QLabel*>("saturation");
        QVERIFY(saturation->isVisible());
        QVERIFY2(saturation->text().startsWith("Near saturation"), qPrintable(saturation->text()));
    }

    // Star marks appear only while the box is checked; their centres must lie within half a pixel
    // of the two stars, and unchecking clears them.
    void starsMarkedWhenAsked() {
        ImagePreview w(m_dir.path());
        w.show();
        showAndWait(w, m_good);
        auto* view = w.findChild<ImageView*>();
        QVERIFY(view->marks().empty());
        auto* mark = w.findChild<QCheckBox*>("mark stars");
        // The box's accessible name is its visible text.
        QCOMPARE(mark->text(), mark->accessibleName());
        // The click lands five pixels in, at half height, on the box's indicator.
        QTest::mouseClick(mark, Qt::LeftButton, {}, QPoint(5, mark->height() / 2));
        QVERIFY(mark->isChecked());
        QCOMPARE(view->marks().size(), std::size_t(2));
        for (QPointF star : {QPointF(100, 150), QPointF(250, 400)}) {
            QVERIFY(std::any_of(view->marks().begin(), view->marks().end(), [&](const auto& m) {
                return QLineF(m.centre, star).length() < 0.5;
            }));
        }
        // The brightest is the one emphasised.
        QVERIFY(std::any_of(view->marks().begin(), view->marks().end(), [](const auto& m) {
            return m.emphasised && QLineF(m.centre, QPointF(250, 400)).length() < 0.5;
        }));
        QTest::mouseClick(mark, Qt::LeftButton, {}, QPoint(5, mark->height() / 2));
        QVERIFY(view->marks().empty());
    }

    // Images from other cameras and pipelines show with their star measures like our frames.
    void otherImagesShowWithTheirStars_data() {
        QTest::addColumn<int>("bitpix");
        QTest::addColumn<double>("bzero");
        QTest::addColumn<int>("compression");
        QTest::addColumn<double>("sky");
        QTest::newRow("unsigned 16-bit, Rice-compressed")
            << int(USHORT_IMG) << 32768.0 << int(RICE_1) << 40000.0;
        QTest::newRow("32-bit float") << int(FLOAT_IMG) << 0.0 << 0 << 0.5;
        QTest::newRow("8-bit") << int(BYTE_IMG) << 0.0 << 0 << 20.0;
    }
    void otherImagesShowWithTheirStars() {
        QFETCH(int, bitpix);
        QFETCH(double, bzero);
        QFETCH(int, compression);
        QFETCH(double, sky);
        // Noise and peaks scaled to the sky, so each type holds them: three stars.
        const double noise = sky / 100;
        samples::SampleImage image;
        // Unsigned 16-bit is written as signed 16-bit storage with BZERO 32768, the FITS
        // convention for unsigned data.
        image.bitpix = bitpix == USHORT_IMG ? SHORT_IMG : bitpix;
        image.bzero = bzero;
        image.compression = compression;
        image.width = 300;
        image.height = 200;
        image.values = samples::starValues(
            300, 200, sky, noise,
            {{60, 50, 80 * noise, 1.8}, {150, 120, 300 * noise, 2.0}, {240, 160, 40 * noise, 1.6}},
            8);
        // Positive BITPIX means integer storage, so the values are rounded; float images keep
        // their fractions.
        if (bitpix > 0) {
            for (double& v : image.values) v = std::round(v);
        }
        // A compressed image gets the .fz name.
        const QString path = m_dir.filePath(compression ? "Other.fits.fz" : "Other.fits");
        QVERIFY(!samples::writeImage(path, image));
        ImagePreview w(m_dir.path());
        w.show();
        showAndWait(w, path);
        QCOMPARE(w.message(), QString());
        QCOMPARE(w.rendered().size(), QSize(300, 200));
        QCOMPARE(w.findChild<QLabel*>("stars")->text(), QStringLiteral("3"));
    }

    // A frame of sky and noise alone: the star count says so, the HFR shows a dash, and no
    // saturation note appears.
    void frameWithoutStarsSaysSo() {
        ImagePreview w(m_dir.path());
        w.show();
        QVERIFY(!samples::saveFrame(
            m_dir.path(), "Empty_1.fit",
            samples::starField(samples::kWidth, samples::kHeight, 1000, 10, {}, 9)));
        showAndWait(w, m_dir.filePath("Empty_1.fit"));
        QCOMPARE(w.findChild<QLabel*>("stars")->text(), QStringLiteral("No stars found"));
        QCOMPARE(w.findChild<QLabel*>("hfr")->text(), QStringLiteral("-"));
        QVERIFY(!w.findChild<QLabel*>("saturation")->isVisible());
    }

    // Both calls come before the event loop runs, so the first request must be dropped. The window
    // is never shown.
    void latestOfQuickCallsIsShown() {
        ImagePreview w(m_dir.path());
        const QString other = write("Other_1.fit", QByteArray("not a frame"));
        QSignalSpy shown(&w, &ImagePreview::fileShown);
        w.showFile(other);
        w.showFile(m_good);
        QVERIFY(shown.wait(5000));
        // Time for a late second emission to arrive, so the count of one is meaningful.
        QTest::qWait(20);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), m_good);
        QVERIFY(w.hasImage());
    }

    void brokenFileShowsMessageThenWindowStillWorks_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray frame = samples::readFile(m_good);
        QByteArray noImage = frame;
        // The third 80-byte header card is NAXIS, and its 30th column holds the last digit of a
        // fixed-format integer value.
        noImage.replace(2 * 80 + 29, 1, "0");  // NAXIS = 0
        // Only the first 200000 bytes are kept; the data of a 384 by 576 16-bit frame alone is
        // 442368 bytes.
        QTest::newRow("truncated") << frame.left(200000) << "truncated";
        QTest::newRow("text file") << QByteArray("hello\n") << "not a FITS file";
        QTest::newRow("no image") << noImage << "no image";
    }
    // A good frame is shown first, so the broken file has to replace a picture. The failure must
    // appear as an in-window message starting with the file name, with no modal dialog.
    void brokenFileShowsMessageThenWindowStillWorks() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        ImagePreview w(m_dir.path());
        w.show();
        showAndWait(w, m_good);
        showAndWait(w, write("Broken_1.fit", bytes));
        QVERIFY2(w.message().contains(reason), qPrintable(w.message()));
        QVERIFY(w.message().startsWith("Broken_1.fit"));
        QVERIFY(w.findChild<QLabel*>("message")->isVisible());
        QVERIFY(!w.hasImage());
        QVERIFY(w.rendered().isNull());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Controls on an empty window do nothing harmful.
        w.findChild<QDoubleSpinBox*>("black")->setValue(10);
        QTest::mouseClick(w.findChild<QPushButton*>("auto"), Qt::LeftButton);

        // The same window must recover fully: the message hidden and the frame rendered again.
        showAndWait(w, m_good);
        QCOMPARE(w.message(), QString());
        QVERIFY(!w.findChild<QLabel*>("message")->isVisible());
        QCOMPARE(w.rendered().size(), QSize(384, 576));
    }

    // Each control is changed in turn and must change both the window's stretch and its picture.
    void controlsChangeThePicture() {
        ImagePreview w(m_dir.path());
        w.show();
        showAndWait(w, m_good);
        const QImage automatic = w.rendered();

        auto* black = w.findChild<QDoubleSpinBox*>("black");
        QCOMPARE(black->value(), w.stretch().black());
        // Moving black thirty above its automatic value must darken a sky pixel such as (20, 20).
        black->setValue(w.stretch().black() + 30);  // past the sky: the sky goes dark
        QCOMPARE(w.stretch().black(), black->value());
        QVERIFY(w.rendered().pixelIndex(20, 20) < automatic.pixelIndex(20, 20));

        auto* curve = w.findChild<QComboBox*>("curve");
        // setCurrentIndex does not emit activated, which only user action sends, so the signal is
        // emitted by hand; the same is done for the ramp box.
        curve->setCurrentIndex(curve->findText("Linear"));
        Q_EMIT curve->activated(curve->currentIndex());
        QCOMPARE(w.stretch().curve(), Curve::Linear);
        QVERIFY(w.rendered() != automatic);

        auto* ramp = w.findChild<QComboBox*>("ramp");
        ramp->setCurrentIndex(ramp->findText("Red"));
        Q_EMIT ramp->activated(ramp->currentIndex());
        // With the red ramp, color table entry 200 is pure red at 200 with no green.
        QCOMPARE(qGreen(w.rendered().color(200)), 0);
        QCOMPARE(qRed(w.rendered().color(200)), 200);
    }

    // Checks that the night graph reads the directory when the window opens, adds frames as they
    // are shown, opens a frame when a point is clicked, and catches up on files saved while the
    // window was hidden.
    void nightGraphReadsTheDirectoryThenFollowsSaves() {
        QTemporaryDir night;
        // Frames ten minutes apart, named against their time order; frame i has i + 1 stars and
        // the chip one degree warmer each time.
        auto frame = [&](int i, const QString& name) {
            files::FitsHeaderValues v = samples::frameHeader();
            v.exposureStart = QTime(22, 0).addSecs(600 * i);
            v.chipTemperature = QString::number(-45 + i);
            std::vector<samples::Star> stars;
            // Frame i has stars k from 0 to i at (40 + 45k, 100 + 60k), with peak 800 and sigma 2,
            // on a sky of 1000; i seeds its noise.
            for (int k = 0; k <= i; ++k) stars.push_back({40.0 + 45 * k, 100.0 + 60 * k, 800, 2});
            const auto pixels =
                samples::starField(samples::kWidth, samples::kHeight, 1000, 10, stars, unsigned(i));
            if (auto e = samples::saveFrame(night.path(), name, pixels, v)) {
                qFatal("%s", qPrintable(e->message));
            }
            return night.filePath(name);
        };
        // Frames 0 to 4 are named N_5 down to N_1, so the graph's order must follow header time,
        // not file name.
        for (int i = 0; i < 5; ++i) frame(i, QStringLiteral("N_%1.fit").arg(5 - i));
        // A file that is not FITS and a text log sit in the directory; neither may become a frame.
        QVERIFY(!samples::writeFile(night.filePath("Bad_1.fit"), "not a frame"));
        QVERIFY(!samples::writeFile(night.filePath("20261212log.txt"), "log"));

        // As typed in the directory box, with a slash at the end: still one frame per file.
        ImagePreview w(night.path() + u'/');
        QSignalSpy read(&w, &ImagePreview::nightRead);
        w.show();
        QVERIFY(read.wait(20000));
        // The test reads this same reference again after later shows and reopening.
        const auto& frames = w.night().frames();
        QCOMPARE(frames.size(), std::size_t(5));
        for (int i = 0; i < 5; ++i) {
            const FrameRecord& f = frames[std::size_t(i)];
            QCOMPARE(f.path, night.filePath(QStringLiteral("N_%1.fit").arg(5 - i)));
            QCOMPARE(f.time,
                     QDateTime(QDate(2026, 12, 12), QTime(22, 0).addSecs(600 * i), Qt::UTC));
            QCOMPARE(f.stars, i + 1);
            QCOMPARE(f.temperature, std::optional<double>(-45 + i));
            // Sigma 2 gives a Gaussian half-flux radius of 1.1774 times 2, about 2.35, inside 2 to
            // 2.6.
            QVERIFY(f.hfr > 2 && f.hfr < 2.6);
            QVERIFY(std::fabs(f.sky - 1000) < 2);
        }

        // A frame saved now joins the graph as it is shown.
        const QString saved = frame(6, QStringLiteral("N_6.fit"));
        showAndWait(w, saved);
        QCOMPARE(frames.size(), std::size_t(6));
        QCOMPARE(frames.back().path, saved);
        QCOMPARE(frames.back().stars, 7);

        // A click on a point opens that frame.
        auto* graph = w.graph();
        // Screen position of the third frame's point on the star-count series; it is empty if
        // there is no such point.
        const auto point = graph->pointOf(2, NightGraph::Stars);
        QVERIFY(point);
        QSignalSpy shown(&w, &ImagePreview::fileShown);
        QTest::mouseClick(graph, Qt::LeftButton, {}, point->toPoint());
        QVERIFY(shown.wait(5000));
        QCOMPARE(shown[0][0].toString(), frames[2].path);
        QCOMPARE(w.findChild<QLabel*>("stars")->text(), QStringLiteral("3"));

        // A file from elsewhere is shown but is not one of the night's frames.
        showAndWait(w, m_good);
        QCOMPARE(frames.size(), std::size_t(6));

        // Frames saved while the window was closed join it when it opens again.
        w.hide();
        frame(7, QStringLiteral("N_7.fit"));
        read.clear();
        w.show();
        QVERIFY(read.wait(20000));
        QCOMPARE(frames.size(), std::size_t(7));
        QCOMPARE(frames.back().path, night.filePath("N_7.fit"));
    }

    void zoomAndPixelUnderMouse() {
        ImagePreview w(m_dir.path());
        // Room for the whole frame at 1:1 (the window opens no larger than the screen).
        w.resize(1040, 900);
        w.show();
        showAndWait(w, m_good);
        auto* view = w.findChild<ImageView*>();
        QTest::mouseClick(w.findChild<QPushButton*>("zoom 2:1"), Qt::LeftButton);
        // 2:1 doubles the 384 by 576 frame to 768 by 1152.
        QCOMPARE(view->size(), QSize(768, 1152));
        QTest::mouseClick(w.findChild<QPushButton*>("zoom 1:1"), Qt::LeftButton);
        QCOMPARE(view->size(), QSize(384, 576));

        // The file's first pixel is drawn at the bottom left.
        QTest::mouseMove(view, QPoint(0, 575));
        QCOMPARE(w.findChild<QLabel*>("pixel")->text(), QStringLiteral("Pixel 1, 1: 5000"));

        QTest::mouseClick(w.findChild<QPushButton*>("zoom Fit"), Qt::LeftButton);
        // Fit scales the view into the window, so it is narrower than at 2:1.
        QVERIFY(view->size().width() < 768);
    }
};

// Creates a QApplication, which the widgets need.
QTEST_MAIN(TestPreviewWindow)
#include "test_preview_window.moc"
