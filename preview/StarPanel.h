#pragma once

#include <QWidget>

#include "analysis/StarMeasures.h"

class QCheckBox;
class QLabel;

namespace preview {

// The star measures of the frame shown: star count (or "No stars found"), median half-flux
// radius and FWHM, sky and its noise, the brightest star's peak against the limit with a
// saturation warning, and the "Mark stars" switch.
class StarPanel : public QWidget {
    Q_OBJECT
public:
    explicit StarPanel(QWidget* parent = nullptr);

    void setMeasures(const analysis::StarMeasures& measures);
    void clear();
    bool marking() const;

Q_SIGNALS:
    void markingChanged(bool on);

private:
    QLabel* m_stars = nullptr;
    QLabel* m_hfr = nullptr;
    QLabel* m_fwhm = nullptr;
    QLabel* m_sky = nullptr;
    QLabel* m_noise = nullptr;
    QLabel* m_peak = nullptr;
    QLabel* m_saturation = nullptr;
    QCheckBox* m_mark = nullptr;
};

}  // namespace preview
