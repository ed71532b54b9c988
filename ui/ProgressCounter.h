#pragma once

#include <QString>
#include <QtGlobal>

namespace ui {

// The countdown of the exposure progress window, without the window. The counter is 32 bits
// wide, so it counts correctly for any exposure the box can ask for.
class ProgressCounter {
public:
    struct Tick {
        qint32 remaining;  // seconds left, also the bar's value
        bool finishing;    // 1 second or less: finish the bus work and close
    };

    // Starts a count for an exposure of progressSeconds (at least 1).
    void Load(qint32 progressSeconds);
    Tick OnTick();

    qint32 total() const { return m_total; }

    // "Exposure Time: " / "Time Remaining: ", the sign-position number and " seconds ".
    QString ExposureTimeText() const;
    static QString RemainingText(qint32 seconds);

private:
    qint32 m_total = 1;
    qint32 m_counter = 1;
};

}  // namespace ui
