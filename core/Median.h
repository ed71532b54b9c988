#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace core {

// The median of `values`, by selection (O(n)); reorders them. Of an even count it is the mean
// of the two middle values; of none, 0. The one median of the program.
template <typename T>
double medianOf(std::vector<T>& values) {
    if (values.empty()) return 0;
    const auto upper = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), upper, values.end());
    if (values.size() % 2 == 1) return double(*upper);
    // The lower middle is the largest of the part below the upper middle.
    const double lower = double(*std::max_element(values.begin(), upper));
    return (lower + double(*upper)) / 2;
}

}  // namespace core
