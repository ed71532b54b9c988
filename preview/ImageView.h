#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

namespace preview {

// Shows a rendered frame scaled to fit, at 1:1 or at 2:1, and reports the pixel under the
// mouse in FITS terms (column and file row from 0, row 0 at the bottom of the picture).
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class Zoom { Fit, One, Two };

    explicit ImageView(QWidget* parent = nullptr);

    // The view keeps a shallow copy; a null image shows plain black.
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

    // Circles drawn over the picture, centre in FITS column and file row, radius in image
    // pixels; the brightest-star circle (`emphasised`) is drawn doubled. Empty: none.
    struct Mark {
        QPointF centre;
        double radius = 4;
        bool emphasised = false;
    };
    void setMarks(std::vector<Mark> marks);
    const std::vector<Mark>& marks() const { return m_marks; }

    // Fit follows the widget's size; One and Two give the widget a fixed size of the image
    // times the zoom, for a surrounding scroll area to scroll.
    void setZoom(Zoom zoom);
    Zoom zoom() const { return m_zoom; }

    // The FITS column and row drawn at a widget position, or std::nullopt off the image.
    std::optional<QPoint> pixelAt(QPointF position) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The pixel under the mouse, or left() when the mouse leaves the image.
    void hovered(int column, int row);
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF target() const;
    void applySize();

    QImage m_image;
    std::vector<Mark> m_marks;
    Zoom m_zoom = Zoom::Fit;
};

}  // namespace preview
