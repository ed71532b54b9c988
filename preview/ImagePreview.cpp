#include "preview/ImagePreview.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

#include "analysis/ImageRead.h"
#include "look/NightColours.h"
#include "preview/HistogramView.h"
#include "preview/NightGraph.h"
#include "preview/StarPanel.h"
#include "preview/ValueLabel.h"

namespace preview {

namespace {

constexpr int kHistogramBins = 256;

// What "Open..." lists: the plain and the tile-compressed FITS names.
const QString kOpenFilter =
    QStringLiteral("FITS files (*.fit *.fits *.fts *.fz *.fits.fz);;All files (*)");

// The size the window asks for on a screen with room for it.
constexpr QSize kPreferredSize(1040, 900);

QString figure(double v) {
    return QString::number(v, 'f', v == std::floor(v) ? 0 : 1);
}

// The file's name with its target and time as written in the header, where present. Dates
// are shown as stored: this program writes DATE-OBS in the old DD/MM/YYYY form.
QString describe(const QString& path, const fitsread::FitsImage& header) {
    QStringList parts;
    for (const char* key : {"OBJECT", "DATE-OBS", "TIME-OBS"}) {
        const QString value = header.text(key).value_or(QString()).trimmed();
        if (!value.isEmpty()) parts << value;
    }
    const QString name = QDir::toNativeSeparators(path);
    return parts.isEmpty() ? name : name + QStringLiteral("   ") + parts.join(QStringLiteral("  "));
}

}  // namespace

ImagePreview::ImagePreview(const QString& directory, QWidget* parent)
    : QWidget(parent, Qt::Window), m_directory(directory) {
    setWindowTitle(QStringLiteral("Image Preview"));
    setPalette(look::NightPalette());
    setAutoFillBackground(true);
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(0);
    connect(&m_loadTimer, &QTimer::timeout, this, &ImagePreview::loadPending);
    buildControls();
    m_reader.setParent(this);
    m_reader.setObjectName(QStringLiteral("night reader"));
    connect(&m_reader, &analysis::NightReader::measured, this, &ImagePreview::nightMeasured);
    connect(&m_reader, &analysis::NightReader::finished, this, [this](int read) {
        if (read != m_nightRead) return;
        m_graph->setStatus(QString());
        Q_EMIT nightRead();
    });
    fitToScreen();
}

void ImagePreview::fitToScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        resize(kPreferredSize);
        return;
    }
    // Room for the window manager's title bar and borders, which are not known before the
    // window is first shown.
    const QRect room = screen->availableGeometry().marginsRemoved(QMargins(4, 32, 4, 4));
    const QSize size =
        kPreferredSize.boundedTo(room.size()).expandedTo(minimumSizeHint()).boundedTo(room.size());
    QRect placed(QPoint(), size);
    placed.moveCenter(room.center());
    // On a screen smaller than the window can be, its left and top stay in sight.
    placed.moveTopLeft(QPoint(qMax(placed.left(), room.left()), qMax(placed.top(), room.top())));
    setGeometry(placed);
}

void ImagePreview::setDirectory(const QString& directory) {
    m_directory = directory;
    if (isVisible() && m_directory != m_nightDirectory) readNight();
}

void ImagePreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Frames saved while the window was closed were not shown here: read those.
    if (m_directory != m_nightDirectory || !m_reader.running()) readNight();
}

void ImagePreview::closeEvent(QCloseEvent* event) {
    // A closed preview reads no more of the night; shown again, it reads on from the frames
    // already in the graph.
    m_reader.stop();
    QWidget::closeEvent(event);
}

void ImagePreview::readNight() {
    if (m_directory != m_nightDirectory) {
        m_nightDirectory = m_directory;
        m_night.clear();
        m_graph->setStatus(QStringLiteral("Reading the night's frames..."));
    }
    QSet<QString> known;
    for (const analysis::FrameRecord& f : m_night.frames()) known.insert(f.path);
    m_nightRead = m_reader.start(m_directory, known);
}

void ImagePreview::nightMeasured(int read, const analysis::FrameRecord& record) {
    if (read != m_nightRead) return;
    // A frame shown meanwhile was measured by the window already; the two records agree.
    m_night.add(record);
    m_graph->update();
}

void ImagePreview::buildControls() {
    auto* open = new QPushButton(QStringLiteral("Open..."), this);
    open->setObjectName(QStringLiteral("open"));
    connect(open, &QPushButton::clicked, this, &ImagePreview::openFile);
    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("file"));
    // A long path must not widen the window past the screen; the label is cut at the window's
    // edge and holds the whole line in its tooltip.
    m_file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->hide();
    m_notes = new QLabel(this);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setWordWrap(true);
    QPalette dim = m_notes->palette();
    dim.setColor(QPalette::WindowText, look::kNightMidRed);
    m_notes->setPalette(dim);
    m_notes->hide();

    m_view = new ImageView;
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMinimumSize(300, 240);
    connect(m_view, &ImageView::hovered, this, &ImagePreview::showPixel);
    connect(m_view, &ImageView::left, this, [this] { m_pixel->clear(); });

    auto* zooms = new QButtonGroup(this);
    auto* zoomRow = new QHBoxLayout;
    const std::pair<const char*, ImageView::Zoom> zoomButtons[] = {{"Fit", ImageView::Zoom::Fit},
                                                                   {"1:1", ImageView::Zoom::One},
                                                                   {"2:1", ImageView::Zoom::Two}};
    for (const auto& [text, zoom] : zoomButtons) {
        auto* b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QStringLiteral("zoom ") + QLatin1String(text));
        b->setCheckable(true);
        b->setChecked(zoom == ImageView::Zoom::Fit);
        zooms->addButton(b);
        zoomRow->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, z = zoom] { setZoom(z); });
    }

    m_histogram = new HistogramView(this);
    m_histogram->setObjectName(QStringLiteral("histogram"));

    m_curve = new QComboBox(this);
    m_curve->setObjectName(QStringLiteral("curve"));
    m_curve->addItem(QStringLiteral("Linear"), int(analysis::Curve::Linear));
    m_curve->addItem(QStringLiteral("Asinh"), int(analysis::Curve::Asinh));
    m_curve->addItem(QStringLiteral("Logarithmic"), int(analysis::Curve::Logarithmic));
    m_curve->setCurrentIndex(1);
    connect(m_curve, &QComboBox::activated, this, &ImagePreview::autoStretch);

    m_black = new QDoubleSpinBox(this);
    m_black->setObjectName(QStringLiteral("black"));
    m_white = new QDoubleSpinBox(this);
    m_white->setObjectName(QStringLiteral("white"));
    for (QDoubleSpinBox* box : {m_black, m_white}) {
        box->setPalette(look::BoxPalette());
        box->setDecimals(1);
        box->setRange(-1e9, 1e9);
        box->setKeyboardTracking(false);
        connect(box, &QDoubleSpinBox::valueChanged, this, &ImagePreview::applyStretch);
    }
    auto* automatic = new QPushButton(QStringLiteral("Auto"), this);
    automatic->setObjectName(QStringLiteral("auto"));
    connect(automatic, &QPushButton::clicked, this, &ImagePreview::autoStretch);

    m_ramp = new QComboBox(this);
    m_ramp->setObjectName(QStringLiteral("ramp"));
    m_ramp->addItem(QStringLiteral("Grey"), int(analysis::Ramp::Grey));
    m_ramp->addItem(QStringLiteral("Red"), int(analysis::Ramp::Red));
    // Red first: a grey frame at full brightness would spoil the observer's dark adaptation.
    m_ramp->setCurrentIndex(m_ramp->findData(int(analysis::Ramp::Red)));
    connect(m_ramp, &QComboBox::activated, this, &ImagePreview::redraw);

    m_min = valueLabel("min", this);
    m_max = valueLabel("max", this);
    m_mean = valueLabel("mean", this);
    m_median = valueLabel("median", this);
    m_stddev = valueLabel("stddev", this);
    m_pixel = new QLabel(this);
    m_pixel->setObjectName(QStringLiteral("pixel"));

    // The figures and the display settings side by side under the histogram, so the window
    // keeps its picture and graph on a screen of 768 lines.
    auto* figures = new QFormLayout;
    figures->addRow(QStringLiteral("Minimum"), m_min);
    figures->addRow(QStringLiteral("Maximum"), m_max);
    figures->addRow(QStringLiteral("Mean"), m_mean);
    figures->addRow(QStringLiteral("Median"), m_median);
    figures->addRow(QStringLiteral("Std. deviation"), m_stddev);
    auto* display = new QFormLayout;
    display->addRow(QStringLiteral("Curve"), m_curve);
    display->addRow(QStringLiteral("Black point"), m_black);
    display->addRow(QStringLiteral("White point"), m_white);
    display->addRow(QString(), automatic);
    display->addRow(QStringLiteral("Colours"), m_ramp);
    auto* forms = new QHBoxLayout;
    forms->addLayout(figures);
    forms->addLayout(display);

    auto* side = new QVBoxLayout;
    side->addWidget(m_histogram);
    side->addLayout(forms);
    side->addLayout(zoomRow);
    side->addWidget(m_pixel);
    side->addStretch();

    m_stars = new StarPanel(this);
    connect(m_stars, &StarPanel::markingChanged, this, &ImagePreview::updateMarks);

    m_graph = new NightGraph(this);
    m_graph->setObjectName(QStringLiteral("night graph"));
    m_graph->setSeries(&m_night);
    connect(m_graph, &NightGraph::frameClicked, this, &ImagePreview::showFile);

    auto* exportNight = new QPushButton(QStringLiteral("Export for processing..."), this);
    exportNight->setObjectName(QStringLiteral("export"));
    exportNight->setAccessibleName(exportNight->text());
    connect(exportNight, &QPushButton::clicked, this, &ImagePreview::exportNight);

    auto* top = new QHBoxLayout;
    top->addWidget(open);
    top->addWidget(m_file, 1);
    top->addWidget(exportNight);

    auto* frame = new QWidget(this);
    auto* body = new QHBoxLayout(frame);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_scroll, 1);
    body->addLayout(side);
    body->addWidget(m_stars);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(frame);
    splitter->addWidget(m_graph);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    // A tick box on the night's black ground would be black on black.
    for (QCheckBox* box : findChildren<QCheckBox*>()) box->setPalette(look::TickBoxPalette());

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_message);
    layout->addWidget(m_notes);
    layout->addWidget(splitter, 1);
}

QString ImagePreview::message() const {
    return m_message->isHidden() ? QString() : m_message->text();
}

void ImagePreview::showFile(const QString& path) {
    m_pending = path;
    m_loadTimer.start();
}

void ImagePreview::loadPending() {
    const QString path = m_pending;
    const QFileInfo file(path);
    const QString nightPath =
        !m_nightDirectory.isEmpty() &&
                QDir::cleanPath(file.absolutePath()) ==
                    QDir::cleanPath(QFileInfo(m_nightDirectory).absoluteFilePath())
            ? analysis::NightSeries::pathOf(m_nightDirectory, file.fileName())
            : QString();
    m_file->setText(QDir::toNativeSeparators(path));
    m_file->setToolTip(m_file->text());
    fitsread::FitsImage::Result result = analysis::readImage(path, m_whileReading);
    if (const auto* error = std::get_if<fitsread::FitsError>(&result)) {
        showProblem(error->message);
    } else {
        m_file->setText(describe(path, std::get<fitsread::FitsImage>(result)));
        m_file->setToolTip(m_file->text());
        m_message->hide();
        m_message->clear();
        m_image = std::move(std::get<fitsread::FitsImage>(result));
        m_notes->setText(m_image->notes().join(u'\n'));
        m_notes->setVisible(!m_image->notes().isEmpty());
        m_measures = analysis::StarMeasures::of(*m_image);
        m_stars->setMeasures(m_measures);
        if (!nightPath.isEmpty())
            m_night.add(analysis::FrameRecord::of(nightPath, *m_image, m_measures));
        m_stats = analysis::Statistics::of(*m_image);
        m_histogram->setHistogram(
            analysis::Histogram::of(m_image->values(), m_stats.min, m_stats.max, kHistogramBins));
        m_min->setText(figure(m_stats.min));
        m_max->setText(figure(m_stats.max));
        m_mean->setText(QString::number(m_stats.mean, 'f', 1));
        m_median->setText(figure(m_stats.median));
        m_stddev->setText(QString::number(m_stats.stddev, 'f', 1));
        autoStretch();
        updateMarks();
    }
    m_graph->setCurrent(nightPath.isEmpty() ? path : nightPath);
    Q_EMIT fileShown(path);
}

void ImagePreview::showProblem(const QString& text) {
    m_image.reset();
    m_measures = analysis::StarMeasures{};
    m_stars->clear();
    m_notes->hide();
    m_view->setImage(QImage());
    m_view->setMarks({});
    m_histogram->clear();
    for (QLabel* l : {m_min, m_max, m_mean, m_median, m_stddev, m_pixel}) l->clear();
    m_message->setText(text);
    m_message->show();
}

void ImagePreview::autoStretch() {
    if (!m_image) return;
    m_stretch =
        analysis::Stretch::automatic(m_stats, analysis::Curve(m_curve->currentData().toInt()));
    const QSignalBlocker blockBlack(m_black);
    const QSignalBlocker blockWhite(m_white);
    m_black->setValue(m_stretch.black());
    m_white->setValue(m_stretch.white());
    // Use the points as the boxes show them (rounded to their decimals).
    m_stretch.setBlack(m_black->value());
    m_stretch.setWhite(m_white->value());
    redraw();
}

void ImagePreview::applyStretch() {
    if (!m_image) return;
    m_stretch.setBlack(m_black->value());
    m_stretch.setWhite(m_white->value());
    // The stretch keeps white above black; show the point it actually uses.
    const QSignalBlocker blockWhite(m_white);
    m_white->setValue(m_stretch.white());
    redraw();
}

void ImagePreview::redraw() {
    if (!m_image) return;
    m_stretch.setCurve(analysis::Curve(m_curve->currentData().toInt()));
    m_view->setImage(
        analysis::render(*m_image, m_stretch, analysis::Ramp(m_ramp->currentData().toInt())));
    m_histogram->setMarks(m_stretch.black(), m_stretch.white());
}

void ImagePreview::updateMarks() {
    std::vector<ImageView::Mark> marks;
    if (m_image && m_stars->marking()) {
        for (const analysis::Star& s : m_measures.stars) {
            // About where a star's light fades into the sky: three half-flux radii.
            const double radius = s.hfr > 0 ? 3 * s.hfr : 6.0;
            marks.push_back({QPointF(s.x, s.y), radius, s.peak == m_measures.peak});
        }
    }
    m_view->setMarks(std::move(marks));
}

void ImagePreview::showPixel(int column, int row) {
    if (!m_image || column >= m_image->width() || row >= m_image->height()) return;
    // FITS viewers count pixels from 1.
    m_pixel->setText(QStringLiteral("Pixel %1, %2: %3")
                         .arg(column + 1)
                         .arg(row + 1)
                         .arg(figure(m_image->value(column, row))));
}

void ImagePreview::setZoom(ImageView::Zoom zoom) {
    m_scroll->setWidgetResizable(zoom == ImageView::Zoom::Fit);
    m_view->setZoom(zoom);
}

void ImagePreview::openFile() {
    // The toolkit's own dialog, which takes the night palette; a desktop's dialog would be
    // drawn in the desktop's bright colours.
    QPointer<QFileDialog> dialog =
        new QFileDialog(this, QStringLiteral("Open FITS file"), m_directory, kOpenFilter);
    dialog->setObjectName(QStringLiteral("open dialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setPalette(look::NightPalette());
    for (QLineEdit* box : dialog->findChildren<QLineEdit*>()) box->setPalette(look::BoxPalette());
    const bool chosen = dialog->exec() == QDialog::Accepted;
    // The window (and the dialog with it) may have gone while the dialog was open.
    if (!dialog) return;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (chosen && !files.isEmpty()) showFile(files.first());
}

void ImagePreview::exportNight() {
    QPointer<QFileDialog> dialog = new QFileDialog(
        this, QStringLiteral("Export for processing into"), QFileInfo(m_directory).path());
    dialog->setObjectName(QStringLiteral("export dialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setPalette(look::NightPalette());
    for (QLineEdit* box : dialog->findChildren<QLineEdit*>()) box->setPalette(look::BoxPalette());
    const bool chosen = dialog->exec() == QDialog::Accepted;
    // The window (and the dialog with it) may have gone while the dialog was open.
    if (!dialog) return;
    const QStringList chosenDirectories = dialog->selectedFiles();
    delete dialog;
    if (!chosen || chosenDirectories.isEmpty()) return;
    // A new window for each export; one still running goes on in its own.
    m_export = new ExportWindow(this);
    m_export->setAttribute(Qt::WA_DeleteOnClose);
    m_export->show();
    m_export->start(m_directory, chosenDirectories.first());
}

}  // namespace preview
