#include "ui/frmStartup.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "files/Logs.h"
#include "ui/NightStyle.h"

namespace ui {

frmStartup::frmStartup(QString dataDir, const core::Clock& clock, std::function<void()> openMain,
                       QWidget* parent)
    : QWidget(parent),
      m_dataDir(std::move(dataDir)),
      m_clock(clock),
      m_openMain(std::move(openMain)) {
    setObjectName(QStringLiteral("frmStartup"));
    setWindowTitle(QStringLiteral("Morlen Startup"));
    setFixedSize(492, 362);
    MakeNight(this);

    AddLabel(this, QStringLiteral("lblTitle"), QStringLiteral("Tessaly"), 24, false,
             {10, 16, 193, 37});
    AddLabel(this, QStringLiteral("Label2"),
             QStringLiteral("GPIB Software for the Photometrics Star 1 CCD Camera"), 13.5, false,
             {11, 58, 457, 24});
    AddLabel(this, QStringLiteral("Label4"),
             QStringLiteral("Please enter your initials for the log file."), 12, false,
             {16, 104, 358, 20}, true);
    UserInitials = AddTextBox(this, QStringLiteral("UserInitials"), QString(), 13.5, false,
                              {232, 140, 53, 28});
    AddLabel(this, QStringLiteral("Label3"),
             QStringLiteral("Connect the coolant lines and interface cables to the Star 1 "
                            "Photometrics camera and turn on the power to the chiller and Star 1 "
                            "CPU."),
             12, false, {16, 180, 454, 60}, true);
    cmdExit = AddButton(this, QStringLiteral("cmdExit"), QStringLiteral("Exit"), 13.5, false,
                        {138, 252, 103, 39});
    cmdOK = AddButton(this, QStringLiteral("cmdOK"), QStringLiteral("OK"), 13.5, false,
                      {292, 252, 103, 39});
    cmdOK->setEnabled(false);
    cmdOK->setDefault(true);
    Label1 = AddLabel(this, QStringLiteral("Label1"), QStringLiteral("One moment please..."), 18,
                      false, {160, 304, 236, 29});
    Label1->hide();

    setTabOrder(UserInitials, cmdOK);
    setTabOrder(cmdOK, cmdExit);
    UserInitials->setFocus();

    connect(UserInitials, &QLineEdit::textChanged, this, &frmStartup::OnInitialsChanged);
    connect(cmdOK, &QPushButton::clicked, this, &frmStartup::OnOK);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmStartup::OnInitialsChanged(const QString& text) {
    // Once three characters have been typed, OK stays usable whatever the text becomes.
    if (text.size() == 3) {
        cmdOK->setEnabled(true);
        cmdExit->setEnabled(true);
    }
}

void frmStartup::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter || key == Qt::Key_Escape) {
        // Enter on a focused button presses that button (Exit with the focus on Exit; OK, the
        // default button, presses itself). Elsewhere Enter, and Esc anywhere, act on OK, which
        // is both the default and the cancel button.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (enter && focused) {
            if (focused->isEnabled()) focused->click();
        } else if (cmdOK->isEnabled()) {
            OnOK();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmStartup::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Line1, light in red rather than light grey: nothing bright but red at night.
    painter.setPen(QColor(192, 0, 0));
    painter.drawLine(12, 52, 460, 52);
}

void frmStartup::closeEvent(QCloseEvent* event) {
    // The main window is still hidden while it starts; closing the only visible window then
    // would end the program under the start-up that is running.
    if (m_mainStarting) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmStartup::OnOK() {
    cmdOK->setEnabled(false);
    cmdExit->setEnabled(false);
    Label1->show();
    Label1->repaint();
    if (const core::Outcome failed =
            files::LogLogon(m_dataDir, UserInitials->text(), m_clock.now())) {
        m_boxes.Show({QStringLiteral("Log-on log"), failed->message, core::Message::Icon::Warning});
    }
    m_mainStarting = true;
    if (m_openMain) m_openMain();
    m_mainStarting = false;
    close();
}

}  // namespace ui
