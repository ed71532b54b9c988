#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/Messages.h"

class QMessageBox;

namespace ui {

// Modal boxes as QMessageBox (one OK button, or two named ones for a question), over the given
// window when it is showing.
class QtMessages : public core::MessageSink {
public:
    explicit QtMessages(QWidget* owner = nullptr) : m_owner(owner) {}
    void Show(const core::Message& message) override;
    core::Answer Ask(const core::Message& message, const QString& first, const QString& second,
                     core::Answer defaultAnswer = core::Answer::First) override;

    // Closes every box that is open (a nested box first), as if the operator had pressed OK,
    // so the handlers waiting on them return. Used when the program closes.
    void CloseAll();

private:
    void Run(QMessageBox& box);

    QPointer<QWidget> m_owner;
    QList<QPointer<QMessageBox>> m_open;
};

}  // namespace ui
