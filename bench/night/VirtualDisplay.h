#pragma once
// A virtual X server (Xvfb, no TCP) on a free display, large enough for the main window and
// the image preview side by side, and xdotool to work the windows on it as an operator does:
// the pointer moved over a control and clicked, keys typed where it rests. Without a window
// manager, windows keep the places the program or xdotool gives them.

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <optional>

namespace bench {

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of `width` x `height`; ready() says whether it came up.
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return m_ready; }
    const QString& name() const { return m_display; }  // ":N"

    // `base` with DISPLAY set to this server and every other window system unset.
    QProcessEnvironment Environment(QProcessEnvironment base) const;

    // The visible window whose title is exactly `title`: its id and its place on the screen.
    struct Window {
        QByteArray id;
        QRect geometry;
    };
    std::optional<Window> Find(const QString& title) const;
    // Waits up to `seconds` for that window.
    std::optional<Window> WaitFor(const QString& title, double seconds) const;

    // The titles of the visible windows, for a report of what stands on the screen.
    QStringList Titles() const;

    bool Click(QPoint at) const;
    // Keys as xdotool names them ("ctrl+a").
    bool Key(const QString& keys) const;
    // Text typed a key at a time.
    bool Type(const QString& text) const;
    bool Move(const Window& window, QPoint to) const;

private:
    std::optional<QByteArray> Xdotool(const QStringList& args) const;

    QString m_display;
    QProcess m_xvfb;
    bool m_ready = false;
};

}  // namespace bench
