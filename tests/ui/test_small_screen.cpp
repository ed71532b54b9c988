// The operator's windows on a 1024 x 768 screen, the smallest they are made for: each opens
// within the screen's free area, and every control in it can be seen and reached, none cut
// off by the screen's edge or by its own window.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "MainWindowRig.h"
#include "preview/ImagePreview.h"
#include "preview/NightGraph.h"
#include "preview/samples/SampleFits.h"
#include "ui/frmStartup.h"

namespace {

QRect Room() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The part of `w` its parents leave visible, in the coordinates of its window.
QRect ShownPart(const QWidget* w) {
    const QWidget* top = w->window();
    QRect shown(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        shown &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return shown & top->rect();
}

// Every control of `window` that is showing and lies partly off the screen's free area or is
// cut off by its window; empty when all can be reached.
QStringList OutOfReach(QWidget* window) {
    QStringList out;
    const QRect room = Room();
    if (!room.contains(window->frameGeometry()))
        out << QStringLiteral("the window itself at %1,%2 %3x%4")
                   .arg(window->frameGeometry().x())
                   .arg(window->frameGeometry().y())
                   .arg(window->frameGeometry().width())
                   .arg(window->frameGeometry().height());
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<preview::NightGraph*>(w);
        if (!control || !w->isVisible() || w->window() != window) continue;
        const QRect whole(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (ShownPart(w) != whole || !room.contains(global))
            out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                              : w->objectName());
    }
    return out;
}

}  // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
    }

    void previewFitsAndUsesTheRoom() {
        // A long night directory and a frame with notes and a star near saturation: the widest
        // and tallest the window gets.
        QTemporaryDir root;
        const QString night = root.filePath(QString(200, u'n'));
        QVERIFY(QDir().mkpath(night));
        const auto pixels =
            preview::samples::starField(preview::samples::kWidth, preview::samples::kHeight, 1000,
                                        10, {{100, 150, 3000, 1.5}, {250, 400, 60000, 2.5}});
        QVERIFY(!preview::samples::saveFrame(night, "Test_1.fit", pixels));
        preview::ImagePreview preview(night);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        QSignalSpy shown(&preview, &preview::ImagePreview::fileShown);
        preview.showFile(night + "/Test_1.fit");
        QVERIFY(shown.wait(5000));
        QVERIFY(preview.findChild<QLabel*>("saturation")->isVisible());
        QVERIFY(preview.findChild<QLabel*>("notes")->isVisible());

        QCOMPARE(OutOfReach(&preview), QStringList());
        // Smaller than it would like to be, it takes the screen's room rather than a corner.
        QVERIFY(preview.frameGeometry().width() > Room().width() * 9 / 10);
        QVERIFY(preview.frameGeometry().height() > Room().height() * 8 / 10);
        QVERIFY(preview.graph()->height() >= preview.graph()->minimumSizeHint().height());

        QStringList filters, outOfReach;
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            opened = dialog != nullptr;
            if (!dialog) return;
            filters = dialog->nameFilters();
            outOfReach = OutOfReach(dialog);
            dialog->reject();
        });
        QTest::mouseClick(preview.findChild<QPushButton*>("open"), Qt::LeftButton);
        QVERIFY(opened);
        QVERIFY2(filters.first().contains(" *.fz ") && filters.first().contains(" *.fits.fz)"),
                 qPrintable(filters.join(";;")));
        QCOMPARE(outOfReach, QStringList());
    }

    void operatorWindowsFit() {
        MainWindowRig w;
        w.window->Load();
        w.window->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QCOMPARE(OutOfReach(w.window), QStringList());

        VirtualClock clock;
        ui::frmStartup logon(w.dir.path(), clock, [] {});
        logon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logon));
        QCOMPARE(OutOfReach(&logon), QStringList());
    }
};

QTEST_MAIN(TestSmallScreen)
#include "test_small_screen.moc"
