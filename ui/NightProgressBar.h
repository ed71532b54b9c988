#pragma once

#include <QProgressBar>

namespace ui {

// A progress bar drawn plainly: a dim red edge, the part done filled in the palette's
// Highlight colour, the rest in its Window colour. The desktop style's bar is drawn with
// gradients and antialiased lines that the painter shares out to worker threads, so each
// second's step of a countdown woke the program's threads and made its own wait for them.
// Still a QProgressBar, so screen readers know it as one.
class NightProgressBar final : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
