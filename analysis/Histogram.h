#pragma once

#include <vector>

namespace analysis {

// Counts of pixel values in equal bins spanning [lo, hi]. Values below lo land in the first
// bin and values above hi in the last, so the counts always add up to the number of values.
// With hi <= lo every value lands in the first bin.
class Histogram {
public:
    static Histogram of(const std::vector<float>& values, double lo, double hi, int bins);

    const std::vector<long long>& counts() const { return m_counts; }
    double lo() const { return m_lo; }
    double hi() const { return m_hi; }
    int bins() const { return int(m_counts.size()); }

    // The bin a value falls in, clamped as described above.
    int binOf(double value) const;

private:
    std::vector<long long> m_counts;
    double m_lo = 0;
    double m_hi = 0;
};

}  // namespace analysis
