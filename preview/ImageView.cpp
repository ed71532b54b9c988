/*
 * Draws a rendered frame in one of three zoom modes and maps mouse positions back to FITS pixels.
 * target() is the one source of the drawn rectangle: paintEvent draws the image and the marks into
 * it, and pixelAt inverts it, so what is drawn and what is reported agree. applySize switches the
 * widget between a free size (Fit, or no image) and a fixed size for a scroll area, and runs only
 * when the zoom or the image size changes.
 */
#include "preview/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "core/Frame.h"
#include "look/NightColours.h"

namespace preview {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // paintEvent fills every pixel with black first, so Qt may skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageView::setImage(const QImage& image) {
    // Compared before the assignment: only a change of image size needs a new widget size, and a
    // new frame of the same size just repaints.
    const bool resized = image.size() != m_image.size();
    m_image = image;
    if (resized) applySize();
    update();
}

void ImageView::setMarks(std::vector<Mark> marks) {
    m_marks = std::move(marks);
    update();
}

void ImageView::setZoom(Zoom zoom) {
    m_zoom = zoom;
    applySize();
    update();
}

void ImageView::applySize() {
    // A null image at One or Two would otherwise fix the widget at 0x0.
    if (m_zoom == Zoom::Fit || m_image.isNull()) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        const int factor = m_zoom == Zoom::Two ? 2 : 1;
        setFixedSize(m_image.size() * factor);
    }
    updateGeometry();
}

QSize ImageView::sizeHint() const {
    return m_image.isNull() ? QSize(core::kFrameColumns, core::kFrameRows)
                            : m_image.size() * (m_zoom == Zoom::Two ? 2 : 1);
}

QRectF ImageView::target() const {
    if (m_image.isNull()) return {};
    if (m_zoom != Zoom::Fit)
        return QRectF(QPointF(0, 0), QSizeF(m_image.size() * (m_zoom == Zoom::Two ? 2 : 1)));
    // In Fit the image is scaled to the largest size with its aspect that fits, then centred:
    // 200x100 in a 300x300 widget gives 300x150 placed at y 75.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                  fitted);
}

std::optional<QPoint> ImageView::pixelAt(QPointF position) const {
    const QRectF r = target();
    if (r.isEmpty() || !r.contains(position)) return std::nullopt;
    const int column = int(std::floor((position.x() - r.x()) * m_image.width() / r.width()));
    const int line = int(std::floor((position.y() - r.y()) * m_image.height() / r.height()));
    if (column < 0 || column >= m_image.width() || line < 0 || line >= m_image.height()) {
        return std::nullopt;
    }
    // The line counts down from the top of the picture while FITS row 0 is the bottom, hence
    // height - 1 - line. For a 100x50 image drawn 200 px wide, x 37 gives column floor(37*100/200)
    // = 18, and the top line gives row 49.
    return QPoint(column, m_image.height() - 1 - line);
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image.isNull()) return;
    // Whole steps keep single pixels crisp; a fitted frame is smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom == Zoom::Fit);
    const QRectF r = target();
    p.drawImage(r, m_image);
    if (m_marks.empty()) return;
    // Pixel (column, row) covers [column, column + 1) across and, counted from the bottom,
    // [row, row + 1) up; its centre is half a pixel in.
    const double sx = r.width() / m_image.width();
    const double sy = r.height() / m_image.height();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setClipRect(r);
    for (const Mark& m : m_marks) {
        const QPointF c(r.left() + (m.centre.x() + 0.5) * sx,
                        r.bottom() - (m.centre.y() + 0.5) * sy);
        // The radius follows the zoom but never falls below 3 screen pixels, so a mark stays
        // visible on a shrunk frame.
        const double radius = std::max(3.0, m.radius * sx);
        p.setPen(QPen(look::kNightRed, m.emphasised ? 2 : 1));
        p.drawEllipse(c, radius, radius);
        if (m.emphasised) p.drawEllipse(c, radius + 4, radius + 4);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    if (const auto pixel = pixelAt(event->position())) {
        Q_EMIT hovered(pixel->x(), pixel->y());
    } else {
        Q_EMIT left();
    }
}

void ImageView::leaveEvent(QEvent*) {
    Q_EMIT left();
}

}  // namespace preview
