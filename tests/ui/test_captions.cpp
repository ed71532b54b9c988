// Windows as the window system shows them. Runs on a real X server (Xvfb, started by the
// test's command) with the toolkit's X11 platform: reads each caption back from the server with
// xprop, since the toolkit may change a title on its way to the window system, and looks at
// the message boxes as drawn there, where the desktop theme adds pictures the offscreen
// platform does not.

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "MainWindowRig.h"
#include "NightShot.h"
#include "core/Settings.h"
#include "preview/ImagePreview.h"
#include "ui/QtMessages.h"
#include "ui/frmProgress.h"
#include "ui/frmSavingFile.h"
#include "ui/frmStartup.h"

namespace {

// The caption the X server holds for the window (_NET_WM_NAME), or a note of what went wrong.
QString ServerCaption(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000)) return QStringLiteral("(xprop did not answer)");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    static const QRegularExpression value(
        QStringLiteral("^_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"$"));
    const auto match = value.match(out);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("(no caption: ") + out + u')';
}

}  // namespace

class TestCaptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        core::NameProgram();  // as the program names itself
    }

    void windows_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::newRow("log-on") << "frmStartup"
                                << "Morlen Startup";
        QTest::newRow("main") << "frmMain"
                              << "Tessaly";
        QTest::newRow("progress") << "frmProgress"
                                  << "Exposure Progress";
        QTest::newRow("saving") << "frmSavingFile"
                                << "Saving File";
        QTest::newRow("preview") << "ImagePreview"
                                 << "Image Preview";
    }
    void windows() {
        QFETCH(QString, window);
        QFETCH(QString, caption);
        QTemporaryDir dir;
        MainWindowRig rig;
        std::unique_ptr<QWidget> shown;
        if (window == QStringLiteral("frmStartup"))
            shown = std::make_unique<ui::frmStartup>(dir.path(), rig.clock, [] {});
        else if (window == QStringLiteral("frmProgress"))
            shown = std::make_unique<ui::frmProgress>(rig.clock, [] {});
        else if (window == QStringLiteral("frmSavingFile"))
            shown = std::make_unique<ui::frmSavingFile>();
        else if (window == QStringLiteral("ImagePreview"))
            shown = std::make_unique<preview::ImagePreview>(dir.path());
        QWidget* w = shown ? shown.get() : rig.window;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowHandle()->title(), caption);
        QTRY_COMPARE(ServerCaption(w), caption);
    }

    void messageBoxes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::newRow("bus error report") << "Error"
                                          << "Error";
        QTest::newRow("focus") << "Focus Box"
                               << "Focus Box";
        QTest::newRow("no title of its own") << ""
                                             << "Tessaly";
    }
    void messageBoxes() {
        QFETCH(QString, title);
        QFETCH(QString, caption);
        ui::QtMessages boxes;
        QString seen;
        QString handleTitle;
        NightShot shot;
        // Read while the modal box is up, then answered as the operator would (also when the
        // caption is wrong, so a failure never leaves the box waiting).
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                if (QTest::qWaitForWindowExposed(box)) {
                    handleTitle = box->windowHandle()->title();
                    // The property reaches the server a moment after the window is shown.
                    (void)QTest::qWaitFor([&] { return ServerCaption(box) == caption; }, 5000);
                    seen = ServerCaption(box);
                    shot = Look(box->grab().toImage());
                }
            }
            boxes.CloseAll();
        });
        boxes.Show({title, QStringLiteral("text"), core::Message::Icon::Warning});
        QCOMPARE(handleTitle, caption);
        QCOMPARE(seen, caption);
        QCOMPARE(shot.brightNonRed, 0);
    }
};

QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
