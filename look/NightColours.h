#pragma once

#include <QColor>
#include <QPalette>

// The program's night colours, for every window and box it draws: the operator works in the
// dark, so nothing may carry much green or blue. Red of any brightness keeps dark adaptation;
// the one exception is the grey of the boxes the operator types into.

namespace look {

inline const QColor kNightRed{255, 0, 0};     // text, marks, the current frame
inline const QColor kNightMidRed{170, 0, 0};  // secondary text, histogram bars
inline const QColor kNightDimRed{110, 0, 0};  // greyed text, selections, faded marks
inline const QColor kNightDarkRed{48, 0, 0};  // button faces, grid lines
inline const QColor kBoxGrey{128, 128, 128};  // the text and combo boxes' ground

// Black ground, red text, dark red buttons and a dark red selection with red text on it.
QPalette NightPalette();

// A box the operator types into: grey ground, black text, a dark red selection. (A text
// cursor is drawn by inverting the ground; on black it would be a white line.)
QPalette BoxPalette();

// A tick box: the night palette with a dim red square, so the box shows on the black ground
// (black on black otherwise) without lighting it up; the tick is red.
QPalette TickBoxPalette();

}  // namespace look
