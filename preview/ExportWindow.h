#pragma once

// "Export for Processing": the night's frames copied as standard FITS for reduction programs
// (export/NightExport.h), shown as a progress bar while the copies are made and the export's
// summary at the end. The export runs on a thread of its own; this window only shows what it
// reports. Closing the window stops the export after the copies under way.

#include <QWidget>
#include <atomic>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace preview {

class ExportWindow : public QWidget {
    Q_OBJECT
public:
    explicit ExportWindow(QWidget* parent = nullptr);
    ~ExportWindow() override;

    // Exports `nightDirectory` into `outDirectory`; once only.
    void start(const QString& nightDirectory, const QString& outDirectory);

    bool running() const { return m_thread.joinable() && !m_done; }
    QString summary() const;
    int exitStatus() const { return m_status; }

Q_SIGNALS:
    // When the summary is shown, with the export's exit status (0, 1 or 2, as the command's).
    void finished(int status);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stopAndWait();

    QLabel* m_state = nullptr;
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QPushButton* m_close = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_done = false;
    int m_status = -1;
};

}  // namespace preview
