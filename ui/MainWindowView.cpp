/*
 * Writes the operations' text and control states onto the main window's widgets and its progress
 * and saving windows, all reached through w. Every setter first checks closed() and does nothing
 * once w's lifetime is closing, so an operation that unwinds during shutdown touches no widget.
 * The getters read the widgets without that check. NoShowEnable and ShowEnable grey and restore
 * the same six buttons and the loop box, and HoldOperationsGrey latches them grey.
 */
#include "ui/MainWindowView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/NightStyle.h"
#include "ui/frmMain.h"
#include "ui/frmProgress.h"
#include "ui/frmSavingFile.h"

namespace ui {

bool MainWindowView::closed() const {
    // This turns true once w's lifetime reports closing, and from then on every guarded setter
    // below returns at once.
    return w.m_lifetime.closing();
}

namespace {
// The combo box is cleared and refilled first, and the given text is set last. An emptied editable
// box can take its first new entry as its text, so setting the text afterwards keeps the requested
// value.
void Fill(QComboBox* box, const QStringList& entries, const QString& text) {
    box->clear();
    box->addItems(entries);
    box->setEditText(text);
}
}  // namespace

void MainWindowView::setExposureTimeText(const QString& t) {
    if (closed()) return;
    w.ComboExpTime->setEditText(t);
}
void MainWindowView::fillExposureTimeLists(const QStringList& entries, const QString& text) {
    if (closed()) return;
    // Both exposure-time lists get the same entries and text.
    Fill(w.ComboExpTime, entries, text);
    Fill(w.AutoExpTime, entries, text);
}
void MainWindowView::setStatus(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtStatus, t);
}
// Getters have no closed() check; they read the widgets as they stand.
bool MainWindowView::autoImageChecked() const {
    return w.AutoImage->isChecked();
}
void MainWindowView::setAutoImageChecked(bool c) {
    if (closed()) return;
    w.AutoImage->setChecked(c);
}

void MainWindowView::NoShowEnable() {
    if (closed()) return;
    // The same six buttons are restored by ShowEnable.
    for (QPushButton* b : {w.Save, w.Expose, w.Dark, w.Focus, w.Bias, w.StartAuto})
        b->setEnabled(false);
    // A running exposure loop must stay switchable off.
    if (!w.AutoImage->isChecked()) w.AutoImage->setEnabled(false);
}

void MainWindowView::ShowEnable() {
    // After HoldOperationsGrey, m_operationsHeld makes this return at once, so the controls stay
    // grey. Nothing shown here clears the flag.
    if (closed() || m_operationsHeld) return;
    for (QPushButton* b : {w.Save, w.Expose, w.Dark, w.Focus, w.Bias, w.StartAuto})
        b->setEnabled(true);
    w.AutoImage->setEnabled(true);
}

void MainWindowView::HoldOperationsGrey() {
    // NoShowEnable ignores the flag, so greying runs first and the latch then blocks every later
    // ShowEnable.
    NoShowEnable();
    m_operationsHeld = true;
}

void MainWindowView::setObjectName(const QString& t) {
    if (closed()) return;
    w.ObjectName->setText(t);
}
void MainWindowView::setFilename(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtFilename, t);
}
void MainWindowView::setDirectory(const QString& t) {
    if (closed()) return;
    w.ShowDirectory(t);
}
QString MainWindowView::telescopeAddress() const {
    return w.TelescopeIPAddress->text();
}
void MainWindowView::setConnectEnabled(bool e) {
    if (closed()) return;
    w.Connect->setEnabled(e);
}
void MainWindowView::setDisconnectEnabled(bool e) {
    if (closed()) return;
    w.Disconnect->setEnabled(e);
}
void MainWindowView::setConnectionState(const QString& t) {
    if (closed()) return;
    SetLabelText(w.lblState, t);
}
void MainWindowView::setConnectionDetail(const QString& t) {
    if (closed()) return;
    // The detail goes to the state label's tooltip, not its text.
    w.lblState->setToolTip(t);
}
void MainWindowView::setMessage(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtMessage, t);
}
void MainWindowView::setRaDec(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtRADEC, t);
}
void MainWindowView::setTemperature(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtTemperature, t);
}
void MainWindowView::setGain(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtGain, t);
}
void MainWindowView::setGpibStatus(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtGPIBStatus, t);
}
void MainWindowView::setText1(const QString& t) {
    if (closed()) return;
    w.Text1->setText(t);
}
void MainWindowView::setText2(const QString& t) {
    if (closed()) return;
    w.Text2->setText(t);
}
void MainWindowView::beep() {
    if (closed()) return;
    QApplication::beep();
}
QString MainWindowView::numExpText() const {
    return w.NumExp->text();
}
QString MainWindowView::expTypeText() const {
    return w.ExpType->currentText();
}
void MainWindowView::fillExpTypes(const QStringList& entries, const QString& text) {
    if (closed()) return;
    Fill(w.ExpType, entries, text);
}
QString MainWindowView::autoExpTimeText() const {
    return w.AutoExpTime->currentText();
}
bool MainWindowView::autoSaveChecked() const {
    return w.AutoSave->isChecked();
}
void MainWindowView::setStartAutoCaption(const QString& t) {
    if (closed()) return;
    w.StartAuto->setText(t);
}
void MainWindowView::setAutoStatus(const QString& t) {
    if (closed()) return;
    SetLabelText(w.txtAutoStatus, t);
}
void MainWindowView::setDiskSpace(const QString& t) {
    if (closed()) return;
    SetLabelText(w.lblDiskSpace, t);
    // An empty text also hides the label, so no blank space is left for disk space.
    w.lblDiskSpace->setVisible(!t.isEmpty());
}
void MainWindowView::setSaveProblem(const QString& t) {
    if (closed()) return;
    w.ShowSaveProblem(t);
}
void MainWindowView::openProgress() {
    if (closed()) return;
    // The seconds come from ProgramState::ProgressSeconds, which ExposeFrame sets just before
    // calling this.
    w.m_progress->Start(w.m_state.ProgressSeconds);
}
void MainWindowView::openSavingWindow() {
    if (closed()) return;
    w.m_saving->Open();
}
void MainWindowView::setSavingStatus(const QString& t) {
    if (closed()) return;
    w.m_saving->SetStatus(t);
}
void MainWindowView::setSavingProgress(int p) {
    if (closed()) return;
    w.m_saving->SetProgress(p);
}
void MainWindowView::closeSavingWindow() {
    if (closed()) return;
    // The saving window is closed directly; it has no separate step to stop its progress.
    w.m_saving->close();
}

}  // namespace ui
