#include "ui/KeepDrawn.h"

#include <QApplication>
#include <QBackingStore>
#include <QWidget>
#include <QWindow>

namespace ui {

void KeepWindowsDrawn(bool fresh) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QWindow* handle = window->windowHandle();
        QBackingStore* store = window->backingStore();
        if (!window->isVisible() || !handle || !handle->handle() || !store) continue;
        const QRegion whole(QRect(QPoint(), window->size()));
        if (fresh) {
            // Painted here rather than through the toolkit's repaint, which leaves a window just
            // shown undrawn until the window system's report that it is on the screen has been
            // handled, and that report is an event.
            if (store->size() != window->size()) store->resize(window->size());
            store->beginPaint(whole);
            window->render(store->paintDevice(), QPoint(), whole);
            store->endPaint();
        }
        store->flush(whole, handle);
    }
}

}  // namespace ui
