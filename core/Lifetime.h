#pragma once

namespace core {

// Whether the program is closing. Once the main window starts to close, every seam through
// which a handler reaches the world (the waits, the camera channel, the modal boxes, the
// window's controls, the telescope link) reads this and refuses further work by itself. A
// handler that was running under a nested event loop then unwinds through its ordinary path
// and needs no check of its own for the close.
class Lifetime {
public:
    bool closing() const { return m_closing; }
    void BeginClosing() { m_closing = true; }

private:
    bool m_closing = false;
};

}  // namespace core
