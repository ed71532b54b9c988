#pragma once

#include <QString>

#include "core/Lifetime.h"

namespace core {

// A modal box with one OK button. An empty title means the box has no title of its own (the
// program's name shows). A box that offers quitting has a second button that ends the program
// (see MessageSink::Show).
struct Message {
    enum class Icon { None, Warning };
    QString title;
    QString text;
    Icon icon = Icon::None;
    bool offersQuit = false;
};

// The button the operator pressed in a box with two.
enum class Answer { First, Second };

// Every modal box of the program goes through here. The window implementation blocks until the
// operator presses OK (running a nested event loop); tests record the message and return.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Blocks until the box is dismissed. When the message offers quitting and the operator
    // takes that button, the program is closing by the time Show returns (the Lifetime says
    // so), and the caller unwinds through its ordinary path as for any close.
    virtual void Show(const Message& message) = 0;
    // A box with two buttons; `defaultAnswer` is the button Enter presses. Blocks as Show does.
    // A box closed without a button answers Second.
    virtual Answer Ask(const Message& message, const QString& first, const QString& second,
                       Answer defaultAnswer = Answer::First) = 0;
};

// The program's boxes as its handlers reach them: once the program is closing, no box is
// shown and Show returns at once, as if the operator had pressed OK; Ask answers Second.
class ClosingAwareMessages final : public MessageSink {
public:
    ClosingAwareMessages(MessageSink& boxes, const Lifetime& lifetime)
        : m_boxes(boxes), m_lifetime(lifetime) {}
    void Show(const Message& message) override {
        if (!m_lifetime.closing()) m_boxes.Show(message);
    }
    Answer Ask(const Message& message, const QString& first, const QString& second,
               Answer defaultAnswer = Answer::First) override {
        return m_lifetime.closing() ? Answer::Second
                                    : m_boxes.Ask(message, first, second, defaultAnswer);
    }

private:
    MessageSink& m_boxes;
    const Lifetime& m_lifetime;
};

}  // namespace core
