#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/Clock.h"
#include "core/Lifetime.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/Settings.h"
#include "core/Wait.h"
#include "gpib/BusLock.h"
#include "gpib/Factory.h"
#include "ui/BoxCopies.h"
#include "ui/BusErrorReport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core {
class Timer;
}

namespace capture {
class Capture;
}
namespace files {
class FileSystem;
class ImageStore;
}  // namespace files
namespace telescope {
class TelescopeLink;
}
namespace automation {
class AutoTasks;
}
namespace preview {
class ImagePreview;
}

namespace ui {

class frmProgress;
class frmSavingFile;
class QtMessages;
class MainWindowView;
class ImageSave;
class CameraOperations;

// What the main window is built from. Tests hand in a recorder for the modal boxes, a
// virtual clock and a file system of their own; the program leaves them null for the real ones.
struct MainDeps {
    core::Settings settings;
    gpib::Backend backend;
    core::MessageSink* messages = nullptr;
    core::Clock* clock = nullptr;
    files::FileSystem* fileSystem = nullptr;
};

// The operator's one working window. It owns the program state, the camera's capture, the
// telescope link and the 500 ms tick; Load() runs the start-up sequence while it is hidden.
// Closing it puts the program's seams into their closing state (see core::Lifetime): open
// boxes close, waits end, the channel and the link refuse, timers stop, and the handlers that
// were running unwind on their own; the window object itself goes once the event loop has.
class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(MainDeps deps, QWidget* parent = nullptr);
    ~frmMain() override;

    // The window's load: starts the tick and runs the start-up sequence. Show it afterwards.
    void Load();

    core::ProgramState& state() { return m_state; }
    bool closing() const { return m_lifetime.closing(); }

    // The window as the program's logic sees it.
    MainWindowView& view();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildExposureFrame();
    void BuildFilesFrame();
    void BuildAutomationFrame();
    void SetTabOrder();
    void MirrorBoxes();
    void WireEvents();
    void Shutdown();
    void ShowDirectory(const QString& path);
    void ShowSaveProblem(const QString& text);
    void ShowPreview();
    core::Outcome OnSaveClicked();

    friend class MainWindowView;

    MainDeps m_deps;
    std::unique_ptr<MainWindowView> m_view;
    core::ProgramState m_state;
    BoxCopies m_boxCopies;
    core::Lifetime m_lifetime;
    core::Clock& m_clock;
    core::Waiter m_waiter;
    std::unique_ptr<QtMessages> m_boxes;
    std::unique_ptr<core::MessageSink> m_messages;
    std::unique_ptr<BusErrorReport> m_busErrors;
    std::unique_ptr<capture::Capture> m_capture;
    // Held while the program runs, so no second program drives the camera meanwhile.
    std::unique_ptr<gpib::BusLock> m_busLock;
    std::unique_ptr<CameraOperations> m_camera;
    std::unique_ptr<files::ImageStore> m_store;
    std::unique_ptr<ImageSave> m_save;
    std::unique_ptr<automation::AutoTasks> m_auto;
    telescope::TelescopeLink* m_link = nullptr;
    frmProgress* m_progress = nullptr;
    frmSavingFile* m_saving = nullptr;
    QPointer<preview::ImagePreview> m_preview;

    // Exposure frame.
    QComboBox* ComboExpTime = nullptr;
    QPushButton* Expose = nullptr;
    QCheckBox* AutoImage = nullptr;
    QPushButton* Dark = nullptr;
    QPushButton* Focus = nullptr;
    QPushButton* Bias = nullptr;
    QPushButton* EnableButtons = nullptr;
    QLabel* txtStatus = nullptr;
    QLabel* lblCamera = nullptr;
    // Files frame.
    QLineEdit* ObjectName = nullptr;
    QPushButton* Save = nullptr;
    QLabel* txtFilename = nullptr;
    QPushButton* Connect = nullptr;
    QPushButton* Disconnect = nullptr;
    QLineEdit* TelescopeIPAddress = nullptr;
    QLabel* lblState = nullptr;
    QLabel* txtMessage = nullptr;
    QLabel* txtRADEC = nullptr;
    QLabel* txtDirectory = nullptr;
    QLabel* txtTemperature = nullptr;
    QLabel* txtGain = nullptr;
    QLabel* txtGPIBStatus = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* PreviewButton = nullptr;
    // Automated tasks frame.
    QLineEdit* NumExp = nullptr;
    QComboBox* ExpType = nullptr;
    QComboBox* AutoExpTime = nullptr;
    QCheckBox* AutoSave = nullptr;
    QPushButton* StartAuto = nullptr;
    QLabel* txtAutoStatus = nullptr;
    QLabel* lblDiskSpace = nullptr;
    QLabel* lblSaveProblem = nullptr;

    core::Timer* Timer1 = nullptr;
};

}  // namespace ui
