#pragma once

#include <QWidget>
#include <functional>

#include "core/Clock.h"
#include "ui/QtMessages.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// "Morlen Startup": takes the operator's initials for the log-on log, then opens the main
// window. `openMain` loads and shows the main window and returns when it is up; until then
// this window stays on screen and refuses to close.
class frmStartup : public QWidget {
    Q_OBJECT
public:
    frmStartup(QString dataDir, const core::Clock& clock, std::function<void()> openMain,
               QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitialsChanged(const QString& text);
    void OnOK();

    QString m_dataDir;
    const core::Clock& m_clock;
    std::function<void()> m_openMain;
    bool m_mainStarting = false;
    QtMessages m_boxes{this};

    QLineEdit* UserInitials = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdOK = nullptr;
    QLabel* Label1 = nullptr;
};

}  // namespace ui
