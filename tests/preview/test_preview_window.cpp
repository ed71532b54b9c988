#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "preview/ImagePreview.h"
#include "preview/Statistics.h"
#include "preview/samples/SampleFits.h"

using namespace preview;
namespace samples = preview::samples;

class TestPreviewWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_good;
    std::vector<std::int16_t> m_pixels;

    // Calls showFile and waits for its deferred read.
    static void showAndWait(ImagePreview& w, const QString& path) {
        QSignalSpy shown(&w, &ImagePreview::fileShown);
        w.showFile(path);
        QVERIFY(shown.count() == 1 || shown.wait(5000));
        QCOMPARE(shown.takeFirst().at(0).toString(), path);
    }

    QString write(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QLatin1String(name));
        if (auto e = samples::writeFile(path, bytes)) qFatal("%s", qPrintable(e->message));
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        m_pixels = samples::starField(samples::kWidth, samples::kHeight, 1000, 10,
                                      {{100, 150, 60, 1.5}, {250, 400, 30000, 2.5}});
        m_pixels[0] = 5000;  // a marked first pixel, to find under the mouse
        m_good = write("Test_1.fit",
                       samples::fitsBytes(
                           samples::savedHeaderCards(samples::kWidth, samples::kHeight), m_pixels));
    }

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
        QCOMPARE(w.rendered().size(), QSize(384, 576));
        QVERIFY(w.findChild<QLabel*>("file")->text().endsWith("M 42 Orion  12/12/2026  21:30:05"));
        const Statistics s = Statistics::of(std::vector<float>(m_pixels.begin(), m_pixels.end()));
        QCOMPARE(w.findChild<QLabel*>("max")->text(), QString::number(s.max));
        QCOMPARE(w.findChild<QLabel*>("median")->text(), QString::number(s.median));
        QCOMPARE(w.findChild<QLabel*>("stddev")->text(), QString::number(s.stddev, 'f', 1));
    }

    void latestOfQuickCallsIsShown() {
        ImagePreview w(m_dir.path());
        const QString other = write("Other_1.fit", QByteArray("not a frame"));
        QSignalSpy shown(&w, &ImagePreview::fileShown);
        w.showFile(other);
        w.showFile(m_good);
        QVERIFY(shown.wait(5000));
        QTest::qWait(20);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toString(), m_good);
        QVERIFY(w.hasImage());
    }

    void brokenFileShowsMessageThenWindowStillWorks_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray frame = samples::fitsBytes(
            samples::savedHeaderCards(samples::kWidth, samples::kHeight), m_pixels);
        QByteArray bitpix8 = frame;
        bitpix8.replace(80 + 28, 2, " 8");  // the value of the second card
        QTest::newRow("truncated") << frame.left(200000) << "truncated";
        QTest::newRow("text file") << QByteArray("hello\n") << "not a FITS file";
        QTest::newRow("BITPIX 8") << bitpix8 << "BITPIX = 8";
    }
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

        showAndWait(w, m_good);
        QCOMPARE(w.message(), QString());
        QVERIFY(!w.findChild<QLabel*>("message")->isVisible());
        QCOMPARE(w.rendered().size(), QSize(384, 576));
    }

    void controlsChangeThePicture() {
        ImagePreview w(m_dir.path());
        w.show();
        showAndWait(w, m_good);
        const QImage automatic = w.rendered();

        auto* black = w.findChild<QDoubleSpinBox*>("black");
        QCOMPARE(black->value(), w.stretch().black());
        black->setValue(w.stretch().black() + 30);  // past the sky: the sky goes dark
        QCOMPARE(w.stretch().black(), black->value());
        QVERIFY(w.rendered().pixelIndex(20, 20) < automatic.pixelIndex(20, 20));

        auto* curve = w.findChild<QComboBox*>("curve");
        curve->setCurrentIndex(curve->findText("Linear"));
        Q_EMIT curve->activated(curve->currentIndex());
        QCOMPARE(w.stretch().curve(), Curve::Linear);
        QVERIFY(w.rendered() != automatic);

        auto* ramp = w.findChild<QComboBox*>("ramp");
        ramp->setCurrentIndex(ramp->findText("Red"));
        Q_EMIT ramp->activated(ramp->currentIndex());
        QCOMPARE(qGreen(w.rendered().color(200)), 0);
        QCOMPARE(qRed(w.rendered().color(200)), 200);
    }

    void zoomAndPixelUnderMouse() {
        ImagePreview w(m_dir.path());
        w.show();
        showAndWait(w, m_good);
        auto* view = w.findChild<ImageView*>();
        QTest::mouseClick(w.findChild<QPushButton*>("zoom 2:1"), Qt::LeftButton);
        QCOMPARE(view->size(), QSize(768, 1152));
        QTest::mouseClick(w.findChild<QPushButton*>("zoom 1:1"), Qt::LeftButton);
        QCOMPARE(view->size(), QSize(384, 576));

        // The file's first pixel is drawn at the bottom left.
        QTest::mouseMove(view, QPoint(0, 575));
        QCOMPARE(w.findChild<QLabel*>("pixel")->text(), QStringLiteral("Pixel 1, 1: 5000"));

        QTest::mouseClick(w.findChild<QPushButton*>("zoom Fit"), Qt::LeftButton);
        QVERIFY(view->size().width() < 768);
    }
};

QTEST_MAIN(TestPreviewWindow)
#include "test_preview_window.moc"
