#pragma once

// The image preview: a non-modal window "Image Preview" that shows a FITS frame read back from
// disk, stretched for the screen, with its histogram and statistics. Reading, statistics and
// stretching are plain classes (FitsImage, Statistics, Histogram, Stretch, render) that need no
// window; this window holds the controls and forwards to them.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "preview/FitsImage.h"
#include "preview/Histogram.h"
#include "preview/ImageView.h"
#include "preview/Render.h"
#include "preview/Statistics.h"
#include "preview/Stretch.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace preview {

class HistogramView;

class ImagePreview : public QWidget {
    Q_OBJECT
public:
    // `directory` is where "Open..." starts (the night directory). With a parent the preview
    // is still a window of its own, owned by the parent.
    explicit ImagePreview(const QString& directory, QWidget* parent = nullptr);

    void setDirectory(const QString& directory) { m_directory = directory; }

    // What the window shows now, for callers and tests: the problem text ("" when the last
    // file was shown), whether a frame is on screen, and the frame as drawn.
    QString message() const;
    bool hasImage() const { return m_image.has_value(); }
    QImage rendered() const { return m_view->image(); }
    Stretch stretch() const { return m_stretch; }

public Q_SLOTS:
    // Shows the FITS file at `path`. Returns at once: the file is read and drawn from the
    // event loop just after, so a save that calls this is never held up by the drawing. Calls
    // that come faster than the drawing show only the latest file. A file that cannot be shown
    // puts its reason in the window (no message box) and clears the picture.
    void showFile(const QString& path);

Q_SIGNALS:
    // After each deferred read, whether it showed the file or its problem.
    void fileShown(const QString& path);

private:
    void buildControls();
    void loadPending();
    void showProblem(const QString& text);
    void applyStretch();
    void redraw();
    void showPixel(int column, int row);
    void openFile();
    void setZoom(ImageView::Zoom zoom);
    void autoStretch();

    QString m_directory;
    QString m_pending;
    QTimer m_loadTimer;

    std::optional<FitsImage> m_image;
    Statistics m_stats;
    Stretch m_stretch;

    ImageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    HistogramView* m_histogram = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_pixel = nullptr;
    QLabel* m_min = nullptr;
    QLabel* m_max = nullptr;
    QLabel* m_mean = nullptr;
    QLabel* m_median = nullptr;
    QLabel* m_stddev = nullptr;
    QComboBox* m_curve = nullptr;
    QComboBox* m_ramp = nullptr;
    QDoubleSpinBox* m_black = nullptr;
    QDoubleSpinBox* m_white = nullptr;
};

}  // namespace preview
