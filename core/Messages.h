#pragma once

#include <QString>

namespace core {

// A modal box with one OK button. An empty title means the box has no title of its own (the
// program's name shows).
struct Message {
    enum class Icon { None, Warning };
    QString title;
    QString text;
    Icon icon = Icon::None;
};

// Every modal box of the program goes through here. The window implementation blocks until the
// operator presses OK (running a nested event loop); tests record the message and return.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void Show(const Message& message) = 0;
};

}  // namespace core
