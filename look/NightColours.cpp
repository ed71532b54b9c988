#include "look/NightColours.h"

#include <utility>

namespace look {

QPalette NightPalette() {
    QPalette p;
    const QColor black(0, 0, 0);
    const std::pair<QPalette::ColorRole, QColor> roles[]{
        {QPalette::Window, black},
        {QPalette::WindowText, kNightRed},
        {QPalette::Base, black},
        {QPalette::AlternateBase, QColor(24, 0, 0)},
        {QPalette::Text, kNightRed},
        {QPalette::PlaceholderText, kNightDimRed},
        {QPalette::Button, kNightDarkRed},
        {QPalette::ButtonText, kNightRed},
        {QPalette::BrightText, kNightRed},
        {QPalette::Light, QColor(88, 0, 0)},
        {QPalette::Midlight, QColor(64, 0, 0)},
        {QPalette::Mid, QColor(32, 0, 0)},
        {QPalette::Dark, QColor(16, 0, 0)},
        {QPalette::Shadow, black},
        {QPalette::Highlight, kNightDimRed},
        {QPalette::HighlightedText, kNightRed},
        {QPalette::Link, kNightRed},
        {QPalette::LinkVisited, kNightMidRed},
        {QPalette::ToolTipBase, black},
        {QPalette::ToolTipText, kNightRed},
    };
    for (const auto& [role, colour] : roles) p.setColor(role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kNightDimRed);
    // A greyed button keeps its face; only its text fades.
    p.setColor(QPalette::Disabled, QPalette::Highlight, kNightDarkRed);
    return p;
}

QPalette BoxPalette() {
    QPalette p = NightPalette();
    p.setColor(QPalette::Base, kBoxGrey);
    p.setColor(QPalette::Button, kBoxGrey);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    return p;
}

QPalette TickBoxPalette() {
    QPalette p = NightPalette();
    p.setColor(QPalette::Base, kNightDimRed);
    p.setColor(QPalette::Text, kNightRed);
    return p;
}

}  // namespace look
