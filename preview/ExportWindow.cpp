#include "preview/ExportWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "export/NightExport.h"
#include "look/NightColours.h"

namespace preview {

ExportWindow::ExportWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Export for Processing"));
    setPalette(look::NightPalette());
    setAutoFillBackground(true);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(QStringLiteral("Export progress"));
    m_summary = new QPlainTextEdit(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setAccessibleName(QStringLiteral("Export summary"));
    m_summary->setReadOnly(true);
    m_summary->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_summary->setFont(QFont(QStringLiteral("monospace")));
    m_summary->setPalette(look::BoxPalette());
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAccessibleName(m_close->text());
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_state);
    layout->addWidget(m_progress);
    layout->addWidget(m_summary, 1);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    resize(720, 480);
}

ExportWindow::~ExportWindow() {
    stopAndWait();
}

void ExportWindow::start(const QString& nightDirectory, const QString& outDirectory) {
    if (m_thread.joinable()) return;
    m_state->setText(
        QStringLiteral("Exporting %1 to %2...")
            .arg(QDir::toNativeSeparators(nightDirectory), QDir::toNativeSeparators(outDirectory)));
    m_progress->setRange(0, 0);  // busy until the night's entries are counted
    exporting::ExportOptions options;
    options.nightDirectory = nightDirectory;
    options.outDirectory = outDirectory;
    options.programName = QStringLiteral("tessaly");
    options.stop = &m_stop;
    // The export reports from its own thread; what it says reaches this window through the
    // event loop, and nothing once the window is gone (the destructor waits for the thread
    // first, and Qt drops calls queued to a deleted object).
    m_thread = std::thread([this, options] {
        const exporting::ExportReport report = exporting::ExportNight(
            options, files::SystemFileSystem(), [this](int done, int total, const QString&) {
                QMetaObject::invokeMethod(
                    this,
                    [this, done, total] {
                        m_progress->setRange(0, total);
                        m_progress->setValue(done);
                    },
                    Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(
            this,
            [this, text = exporting::SummaryText(report), status = report.ExitStatus(),
             total = int(report.files.size())] {
                m_done = true;
                m_status = status;
                m_progress->setRange(0, std::max(total, 1));
                m_progress->setValue(std::max(total, 1));
                m_state->setText(status == 2 ? QStringLiteral("The export could not be made.")
                                             : QStringLiteral("Export finished."));
                m_summary->setPlainText(text);
                Q_EMIT finished(status);
            },
            Qt::QueuedConnection);
    });
}

QString ExportWindow::summary() const {
    return m_summary->toPlainText();
}

void ExportWindow::closeEvent(QCloseEvent* event) {
    stopAndWait();
    QWidget::closeEvent(event);
}

void ExportWindow::stopAndWait() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace preview
