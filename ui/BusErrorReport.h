#pragma once

#include "core/Messages.h"
#include "gpib/BusFailure.h"

namespace ui {

// The window's bus error report: each failure the channel hands on becomes the modal report
// (titled "Error", with "Quit Tessaly" beside OK), shown at once in the middle of the operation
// that met it.
class BusErrorReport final : public gpib::FailureSink {
public:
    explicit BusErrorReport(core::MessageSink& messages) : m_messages(messages) {}

    void BusFailed(const gpib::BusFailure& failure) override {
        // A dead controller fails every call that follows: the operator may end the program
        // here rather than dismiss each report in turn.
        m_messages.Show({.title = QStringLiteral("Error"),
                         .text = gpib::GpibErrorText(failure),
                         .icon = core::Message::Icon::Warning,
                         .offersQuit = true});
    }

private:
    core::MessageSink& m_messages;
};

}  // namespace ui
