#pragma once

#include <vector>

namespace preview {

// Summary figures of a frame's pixel values, as shown beside the preview and used by the
// automatic stretch. The median of an even count is the mean of the two middle values; the
// standard deviation is the population one (divided by the count); mad is the median absolute
// deviation from the median. An empty set gives all zeros.
struct Statistics {
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;
    double stddev = 0;
    double mad = 0;
    std::size_t count = 0;

    static Statistics of(const std::vector<float>& values);
};

}  // namespace preview
