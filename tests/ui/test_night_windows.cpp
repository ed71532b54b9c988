// Nothing bright at night: every window, dialog, drop-down list, menu and tooltip the operator
// can open is grabbed from the real widgets, in the colours the program sets up at start, and
// no pixel may carry green or blue above 64, except inside the grey boxes the operator types
// into.

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "MainWindowRig.h"
#include "NightShot.h"
#include "VirtualClock.h"
#include "preview/ImagePreview.h"
#include "preview/samples/SampleFits.h"
#include "ui/MainWindowView.h"
#include "ui/NightStyle.h"
#include "ui/QtMessages.h"
#include "ui/frmProgress.h"
#include "ui/frmSavingFile.h"
#include "ui/frmStartup.h"

namespace {

// The grey boxes inside `top`, in its coordinates.
QList<QRect> GreyBoxes(QWidget* top) {
    // The rectangles are mapped into top's coordinates because Take grabs top from its own origin,
    // so each rectangle lines up with the pixels of that grab. Only boxes whose Base colour equals
    // ui::kBoxGrey are let through, so a box drawn in any other colour is still checked.
    QList<QRect> boxes;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        const bool box = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QAbstractSpinBox*>(w);
        if (box && w->isVisible() && w->palette().color(QPalette::Base) == ui::kBoxGrey)
            boxes << QRect(w->mapTo(top, QPoint(0, 0)), w->size());
    }
    return boxes;
}

// The modal widget on screen now, once it is there.
template <class T>
T* Modal() {
    // Null when nothing modal is up or when it is not a T, and Take reports null as not on screen.
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

}  // namespace

class TestNightWindows : public QObject {
    Q_OBJECT

    // What each grab showed, by the name of what was grabbed.
    QStringList m_bright;
    // Windows that could not be grabbed or drew almost no red are kept here, apart from m_bright,
    // so Verify can report both kinds.
    QStringList m_dark;

    // Problems are collected rather than failed on at once, so one run names every window at fault
    // and Verify reports them together at the end of the case.
    void Take(const QString& what, QWidget* w) {
        if (!w || !w->isVisible()) {
            m_dark << what + QStringLiteral(" (not on screen)");
            return;
        }
        const NightShot shot = Look(w->grab().toImage(), GreyBoxes(w));
        if (shot.brightNonRed > 0)
            m_bright << QStringLiteral("%1: %2 pixels, the first at %3, %4")
                            .arg(what)
                            .arg(shot.brightNonRed)
                            .arg(shot.firstBright.x())
                            .arg(shot.firstBright.y());
        // A grab with nothing drawn in it would pass the brightness check without showing
        // anything, so fewer than 20 red pixels is reported as well.
        if (shot.red < 20) m_dark << what + QStringLiteral(" (nothing red drawn)");
    }

    void TakeList(const QString& what, QComboBox* box) {
        // QVERIFY2 here ends only this helper when the box is missing, so the calling case goes on
        // to its other grabs with the failure already recorded.
        QVERIFY2(box, qPrintable(what));
        box->showPopup();
        // The list opens in its own popup window, so that window is grabbed rather than the view,
        // and it is hidden again so the next list opens alone.
        Take(what, box->view()->window());
        box->hidePopup();
    }

    void Verify() {
        QVERIFY2(m_bright.isEmpty(), qPrintable(m_bright.join(QStringLiteral("; "))));
        QVERIFY2(m_dark.isEmpty(), qPrintable(m_dark.join(QStringLiteral("; "))));
    }

private Q_SLOTS:
    // Runs once before any case, so every grab uses the colours the program sets up at start.
    void initTestCase() { ui::UseNightColours(); }
    // Each case starts with empty lists, so Verify reports only that case's windows.
    void init() {
        m_bright.clear();
        m_dark.clear();
    }

    void mainWindowAndEverythingItOpens() {
        MainWindowRig w;
        w.window->Load();
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        Take(QStringLiteral("main window"), w.window);
        for (const char* name : {"ComboExpTime", "ExpType", "AutoExpTime"})
            TakeList(QStringLiteral("%1 list").arg(QLatin1String(name)),
                     w.Find<QComboBox>(QLatin1String(name)));

        // A greyed button, a ticked box and a selection in a box, as an exposure loop shows.
        w.Find<QCheckBox>("AutoImage")->setChecked(true);
        w.window->view().NoShowEnable();
        // This second grab covers greyed text, a ticked box and a selected item, not only the
        // state the window first opened in.
        Take(QStringLiteral("main window, operation controls greyed"), w.window);

        // The caller owns the menu that createStandardContextMenu returns, so the unique_ptr
        // deletes it when the case ends.
        std::unique_ptr<QMenu> menu(w.Find<QLineEdit>("ObjectName")->createStandardContextMenu());
        menu->popup(w.window->mapToGlobal(QPoint(100, 100)));
        Take(QStringLiteral("text box menu"), menu.get());

        auto* directory = w.Find<QLabel>("txtDirectory");
        QToolTip::showText(directory->mapToGlobal(QPoint(2, 2)), directory->toolTip(), directory);
        QWidget* tip = nullptr;
        // QToolTip gives no pointer to its window, so the visible top-level of class QTipLabel is
        // looked for; if none is showing, Take records the tooltip as not on screen.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
        Take(QStringLiteral("directory tooltip"), tip);
        QToolTip::hideText();
        Verify();
    }

    void logOnProgressAndSaving() {
        VirtualClock clock;
        QTemporaryDir data;
        ui::frmStartup logon(data.path(), clock, [] {});
        logon.show();
        QTest::keyClicks(logon.findChild<QLineEdit*>("UserInitials"), QStringLiteral("ABC"));
        Take(QStringLiteral("log-on window"), &logon);

        ui::frmProgress progress(clock, {});
        progress.Start(30);
        Take(QStringLiteral("progress window"), &progress);

        ui::frmSavingFile saving;
        saving.Open();
        saving.SetProgress(50);
        Take(QStringLiteral("saving window"), &saving);
        Verify();
    }

    void boxes() {
        ui::QtMessages boxes(nullptr, [] {});
        // Set before Show, this zero-time timer runs from the event loop while the error box is
        // the active modal widget. It grabs the box, then closes it so the case can go on to the
        // question.
        QTimer::singleShot(0, [&] {
            Take(QStringLiteral("bus error report"), Modal<QMessageBox>());
            boxes.CloseAll();
        });
        boxes.Show({.title = QStringLiteral("Error"),
                    .text = QStringLiteral("Error reading from device.\r\nibsta = &HC100"),
                    .icon = core::Message::Icon::Warning,
                    .offersQuit = true});
        // A second timer, set before Ask, does the same for the question box.
        QTimer::singleShot(0, [&] {
            Take(QStringLiteral("question"), Modal<QMessageBox>());
            boxes.CloseAll();
        });
        boxes.Ask({QString(), QStringLiteral("Go on?"), core::Message::Icon::Warning},
                  QStringLiteral("Start anyway"), QStringLiteral("Stop"));
        Verify();
    }

    void previewAndItsOpenDialog() {
        QTemporaryDir night;
        const auto pixels =
            preview::samples::starField(preview::samples::kWidth, preview::samples::kHeight, 1000,
                                        10, {{100, 150, 3000, 1.5}, {250, 400, 30000, 2.5}});
        // saveFrame gives a false value when it writes the frame, so the negation requires the
        // file to be in place before the preview opens it.
        QVERIFY(!preview::samples::saveFrame(night.path(), "Test_1.fit", pixels));
        preview::ImagePreview preview(night.path());
        preview.show();
        QSignalSpy shown(&preview, &preview::ImagePreview::fileShown);
        preview.showFile(night.filePath("Test_1.fit"));
        QVERIFY(shown.wait(5000));
        QSignalSpy read(&preview, &preview::ImagePreview::nightRead);
        // count covers a nightRead already caught after the spy was made, and wait covers one
        // still to come.
        QVERIFY(read.count() > 0 || read.wait(5000));
        QVERIFY(preview.hasImage());
        // The frame itself is shown in red unless the operator asks for grey.
        Take(QStringLiteral("image preview"), &preview);
        for (const char* name : {"curve", "ramp"})
            TakeList(QStringLiteral("preview %1 list").arg(QLatin1String(name)),
                     preview.findChild<QComboBox*>(QLatin1String(name)));

        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = Modal<QFileDialog>();
            // opened records whether a file dialog was found, because the lambda otherwise returns
            // quietly and the case would pass without any grab.
            opened = dialog != nullptr;
            if (!dialog) return;
            Take(QStringLiteral("open dialog"), dialog);
            for (const char* name : {"lookInCombo", "fileTypeCombo"})
                TakeList(QStringLiteral("open dialog %1").arg(QLatin1String(name)),
                         dialog->findChild<QComboBox*>(QLatin1String(name)));
            dialog->reject();
        });
        QTest::mouseClick(preview.findChild<QPushButton*>("open"), Qt::LeftButton);
        QVERIFY(opened);
        Verify();
    }
};

QTEST_MAIN(TestNightWindows)
#include "test_night_windows.moc"
