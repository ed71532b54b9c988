#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "RecordingMessages.h"
#include "gpib/Factory.h"
#include "telescope/PositionMessage.h"
#include "ui/frmMain.h"

// The window program's main window over the quick simulated camera, with its telescope
// computer played by this test on 127.0.0.1. The window is made here as the program makes it
// (settings, backend, Load, show), in this process, so that its labels can be read and its
// buttons clicked; it counts its paints, so a trial can see it drawn again.
struct WindowRig : QObject {
    QTemporaryDir dir;
    QTcpServer telescope;
    RecordingMessages boxes;
    std::unique_ptr<ui::frmMain> window;
    QPointer<QTcpSocket> peer;
    int paints = 0;
    int targets = 0;

    bool Start() {
        if (!telescope.listen(QHostAddress::LocalHost)) return false;
        core::Settings settings;
        settings.imageRoot = dir.filePath(QStringLiteral("images"));
        settings.dataDir = dir.filePath(QStringLiteral("data"));
        settings.telescopeHost = QStringLiteral("127.0.0.1");
        settings.telescopePort = telescope.serverPort();
        settings.camera = QStringLiteral("sim:quick");
        settings.skipLogon = true;
        if (!QDir().mkdir(settings.imageRoot)) return false;
        window = std::make_unique<ui::frmMain>(
            ui::MainDeps{.settings = settings,
                         .backend = gpib::MakeBackend(settings.camera),
                         .messages = &boxes});
        window->installEventFilter(this);
        window->Load();
        window->show();
        return QTest::qWaitForWindowExposed(window.get()) && Accept();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }

    // The program's next connection, taken.
    bool Accept() {
        if (!QTest::qWaitFor([&] { return telescope.hasPendingConnections(); }, 20000))
            return false;
        peer = telescope.nextPendingConnection();
        return true;
    }

    QString Label(const char* name) const {
        return window->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    void Click(const char* button) {
        QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }

    // Connect is greyed while the link stands.
    void Reconnect() {
        Click("Disconnect");
        Click("Connect");
    }

    // The window draws itself again when asked.
    bool Drawn() {
        const int before = paints;
        window->update();
        return QTest::qWaitFor([&] { return paints > before; }, 20000);
    }

    // Real clicks answered: Disconnect and Connect pressed, the program connects again, its
    // new connection taken; then a well-formed target sent on it shows whole in the window.
    bool ClickedAndApplied() {
        Reconnect();
        if (!Accept()) return false;
        const QString name = QStringLiteral("Target %1").arg(++targets);
        const QString ra = QStringLiteral("%1 35 17.3").arg(targets % 24, 2, 10, QChar(u'0'));
        QElapsedTimer timer;
        timer.start();
        peer->write(telescope::BuildPositionMessage(name, ra, QStringLiteral("-05 23 28.00")));
        const bool shown = QTest::qWaitFor(
            [&] {
                return Label("txtMessage") ==
                           QStringLiteral("The telescope has moved to ") + name.leftJustified(20) &&
                       Label("txtRADEC").contains(ra);
            },
            20000);
        if (shown)
            qInfo("%s shown %lld ms after it was sent", qPrintable(name), timer.elapsed());
        else
            qWarning("not shown: \"%s\", \"%s\"", qPrintable(Label("txtMessage")),
                     qPrintable(Label("txtRADEC")));
        return shown;
    }
};
