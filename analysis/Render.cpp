/*
 * Draws a frame as an 8-bit indexed QImage through the stretch, flipping rows so the file's first
 * row ends up at the bottom. With 16-bit stored values, a table over their range is stretched once
 * per distinct value and each pixel looks up its level; otherwise each float value is stretched on
 * its own.
 */
#include "analysis/Render.h"

#include <algorithm>
#include <cmath>

namespace analysis {

QList<QRgb> colourTable(Ramp ramp) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = ramp == Ramp::Grey ? qRgb(i, i, i) : qRgb(i, 0, 0);
    return table;
}

QImage render(const fitsread::FitsImage& image, const Stretch& stretch, Ramp ramp) {
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1) return {};
    QImage out(w, h, QImage::Format_Indexed8);
    out.setColorTable(colourTable(ramp));
    const auto& stored = image.stored();
    if (stored.empty()) {
        // Any other type: a level per pixel.
        const float* in = image.values().data();
        for (int row = 0; row < h; ++row) {
            uchar* line = out.scanLine(h - 1 - row);
            for (int x = 0; x < w; ++x) line[x] = uchar(std::lround(stretch.level(*in++) * 255));
        }
        return out;
    }
    // 16-bit stored values: one stretch evaluation per distinct value, not per pixel.
    const auto [lo, hi] = std::minmax_element(stored.begin(), stored.end());
    // One entry per value from the lowest to the highest stored value: lo = 100 and hi = 103 give
    // 4 entries, and a stored 102 reads entry 2.
    std::vector<uchar> table(std::size_t(*hi - *lo + 1));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double value = image.scale() * double(*lo + int(i)) + image.zero();
        table[i] = uchar(std::lround(stretch.level(value) * 255));
    }
    const std::int16_t* in = stored.data();
    for (int row = 0; row < h; ++row) {
        uchar* line = out.scanLine(h - 1 - row);
        for (int x = 0; x < w; ++x) line[x] = table[std::size_t(*in++ - *lo)];
    }
    return out;
}

}  // namespace analysis
