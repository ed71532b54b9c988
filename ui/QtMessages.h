#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/Messages.h"

class QMessageBox;

namespace ui {

// The text of the button that ends the program from a box that offers it.
inline const QString kQuitButton = QStringLiteral("Quit Tessaly");

// Modal boxes as QMessageBox (one OK button, or two named ones for a question), over the given
// window when it is showing. A message that offers quitting gets a second button, "Quit
// Tessaly", when `quit` is given: pressing it closes the box and then calls `quit`, which puts
// the program into its closing state.
class QtMessages : public core::MessageSink {
public:
    explicit QtMessages(QWidget* owner = nullptr, std::function<void()> quit = {})
        : m_owner(owner), m_quit(std::move(quit)) {}
    void Show(const core::Message& message) override;
    core::Answer Ask(const core::Message& message, const QString& first, const QString& second,
                     core::Answer defaultAnswer = core::Answer::First) override;

    // Closes every box that is open (a nested box first), as if the operator had pressed OK,
    // so the handlers waiting on them return. Used when the program closes.
    void CloseAll();

private:
    void Run(QMessageBox& box);

    QPointer<QWidget> m_owner;
    std::function<void()> m_quit;
    QList<QPointer<QMessageBox>> m_open;
};

}  // namespace ui
