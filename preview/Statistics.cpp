#include "preview/Statistics.h"

#include <algorithm>
#include <cmath>

namespace preview {

namespace {

// Median by selection; reorders `v`.
double medianOf(std::vector<float>& v) {
    const std::size_t n = v.size();
    const auto upper = v.begin() + std::ptrdiff_t(n / 2);
    std::nth_element(v.begin(), upper, v.end());
    if (n % 2 == 1) return *upper;
    // The lower middle is the largest of the part below the upper middle.
    const double lower = *std::max_element(v.begin(), upper);
    return (lower + double(*upper)) / 2;
}

}  // namespace

Statistics Statistics::of(const std::vector<float>& values) {
    Statistics s;
    s.count = values.size();
    if (values.empty()) return s;

    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.min = *lo;
    s.max = *hi;
    double sum = 0;
    for (float v : values) sum += v;
    s.mean = sum / double(values.size());
    // Second pass about the mean: exact enough for frames whose values sit far from zero.
    double squares = 0;
    for (float v : values) squares += (v - s.mean) * (v - s.mean);
    s.stddev = std::sqrt(squares / double(values.size()));

    std::vector<float> work = values;
    s.median = medianOf(work);
    for (float& v : work) v = float(std::fabs(v - s.median));
    s.mad = medianOf(work);
    return s;
}

}  // namespace preview
