#pragma once

#include <vector>

namespace fitsread {
class FitsImage;
}

namespace analysis {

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

    // Any values, by sorting selection: O(n) but with a large constant.
    static Statistics of(const std::vector<float>& values);

    // A frame: a 16-bit one by counting its stored values (exact, and several times faster for
    // a frame this size), then scaled to physical values by BSCALE and BZERO; any other type
    // through its values.
    static Statistics of(const fitsread::FitsImage& image);
};

}  // namespace analysis
