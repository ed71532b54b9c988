// A long bus call leaves the windows drawn: the image read of a save is held on the bus until
// the windows have been painted, which only the window thread's redraw can do while it waits.

#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include "MainWindowRig.h"
#include "gpib/Channel.h"

namespace {

// Notes which windows are painted, and tells the bus once the main and saving windows have been.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QString title = static_cast<QWidget*>(watched)->window()->windowTitle();
            if (!reading || painted.contains(title)) return false;
            painted << title;
            if (painted.contains(QStringLiteral("Saving File")) &&
                painted.contains(QStringLiteral("Tessaly")))
                bothDrawn.release();
        }
        return false;
    }

    std::atomic<bool> reading = false;
    QStringList painted;  // titles of the windows painted while the image read was held
    QSemaphore bothDrawn;
};

}  // namespace

class TestDrawnDuringBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsPaintedWhileTheImageReadWaits() {
        MainWindowRig w;
        w.window->Load();
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));

        PaintWatch watch;
        qApp->installEventFilter(&watch);
        bool held = false;
        bool drawnInTime = false;
        w.bus->beforeRead = [&](long count) {
            if (count <= gpib::kReplyLength) return;
            held = true;
            watch.reading = true;
            // A bound so that a fault fails the test instead of hanging it.
            drawnInTime = watch.bothDrawn.tryAcquire(1, 30000);
            watch.reading = false;
        };
        QTest::mouseClick(w.Find<QPushButton>(QStringLiteral("Save")), Qt::LeftButton);
        qApp->removeEventFilter(&watch);

        QVERIFY(held);
        QVERIFY2(drawnInTime, qPrintable(QStringLiteral("drawn during the image read: ") +
                                         watch.painted.join(u',')));
        QCOMPARE(w.messages.shown.size(), 0);
    }
};

QTEST_MAIN(TestDrawnDuringBus)
#include "test_drawn_during_bus.moc"
