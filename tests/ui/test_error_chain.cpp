// A night started with the camera controller switched off: every failed bus call raises its
// report, each in its own box, in order; each box also offers to end the program, and once the
// operator takes that, no box and no bus call follows.

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MainWindowRig.h"
#include "ui/QtMessages.h"

namespace {

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// A report as its box shows it (a label breaks lines at LF).
QString Displayed(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

gpib::SimSettings SwitchedOff() {
    gpib::SimSettings off;
    off.absent = true;
    return off;
}

// Answers each box as it comes up: OK, or "Quit Tessaly" once `quitAt` boxes have had OK
// (never with a negative `quitAt`). Records what each box showed.
struct Operator {
    int quitAt = -1;
    bool answering = true;
    QStringList titles, texts, problems;
    int callsAtQuit = -1;
    MainWindowRig* rig = nullptr;

    QTimer poll;
    QPointer<QMessageBox> handled;

    void Start() {
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [this] { Look(); });
        poll.start();
    }
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == handled || !answering) return;
        handled = box;
        titles << box->windowTitle();
        texts << box->text();
        QStringList buttons;
        for (QAbstractButton* b : box->buttons()) {
            buttons << b->text();
            if (AccessibleName(b) != b->text()) problems << b->text() + " has another name";
        }
        buttons.sort();
        if (buttons != QStringList({"OK", ui::kQuitButton}))
            problems << "buttons: " + buttons.join(", ");
        if (box->icon() != QMessageBox::Warning) problems << "no warning sign";
        if (box->defaultButton() != box->button(QMessageBox::Ok)) problems << "default not OK";
        QAbstractButton* quit = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == ui::kQuitButton) quit = b;
        if (quitAt >= 0 && texts.size() == quitAt + 1 && quit) {
            callsAtQuit = rig->bus->calls;
            QTest::mouseClick(quit, Qt::LeftButton);
        } else {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    }
};

}  // namespace

class TestErrorChain : public QObject {
    Q_OBJECT

    // The reports of a start-up with the controller off, as recorded without any box.
    QStringList m_reports;

private Q_SLOTS:
    void initTestCase() {
        MainWindowRig recorded(SwitchedOff());
        recorded.window->Load();
        for (const core::Message& m : recorded.messages.shown) {
            QCOMPARE(m.title, QStringLiteral("Error"));
            QVERIFY(m.text.endsWith("\r\rI'm quitting!"));
            QVERIFY(m.offersQuit);
            m_reports << Displayed(m.text);
        }
        QVERIFY2(m_reports.size() >= 5, qPrintable(QString::number(m_reports.size())));
    }

    void quitEndsTheChain_data() {
        QTest::addColumn<int>("quitAt");
        QTest::newRow("quit at the first report") << 0;
        QTest::newRow("quit at the third report") << 2;
        QTest::newRow("OK to every report") << -1;
    }
    void quitEndsTheChain() {
        QFETCH(int, quitAt);
        MainWindowRig w(SwitchedOff(), /*realBoxes=*/true);
        Operator op;
        op.quitAt = quitAt;
        op.rig = &w;
        op.Start();
        w.window->Load();

        QCOMPARE(op.problems, QStringList());
        QVERIFY(op.titles.size() > 0);
        for (const QString& title : op.titles) QCOMPARE(title, QStringLiteral("Error"));
        if (quitAt < 0) {
            // Every report, in order, word for word; the program goes on.
            QCOMPARE(op.texts, m_reports);
            QVERIFY(!w.window->closing());
            return;
        }
        // The reports up to the choice, then nothing: no box, no bus call, no window.
        QCOMPARE(op.texts, m_reports.mid(0, quitAt + 1));
        QVERIFY(w.window->closing());
        QCOMPARE(w.bus->calls, op.callsAtQuit);
        QVERIFY(!w.window->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // From the running window: a Dark taken with the controller gone quits at its first
    // report, and the window closes with it.
    void quitFromTheRunningWindow() {
        MainWindowRig w(SwitchedOff(), /*realBoxes=*/true);
        Operator op;
        op.rig = &w;
        op.Start();
        w.window->Load();
        const qsizetype atStartup = op.texts.size();
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        op.quitAt = int(atStartup);
        w.Find<QPushButton>("Dark")->click();

        QCOMPARE(op.problems, QStringList());
        QCOMPARE(op.texts.size(), atStartup + 1);
        QVERIFY(op.texts.last().startsWith("Error writing to device."));
        QVERIFY(w.window->closing());
        QVERIFY(!w.window->isVisible());
        QCOMPARE(w.bus->calls, op.callsAtQuit);
    }
};

QTEST_MAIN(TestErrorChain)
#include "test_error_chain.moc"
