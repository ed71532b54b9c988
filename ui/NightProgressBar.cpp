#include "ui/NightProgressBar.h"

#include <QPainter>
#include <algorithm>

#include "look/NightColours.h"

namespace ui {

void NightProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Solid fills only: the painter's simplest path, done on this thread.
    painter.fillRect(rect(), look::kNightDimRed);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inside, palette().color(QPalette::Window));
    const qint64 span = qint64(maximum()) - minimum();
    const qint64 done = qint64(value()) - minimum();
    if (span <= 0 || done <= 0) return;
    const QRect bar = inside.adjusted(1, 1, -1, -1);
    const int width = int(bar.width() * std::min(done, span) / span);
    painter.fillRect(QRect(bar.topLeft(), QSize(width, bar.height())),
                     palette().color(QPalette::Highlight));
}

}  // namespace ui
