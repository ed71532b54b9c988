/*
 * Builds the Saving File window, whose status line and 0 to 100 bar report the steps of a save.
 * Open resets both and shows the window; the save then reports through SetStatus and SetProgress.
 */
#include "ui/frmSavingFile.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "ui/NightStyle.h"

namespace ui {

frmSavingFile::frmSavingFile(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmSavingFile"));
    setWindowTitle(QStringLiteral("Saving File"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(390, 144);
    MakeNight(this);
    txtStatus = AddLabel(this, QStringLiteral("txtStatus"), QStringLiteral("Status: Ready"), 13.5,
                         false, {28, 24, 0, 0});
    ProgressBar1 = AddProgressBar(this, QStringLiteral("ProgressBar1"), {28, 60, 325, 25});
    ProgressBar1->setMaximum(100);
    Label1 = AddLabel(this, QStringLiteral("Label1"), QStringLiteral("One moment please..."), 13.5,
                      false, {96, 104, 0, 0});
}

void frmSavingFile::Open() {
    SetStatus(QStringLiteral("Status: Ready"));
    ProgressBar1->setValue(0);
    // Recentred on every Open, unlike the progress window, which stays where it is while showing.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

void frmSavingFile::SetStatus(const QString& text) {
    SetLabelText(txtStatus, text);
}
void frmSavingFile::SetProgress(int percent) {
    ProgressBar1->setValue(percent);
}

}  // namespace ui
