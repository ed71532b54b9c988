#pragma once

#include <QPointer>
#include <QWidget>

#include "core/Messages.h"

namespace ui {

// Modal boxes as QMessageBox, one OK button, over the given window when it is showing.
class QtMessages : public core::MessageSink {
public:
    explicit QtMessages(QWidget* owner = nullptr) : m_owner(owner) {}
    void Show(const core::Message& message) override;

private:
    QPointer<QWidget> m_owner;
};

}  // namespace ui
