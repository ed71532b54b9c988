#pragma once

#include <QWidget>

#include "analysis/Histogram.h"

namespace preview {

// Draws a histogram (counts on a logarithmic scale, so the few star pixels show beside the
// sky's peak) with the stretch's black and white points marked as vertical lines.
class HistogramView : public QWidget {
    Q_OBJECT
public:
    explicit HistogramView(QWidget* parent = nullptr);

    void setHistogram(const analysis::Histogram& histogram);
    void setMarks(double black, double white);
    void clear();

    QSize sizeHint() const override { return {256, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double xOf(double value) const;

    analysis::Histogram m_histogram;
    bool m_empty = true;
    double m_black = 0;
    double m_white = 0;
};

}  // namespace preview
