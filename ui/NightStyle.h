#pragma once
// Operator windows: the main window, the log-on window, the exposure progress window and the
// saving window, laid out at fixed pixel positions in the night colours (red on black). The
// windows hold controls and forward clicks; the work is done by the camera, files, telescope
// and automation parts through their own views of the main window (ui::MainWindowView).

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "look/NightColours.h"

class QWidget;
class QLabel;
class QPushButton;
class QCheckBox;
class QLineEdit;
class QComboBox;
class QGroupBox;
class QProgressBar;
class QMessageBox;
class QPalette;
class QPixmap;

namespace ui {

using look::kBoxGrey;
using look::kNightRed;
using look::NightPalette;

struct Rect {
    int x, y, w, h;
};

// The windows were drawn for "MS Sans Serif"; this picks the closest sans-serif face the
// machine has, at the same point size.
QFont NightFont(double points, bool bold = false);

// The whole program in the night colours: the one style everywhere and the night palette for
// everything that has no palette of its own (menus, drop-down lists, tooltips, dialogs). Called
// once, before the first window opens.
void UseNightColours();

// The night palette for a top-level window and everything in it: black background, red text,
// dark red buttons; nothing white, grey or blue, so one window cannot spoil the observer's
// dark adaptation.
void MakeNight(QWidget* window);

// The same picture in red alone: each pixel's brightness becomes its red, its alpha is kept,
// so an icon keeps its shape and meaning.
QPixmap InRed(const QPixmap& pixmap);

// Draws a message box in the night colours, its icon (warning, question, ...) in red. The box
// keeps its texts, title, buttons, icon() and modality.
void MakeNightBox(QMessageBox& box);

// Controls at fixed positions. Labels size themselves to their text unless they wrap; buttons
// and check boxes grow if their text would not fit the drawn size, so no text is clipped.
QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, double points,
                 bool bold, Rect r, bool wrap = false);
QPushButton* AddButton(QWidget* parent, const QString& name, const QString& text, double points,
                       bool bold, Rect r);
QCheckBox* AddCheckBox(QWidget* parent, const QString& name, const QString& text, double points,
                       bool bold, Rect r);
QLineEdit* AddTextBox(QWidget* parent, const QString& name, const QString& text, double points,
                      bool bold, Rect r);
QComboBox* AddComboBox(QWidget* parent, const QString& name, double points, bool bold, Rect r);
QGroupBox* AddFrame(QWidget* parent, const QString& name, const QString& title, double points,
                    Rect r);
QProgressBar* AddProgressBar(QWidget* parent, const QString& name, Rect r);

// Re-sizes a self-sizing label after its text changed.
void SetLabelText(QLabel* label, const QString& text);

}  // namespace ui
