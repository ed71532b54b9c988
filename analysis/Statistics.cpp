#include "analysis/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Median.h"
#include "fitsread/FitsImage.h"

namespace analysis {

namespace {

// The index-th smallest (from 0) of the values counted in `counts`.
std::size_t kth(const std::vector<std::uint32_t>& counts, std::size_t index) {
    std::size_t seen = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        seen += counts[k];
        if (seen > index) return k;
    }
    return counts.size() - 1;
}

// Median of counted values, doubled so that the mean of two middle values stays whole.
std::size_t twiceMedian(const std::vector<std::uint32_t>& counts, std::size_t n) {
    return n % 2 ? 2 * kth(counts, n / 2) : kth(counts, n / 2 - 1) + kth(counts, n / 2);
}

}  // namespace

Statistics Statistics::of(const fitsread::FitsImage& image) {
    Statistics s;
    const auto& stored = image.stored();
    if (stored.empty()) return of(image.values());
    s.count = stored.size();

    constexpr int kOffset = 32768;
    std::vector<std::uint32_t> counts(65536, 0);
    long long sum = 0;
    for (std::int16_t v : stored) {
        ++counts[std::size_t(v + kOffset)];
        sum += v;
    }
    const double n = double(s.count);
    const double mean = double(sum) / n;
    double squares = 0;
    int lo = -1;
    int hi = 0;
    for (int k = 0; k < 65536; ++k) {
        if (counts[std::size_t(k)] == 0) continue;
        if (lo < 0) lo = k;
        hi = k;
        const double d = k - kOffset - mean;
        squares += counts[std::size_t(k)] * d * d;
    }
    // In doubled units |2v - 2median| is whole, so deviations can be counted too.
    const std::size_t median2 = twiceMedian(counts, s.count);
    std::vector<std::uint32_t> deviations(2 * 65536, 0);
    for (int k = lo; k <= hi; ++k) {
        const auto twice = std::size_t(2 * k);
        deviations[twice > median2 ? twice - median2 : median2 - twice] += counts[std::size_t(k)];
    }
    const double scale = image.scale();
    const double zero = image.zero();
    const double a = scale * (lo - kOffset) + zero;
    const double b = scale * (hi - kOffset) + zero;
    s.min = std::min(a, b);
    s.max = std::max(a, b);
    s.mean = scale * mean + zero;
    s.stddev = std::fabs(scale) * std::sqrt(squares / n);
    s.median = scale * (double(median2) / 2 - kOffset) + zero;
    // The median deviation is a median of doubled values: halve once for the doubling and
    // once more for the doubled median.
    s.mad = std::fabs(scale) * double(twiceMedian(deviations, s.count)) / 4;
    return s;
}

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
    s.median = core::medianOf(work);
    for (float& v : work) v = float(std::fabs(v - s.median));
    s.mad = core::medianOf(work);
    return s;
}

}  // namespace analysis
