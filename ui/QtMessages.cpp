#include "ui/QtMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "ui/NightStyle.h"

namespace ui {

namespace {
// The caption of a box without a title of its own: the program's name.
const QString kUntitled = QStringLiteral("Tessaly");

// The report texts keep the controller-era CR LF and CR CR line breaks; a label wants LF.
QString Displayed(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
}  // namespace

void QtMessages::Show(const core::Message& message) {
    QWidget* parent = (m_owner && m_owner->isVisible()) ? m_owner.data() : nullptr;
    QMessageBox box(
        message.icon == core::Message::Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
        message.title.isEmpty() ? kUntitled : message.title, Displayed(message.text),
        QMessageBox::Ok, parent);
    QPushButton* quit = nullptr;
    if (message.offersQuit && m_quit) {
        quit = box.addButton(kQuitButton, QMessageBox::DestructiveRole);
        // Enter and Esc keep meaning OK: ending the night takes a deliberate click.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    Run(box);
    if (quit && box.clickedButton() == quit) m_quit();
}

void QtMessages::Run(QMessageBox& box) {
    MakeNightBox(box);
    m_open.append(&box);
    box.exec();
    m_open.removeAll(&box);
}

void QtMessages::CloseAll() {
    for (auto it = m_open.crbegin(); it != m_open.crend(); ++it)
        if (*it) (*it)->done(QMessageBox::Ok);
}

core::Answer QtMessages::Ask(const core::Message& message, const QString& first,
                             const QString& second, core::Answer defaultAnswer) {
    QWidget* parent = (m_owner && m_owner->isVisible()) ? m_owner.data() : nullptr;
    QMessageBox box(
        message.icon == core::Message::Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
        message.title.isEmpty() ? kUntitled : message.title, Displayed(message.text),
        QMessageBox::NoButton, parent);
    QPushButton* firstButton = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton* secondButton = box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(defaultAnswer == core::Answer::First ? firstButton : secondButton);
    box.setEscapeButton(secondButton);
    Run(box);
    return box.clickedButton() == firstButton ? core::Answer::First : core::Answer::Second;
}

}  // namespace ui
