#include "ui/frmMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "automation/AutoTasks.h"
#include "capture/Capture.h"
#include "core/Startup.h"
#include "core/Timer.h"
#include "files/ImageStore.h"
#include "files/Logs.h"
#include "gpib/OffThreadDriver.h"
#include "preview/ImagePreview.h"
#include "telescope/TelescopeLink.h"
#include "ui/CameraOperations.h"
#include "ui/ImageSave.h"
#include "ui/KeepDrawn.h"
#include "ui/MainWindowView.h"
#include "ui/NightStyle.h"
#include "ui/QtMessages.h"
#include "ui/frmProgress.h"
#include "ui/frmSavingFile.h"

namespace ui {

namespace {

// The label has the rest of its frame's line; a longer text loses its middle (part of a path,
// so both ends stay in sight), and the tooltip has it whole.
void ShowToLineEnd(QLabel* label, const QString& text) {
    const int room = label->parentWidget()->width() - label->x() - 8;
    SetLabelText(label, label->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    label->setToolTip(text);
}

}  // namespace

frmMain::frmMain(MainDeps deps, QWidget* parent)
    : QWidget(parent),
      m_deps(std::move(deps)),
      m_view(std::make_unique<MainWindowView>(*this)),
      m_clock(m_deps.clock ? *m_deps.clock : core::SystemClock()),
      m_waiter(m_clock, m_lifetime) {
    QWidget::setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tessaly"));
    resize(792, 545);
    MakeNight(this);
    setFont(NightFont(8.25, true));

    BuildExposureFrame();
    BuildFilesFrame();
    BuildAutomationFrame();
    SetTabOrder();

    // "Quit Tessaly" in a bus error report closes the program as the window's close does.
    m_boxes = std::make_unique<QtMessages>(this, [this] { close(); });
    m_messages = std::make_unique<core::ClosingAwareMessages>(
        m_deps.messages ? *m_deps.messages : *m_boxes, m_lifetime);

    // Bus calls run on a thread of their own, so that a slow or silent controller never leaves
    // the windows undrawn; this thread still waits for each call and handles nothing meanwhile.
    m_deps.backend.driver = std::make_unique<gpib::OffThreadDriver>(
        std::move(m_deps.backend.driver), &KeepWindowsDrawn);
    m_busErrors = std::make_unique<BusErrorReport>(*m_messages);
    m_capture =
        std::make_unique<capture::Capture>(*m_deps.backend.driver, m_state, *m_view, *m_busErrors,
                                           m_lifetime, m_waiter, m_clock, m_deps.backend.timeScale);
    m_camera =
        std::make_unique<CameraOperations>(m_state, m_boxCopies, *m_view, *m_messages, *m_capture);
    const bool defaultRoot =
        QDir::cleanPath(m_deps.settings.imageRoot) == QDir::cleanPath(core::DefaultImageRoot());
    m_store = std::make_unique<files::ImageStore>(
        m_state, *m_view, *m_messages, m_clock, &core::HandlePendingEvents,
        m_deps.settings.imageRoot, m_deps.settings.dataDir, m_deps.settings.observatoryUrl,
        m_deps.fileSystem ? *m_deps.fileSystem : files::SystemFileSystem(),
        defaultRoot ? files::ImageStore::ImageRoot::MakeIfMissing
                    : files::ImageStore::ImageRoot::MustExist);
    m_save = std::make_unique<ImageSave>(*m_capture, m_state, m_boxCopies, *m_store, *m_view);
    m_link = new telescope::TelescopeLink(
        m_state, *m_view, m_deps.settings.telescopePort, [this] { m_store->NextFreeFileName(); },
        m_clock, this);
    connect(m_link, &telescope::TelescopeLink::failed, this, [this](const QString& text) {
        // A night log that cannot be written was told at its first failure; the link's lines
        // add no box of their own.
        if (!m_state.LogPath.isEmpty())
            files::AppendLogLine(m_state.LogPath, files::EventLine(m_clock.now(), text));
    });
    m_auto = std::make_unique<automation::AutoTasks>(
        m_state, *m_view, *m_messages,
        automation::AutoActions{
            .Expose = [this] { return m_camera->Expose(); },
            .TakeDark = [this] { return m_camera->TakeDark(); },
            .TakeBias = [this] { m_camera->TakeBias(); },
            .SaveImage = [this] { return OnSaveClicked(); },
            .DisconnectTelescope = [this] { m_link->DisconnectTelescope(); },
            .ConnectTelescope = [this] { m_link->ConnectTelescope(); },
            .UpdateState = [this] { m_link->UpdateState(); },
            .SaveRunning = [this] { return m_store->saveRunning(); },
            .FramesThatFit = [this] { return m_store->FramesThatFit(); },
        });

    m_progress = new frmProgress(
        m_clock, [this] { m_camera->InterruptFromProgress(); }, this);
    m_saving = new frmSavingFile(this);

    Timer1 = new core::Timer(m_clock, std::chrono::milliseconds(500), false, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    WireEvents();
}

frmMain::~frmMain() {
    // Nothing may run against the parts below once they start going.
    m_lifetime.BeginClosing();
    Timer1->stop();
    delete m_link;
    m_link = nullptr;
}

MainWindowView& frmMain::view() {
    return *m_view;
}

void frmMain::BuildExposureFrame() {
    QGroupBox* Frame1 = AddFrame(this, QStringLiteral("Frame1"), QStringLiteral("Exposure"), 13.5,
                                 {24, 16, 303, 321});
    AddLabel(Frame1, QStringLiteral("Label7"), QStringLiteral("Time (sec) "), 13.5, false,
             {32, 32, 95, 24});
    ComboExpTime =
        AddComboBox(Frame1, QStringLiteral("ComboExpTime"), 13.5, false, {142, 28, 97, 32});
    ComboExpTime->setEditText(QStringLiteral("1"));
    Expose = AddButton(Frame1, QStringLiteral("Expose"), QStringLiteral("Expose"), 13.5, true,
                       {28, 76, 95, 33});
    AutoImage = AddCheckBox(Frame1, QStringLiteral("AutoImage"), QStringLiteral("Exposure Loop"),
                            13.5, false, {136, 84, 161, 22});
    Dark = AddButton(Frame1, QStringLiteral("Dark"), QStringLiteral("Dark"), 13.5, true,
                     {28, 121, 95, 33});
    AddLabel(Frame1, QStringLiteral("Label1"),
             QStringLiteral("The middle button on the mouse for the Camera CPU can be used to "
                            "interupt exposures and focus loops."),
             8.25, false, {156, 120, 109, 79}, true);
    Focus = AddButton(Frame1, QStringLiteral("Focus"), QStringLiteral("Focus"), 13.5, true,
                      {28, 165, 95, 33});
    Bias = AddButton(Frame1, QStringLiteral("Bias"), QStringLiteral("Bias"), 13.5, true,
                     {28, 212, 95, 33});
    EnableButtons = AddButton(Frame1, QStringLiteral("EnableButtons"),
                              QStringLiteral("Interupt Process"), 9.75, true, {148, 212, 137, 33});
    txtStatus = AddLabel(Frame1, QStringLiteral("txtStatus"), QStringLiteral("Status: Ready"), 12,
                         false, {28, 268, 101, 20});
    // Says which camera backend is in use, so simulated frames are never taken for real ones.
    lblCamera = AddLabel(Frame1, QStringLiteral("lblCamera"), m_deps.backend.description, 8.25,
                         false, {28, 296, 0, 0});
}

void frmMain::BuildFilesFrame() {
    QGroupBox* Frame2 = AddFrame(this, QStringLiteral("Frame2"), QStringLiteral("Files"), 13.5,
                                 {340, 16, 447, 321});
    AddLabel(Frame2, QStringLiteral("Label3"), QStringLiteral("Object Name:"), 13.5, false,
             {14, 32, 116, 24});
    ObjectName = AddTextBox(Frame2, QStringLiteral("ObjectName"), QStringLiteral("Test"), 13.5,
                            false, {138, 30, 237, 27});
    Save = AddButton(Frame2, QStringLiteral("Save"), QStringLiteral("Save"), 13.5, true,
                     {20, 72, 95, 33});
    AddLabel(Frame2, QStringLiteral("Label5"), QStringLiteral("Next Filename:"), 13.5, false,
             {136, 76, 128, 24});
    txtFilename = AddLabel(Frame2, QStringLiteral("txtFilename"), QStringLiteral("Star_1.fit"),
                           13.5, false, {276, 76, 69, 24});
    AddLabel(Frame2, QStringLiteral("Label6"),
             QStringLiteral("The object name can be read from the telescope control computer "
                            "using the connect button below or you can type in the object name "
                            "above."),
             8.25, false, {16, 124, 387, 31}, true);
    Connect = AddButton(Frame2, QStringLiteral("Connect"), QStringLiteral("Connect"), 8.25, true,
                        {16, 164, 81, 25});
    Disconnect = AddButton(Frame2, QStringLiteral("Disconnect"), QStringLiteral("Disconnect"), 8.25,
                           true, {108, 164, 85, 25});
    Disconnect->setEnabled(false);
    AddLabel(Frame2, QStringLiteral("Label10"), QStringLiteral("Telescope IP Address:"), 8.25,
             false, {204, 168, 107, 13});
    TelescopeIPAddress = AddTextBox(Frame2, QStringLiteral("TelescopeIPAddress"),
                                    m_deps.settings.telescopeHost, 8.25, true, {316, 164, 109, 21});
    lblState =
        AddLabel(Frame2, QStringLiteral("lblState"),
                 QStringLiteral("Telescope Connection: Starting"), 8.25, false, {20, 200, 149, 13});
    txtMessage = AddLabel(Frame2, QStringLiteral("txtMessage"),
                          QStringLiteral("Welcome to the Tolvar Observatory..."), 8.25, false,
                          {20, 216, 167, 13});
    txtRADEC =
        AddLabel(Frame2, QStringLiteral("txtRADEC"), QStringLiteral("RA and DEC will appear here."),
                 8.25, false, {20, 232, 141, 13});
    QLabel* Label2 =
        AddLabel(Frame2, QStringLiteral("Label2"),
                 QStringLiteral("The files will be saved in the following directory: "), 8.25,
                 false, {20, 248, 226, 13});
    // In red, unlike the other labels' drawn colour, so the operator can read it at night.
    // Where the face at hand is wider than the one it was drawn for, it starts after Label2
    // rather than over its end.
    txtDirectory =
        AddLabel(Frame2, QStringLiteral("txtDirectory"), QStringLiteral("C:\\CCDImages\\"), 8.25,
                 false, {qMax(248, Label2->geometry().right() + 1), 248, 76, 13});
    txtTemperature = AddLabel(Frame2, QStringLiteral("txtTemperature"),
                              QStringLiteral("Chip Temperature: "), 8.25, false, {20, 264, 90, 13});
    txtGain = AddLabel(Frame2, QStringLiteral("txtGain"), QStringLiteral("Gain:"), 8.25, false,
                       {20, 280, 25, 13});
    txtGPIBStatus = AddLabel(Frame2, QStringLiteral("txtGPIBStatus"),
                             QStringLiteral("GPIB Status: 0"), 8.25, false, {20, 296, 70, 13});
    Text1 = AddTextBox(Frame2, QStringLiteral("Text1"), QStringLiteral("Program Text Box 1"), 8.25,
                       true, {308, 268, 125, 21});
    Text2 = AddTextBox(Frame2, QStringLiteral("Text2"), QStringLiteral("Program Text Box 2"), 8.25,
                       true, {308, 292, 125, 21});
    // Opens the image preview; placed in free space between the status labels and Text1.
    PreviewButton = AddButton(Frame2, QStringLiteral("Preview"), QStringLiteral("Preview"), 8.25,
                              true, {216, 272, 81, 25});
}

void frmMain::BuildAutomationFrame() {
    QGroupBox* Frame3 = AddFrame(this, QStringLiteral("Frame3"), QStringLiteral("Automated Tasks"),
                                 13.5, {24, 348, 765, 185});
    AddLabel(Frame3, QStringLiteral("Label8"), QStringLiteral("Automatically take"), 12, true,
             {12, 36, 148, 20});
    NumExp = AddTextBox(Frame3, QStringLiteral("NumExp"), QStringLiteral("3"), 12, true,
                        {164, 32, 29, 27});
    ExpType = AddComboBox(Frame3, QStringLiteral("ExpType"), 12, true, {200, 32, 141, 28});
    ExpType->setEditText(QStringLiteral("Exposures"));
    AddLabel(Frame3, QStringLiteral("Label9"), QStringLiteral("for"), 12, true, {344, 36, 23, 20});
    AutoExpTime =
        AddComboBox(Frame3, QStringLiteral("AutoExpTime"), 13.5, false, {372, 32, 81, 32});
    AutoExpTime->setEditText(QStringLiteral("1"));
    AddLabel(Frame3, QStringLiteral("Label4"), QStringLiteral("seconds and then"), 12, true,
             {460, 40, 144, 20});
    AutoSave = AddCheckBox(Frame3, QStringLiteral("AutoSave"), QStringLiteral("save images."), 13.5,
                           false, {616, 40, 141, 23});
    AutoSave->setChecked(true);
    StartAuto = AddButton(Frame3, QStringLiteral("StartAuto"), QStringLiteral("Start"), 18, true,
                          {596, 88, 101, 37});
    txtAutoStatus = AddLabel(Frame3, QStringLiteral("txtAutoStatus"), QStringLiteral(" "), 12, true,
                             {36, 96, 6, 20});
    // The room left on the night directory's disk, shown only when it runs short.
    lblDiskSpace =
        AddLabel(Frame3, QStringLiteral("lblDiskSpace"), QString(), 12, true, {36, 136, 6, 20});
    lblDiskSpace->hide();
    // Why no image can be saved (the image root missing, the disk full), while it lasts.
    lblSaveProblem =
        AddLabel(Frame3, QStringLiteral("lblSaveProblem"), QString(), 9.75, true, {36, 160, 6, 16});
    lblSaveProblem->hide();
}

void frmMain::SetTabOrder() {
    const QList<QWidget*> order{ComboExpTime,
                                Expose,
                                Dark,
                                Focus,
                                Bias,
                                ObjectName,
                                Save,
                                Disconnect,
                                Connect,
                                AutoImage,
                                AutoSave,
                                NumExp,
                                StartAuto,
                                ExpType,
                                Text1,
                                Text2,
                                AutoExpTime,
                                EnableButtons,
                                TelescopeIPAddress};
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    PreviewButton->setFocusPolicy(Qt::NoFocus);
}

void frmMain::MirrorBoxes() {
    // What the program reads of the boxes it reads from the program state: each box is copied
    // there now and on every change, before any other handler of that change runs (these
    // connections are made first).
    m_state.ObjectName = ObjectName->text();
    m_boxCopies.ExposureTimeText = ComboExpTime->currentText();
    m_state.NumExpText = NumExp->text();
    m_state.AutoSave = AutoSave->isChecked();
    connect(ObjectName, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state.ObjectName = text; });
    connect(ComboExpTime, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { m_boxCopies.ExposureTimeText = text; });
    connect(NumExp, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_state.NumExpText = text; });
    connect(AutoSave, &QCheckBox::toggled, this,
            [this](bool checked) { m_state.AutoSave = checked; });
}

void frmMain::WireEvents() {
    MirrorBoxes();
    connect(Expose, &QPushButton::clicked, this, [this] { m_camera->Expose(); });
    connect(Dark, &QPushButton::clicked, this, [this] { m_camera->TakeDark(); });
    connect(Bias, &QPushButton::clicked, this, [this] { m_camera->TakeBias(); });
    connect(Focus, &QPushButton::clicked, this, [this] { m_camera->StartFocus(); });
    connect(EnableButtons, &QPushButton::clicked, this, [this] { m_camera->Interrupt(); });
    connect(Save, &QPushButton::clicked, this, [this] { OnSaveClicked(); });
    connect(ObjectName, &QLineEdit::textChanged, this, [this] { m_store->NextFreeFileName(); });
    connect(Connect, &QPushButton::clicked, this, [this] { m_link->ConnectTelescope(); });
    connect(Disconnect, &QPushButton::clicked, this, [this] { m_link->DisconnectTelescope(); });
    connect(AutoExpTime, &QComboBox::activated, this, [this] { m_auto->AutoExpTimeClicked(); });
    connect(StartAuto, &QPushButton::clicked, this, [this] { m_auto->StartAuto(); });
    connect(Timer1, &core::Timer::timeout, this, [this] { m_auto->OnTick(); });
    connect(Timer1, &core::Timer::timeout, this, [this] { m_store->WatchSaveProblem(); });
    connect(PreviewButton, &QPushButton::clicked, this, &frmMain::ShowPreview);
}

void frmMain::Load() {
    Timer1->start();
    if (!m_deps.backend.problem.isEmpty())
        m_messages->Show(
            {QStringLiteral("Camera"), m_deps.backend.problem, core::Message::Icon::Warning});
    // Another program on the camera: this one says who, sends it nothing, and keeps the
    // operation controls grey.
    bool cameraTaken = false;
    if (gpib::BusLock::NeedsLock(m_deps.settings.camera)) {
        m_busLock = std::make_unique<gpib::BusLock>(m_deps.settings.camera);
        if (const core::Outcome refused = m_busLock->Take(QStringLiteral("tessaly"))) {
            m_busLock.reset();
            cameraTaken = true;
            m_view->HoldOperationsGrey();
            m_messages->Show(
                {QStringLiteral("Camera"), refused->message, core::Message::Icon::Warning});
        }
    }
    core::StartupSteps steps;
    steps.CameraStartup = [this, cameraTaken] {
        if (!cameraTaken) m_camera->CameraStartup(m_deps.backend.board, m_deps.backend.pad);
    };
    steps.ShowCandidateFileName = [this] { m_store->ShowCandidateFileName(); };
    steps.MakeNightDirectory = [this] { m_store->MakeNightDirectory(); };
    steps.StartNightLog = [this] { m_store->StartNightLog(); };
    steps.NextFreeFileName = [this] { m_store->NextFreeFileName(); };
    steps.ConnectTelescope = [this] { m_link->ConnectTelescope(); };
    steps.timeScale = m_deps.backend.timeScale;
    core::Startup(m_state, *m_view, m_waiter, steps);
    // After the whole start-up, so that a box left open does not hold up the night's start.
    m_store->ShowRecoveryReport();
    if (!m_lifetime.closing()) ComboExpTime->setFocus();
}

core::Outcome frmMain::OnSaveClicked() {
    const core::Outcome failed = m_save->SaveImage();
    // Drawn after the save has returned (showFile defers the drawing), so the preview never
    // holds up the next frame.
    if (!failed && m_preview && m_preview->isVisible())
        m_preview->showFile(m_store->lastSavedPath());
    return failed;
}

void frmMain::ShowDirectory(const QString& path) {
    ShowToLineEnd(txtDirectory, path);
}

void frmMain::ShowSaveProblem(const QString& text) {
    ShowToLineEnd(lblSaveProblem, text);
    lblSaveProblem->setVisible(!text.isEmpty());
}

void frmMain::ShowPreview() {
    if (!m_preview) {
        m_preview = new preview::ImagePreview(m_state.NightDirectory, this);
        m_preview->setWhileReading(&KeepWindowsDrawn);
        m_preview->setWindowFlag(Qt::Window);
        m_preview->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_preview->setDirectory(m_state.NightDirectory);
    m_preview->show();
    m_preview->raise();
    if (!m_store->lastSavedPath().isEmpty()) m_preview->showFile(m_store->lastSavedPath());
}

void frmMain::Shutdown() {
    Timer1->stop();
    m_state.AutoRunning = false;
    m_link->Close();
    m_progress->close();
    m_saving->close();
    if (m_preview) m_preview->close();
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (m_lifetime.closing()) {
        event->accept();
        return;
    }
    // From here on the seams refuse: running waits end, the channel makes no bus call, no box
    // opens and the window's controls are left alone. A box that is open now is closed, so the
    // handler that raised it unwinds too.
    m_lifetime.BeginClosing();
    m_boxes->CloseAll();
    Shutdown();
    event->accept();
}

}  // namespace ui
