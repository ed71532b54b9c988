#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace ui {

// "Saving File": shows the steps of one save. One instance lives as long as the main window.
class frmSavingFile : public QWidget {
    Q_OBJECT
public:
    explicit frmSavingFile(QWidget* parent = nullptr);

    void Open();
    void SetStatus(const QString& text);
    void SetProgress(int percent);

private:
    QLabel* txtStatus = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* Label1 = nullptr;
};

}  // namespace ui
