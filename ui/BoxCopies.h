#pragma once

#include <QString>

namespace ui {

// The boxes only the window's own operations read, copied here by the window on every change,
// before any handler of that change runs: a value read here is the box as it stands now.
struct BoxCopies {
    // The ComboExpTime box, exactly as typed.
    QString ExposureTimeText = QStringLiteral("1");
};

}  // namespace ui
