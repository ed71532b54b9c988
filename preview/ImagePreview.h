#pragma once

// The image preview: a non-modal window "Image Preview" that shows a FITS frame read back from
// disk (any common image, through CFITSIO), stretched for the screen, with its histogram,
// statistics and star measures, and below it the night's graph of the frames saved in the
// night directory. Reading, statistics, measures, stretching and the night's series are plain
// code in analysis/ and fitsread/ (readImage, Statistics, StarMeasures, Histogram, Stretch,
// render, NightSeries) that needs no window; this window holds the controls and forwards to
// them. "Export for processing..." copies the night for reduction programs (ExportWindow).

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "analysis/Histogram.h"
#include "analysis/NightReader.h"
#include "analysis/NightSeries.h"
#include "analysis/Render.h"
#include "analysis/StarMeasures.h"
#include "analysis/Statistics.h"
#include "analysis/Stretch.h"
#include "fitsread/FitsImage.h"
#include "preview/ExportWindow.h"
#include "preview/ImageView.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace preview {

class HistogramView;
class NightGraph;
class StarPanel;

class ImagePreview : public QWidget {
    Q_OBJECT
public:
    // `directory` is where "Open..." starts (the night directory). With a parent the preview
    // is still a window of its own, owned by the parent.
    explicit ImagePreview(const QString& directory, QWidget* parent = nullptr);

    // The night directory: where "Open..." starts and whose frames the graph shows. The
    // graph reads the directory's frames once, when the window is first shown for it (on a
    // worker thread that only reads files), and then adds each frame shown from it.
    void setDirectory(const QString& directory);

    // What the window thread does while it waits for the reader program on a file we did not
    // write: the program keeps its windows drawn there. Nothing by default.
    void setWhileReading(std::function<void(bool fresh)> whileReading) {
        m_whileReading = std::move(whileReading);
    }

    // What the window shows now, for callers and tests: the problem text ("" when the last
    // file was shown), whether a frame is on screen, and the frame as drawn.
    QString message() const;
    bool hasImage() const { return m_image.has_value(); }
    QImage rendered() const { return m_view->image(); }
    analysis::Stretch stretch() const { return m_stretch; }
    const analysis::StarMeasures& measures() const { return m_measures; }
    const analysis::NightSeries& night() const { return m_night; }
    NightGraph* graph() const { return m_graph; }
    // The window of the last "Export for processing..." while it is open.
    ExportWindow* exportWindow() const { return m_export; }

public Q_SLOTS:
    // Shows the FITS file at `path`. Returns at once: the file is read and drawn from the
    // event loop just after, so a save that calls this is never held up by the drawing. Calls
    // that come faster than the drawing show only the latest file. A file that cannot be shown
    // puts its reason in the window (no message box) and clears the picture. A frame of the
    // night directory also takes its place in the night's graph.
    void showFile(const QString& path);

Q_SIGNALS:
    // After each deferred read, whether it showed the file or its problem.
    void fileShown(const QString& path);
    // When the night directory's frames have all been read for the graph.
    void nightRead();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    // Sizes and places the window within the screen's free area, at its preferred size where
    // that fits.
    void fitToScreen();
    void loadPending();
    void showProblem(const QString& text);
    void applyStretch();
    void redraw();
    void showPixel(int column, int row);
    void openFile();
    // Asks where to, then exports the night directory's frames for reduction programs.
    void exportNight();
    void setZoom(ImageView::Zoom zoom);
    void autoStretch();
    void updateMarks();
    void readNight();
    void nightMeasured(int read, const analysis::FrameRecord& record);

    QString m_directory;
    QString m_pending;
    QTimer m_loadTimer;

    std::optional<fitsread::FitsImage> m_image;
    analysis::Statistics m_stats;
    analysis::StarMeasures m_measures;
    analysis::Stretch m_stretch;

    analysis::NightSeries m_night;
    std::function<void(bool fresh)> m_whileReading;
    analysis::NightReader m_reader;
    QString m_nightDirectory;  // the directory the graph was read from
    int m_nightRead = 0;       // the reader's number for that read

    ImageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    HistogramView* m_histogram = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_notes = nullptr;
    StarPanel* m_stars = nullptr;
    NightGraph* m_graph = nullptr;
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
    QPointer<ExportWindow> m_export;
};

}  // namespace preview
