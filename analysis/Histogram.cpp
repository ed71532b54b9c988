#include "analysis/Histogram.h"

#include <algorithm>

namespace analysis {

Histogram Histogram::of(const std::vector<float>& values, double lo, double hi, int bins) {
    Histogram h;
    h.m_counts.assign(std::size_t(std::max(bins, 1)), 0);
    h.m_lo = lo;
    h.m_hi = hi;
    for (float v : values) ++h.m_counts[std::size_t(h.binOf(v))];
    return h;
}

int Histogram::binOf(double value) const {
    const int last = bins() - 1;
    if (!(m_hi > m_lo) || !(value > m_lo)) return 0;  // also catches NaN
    if (value >= m_hi) return last;
    return std::min(last, int((value - m_lo) / (m_hi - m_lo) * bins()));
}

}  // namespace analysis
