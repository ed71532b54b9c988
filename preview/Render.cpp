#include "preview/Render.h"

#include <cmath>

namespace preview {

QList<QRgb> colourTable(Ramp ramp) {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = ramp == Ramp::Grey ? qRgb(i, i, i) : qRgb(i, 0, 0);
    return table;
}

QImage render(const FitsImage& image, const Stretch& stretch, Ramp ramp) {
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1) return {};
    QImage out(w, h, QImage::Format_Indexed8);
    out.setColorTable(colourTable(ramp));
    const float* v = image.values().data();
    for (int row = 0; row < h; ++row) {
        uchar* line = out.scanLine(h - 1 - row);
        const float* in = v + std::size_t(row) * w;
        for (int x = 0; x < w; ++x) line[x] = uchar(std::lround(stretch.level(in[x]) * 255));
    }
    return out;
}

}  // namespace preview
