/*
 * Draws a histogram widget: setHistogram stores the counts and enables drawing, setMarks stores
 * the black and white points, and clear hides both until the next histogram. paintEvent draws the
 * bars on a log1p scale, then the black point as a dashed line and the white point as a solid one,
 * placed by xOf.
 */
#include "preview/HistogramView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "look/NightColours.h"

namespace preview {

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(160, 80);
    // paintEvent fills the whole rectangle black first, so Qt need not clear it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HistogramView::setHistogram(const analysis::Histogram& histogram) {
    m_histogram = histogram;
    m_empty = false;
    update();
}

void HistogramView::setMarks(double black, double white) {
    m_black = black;
    m_white = white;
    update();
}

void HistogramView::clear() {
    m_empty = true;
    update();
}

double HistogramView::xOf(double value) const {
    const double span = m_histogram.hi() - m_histogram.lo();
    // A zero or NaN span (all values equal) puts both marks at the left edge.
    if (!(span > 0)) return 0;
    // E.g. lo 100, hi 300, value 200, width 257: 0.5 * 256 = 128.
    return std::clamp((value - m_histogram.lo()) / span, 0.0, 1.0) * (width() - 1);
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(look::kNightDimRed);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_empty) return;

    const auto& counts = m_histogram.counts();
    const double top = std::log1p(double(*std::max_element(counts.begin(), counts.end())));
    const double barWidth = double(width()) / counts.size();
    const int h = height() - 2;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // top is 0 only when every count is 0.
        if (counts[i] == 0 || top <= 0) continue;
        const double bar = std::log1p(double(counts[i])) / top * h;
        // At least one pixel wide, so bins stay visible when there are more bins than pixels.
        p.fillRect(QRectF(i * barWidth, height() - 1 - bar, std::max(barWidth, 1.0), bar),
                   look::kNightMidRed);
    }
    p.setPen(QPen(look::kNightRed, 1, Qt::DashLine));
    p.drawLine(QPointF(xOf(m_black), 0), QPointF(xOf(m_black), height()));
    p.setPen(QPen(look::kNightRed, 1, Qt::SolidLine));
    p.drawLine(QPointF(xOf(m_white), 0), QPointF(xOf(m_white), height()));
}

}  // namespace preview
