#include "preview/StarMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "preview/FitsImage.h"

namespace preview {

namespace {

constexpr double kMadToSigma = 1.4826;
constexpr std::size_t kSkySamples = 8000;
constexpr double kBinWidth = 0.05;    // radius bins of the flux profile, pixels
constexpr double kInnerRadius = 2.5;  // pixels this near the centre are split 4 x 4
constexpr int kLargestStar = 10000;   // pixels; a larger group is a nebula or a flare
constexpr double kGaussianFwhm = 2.3548200450309493;  // FWHM / sigma

double medianOf(std::vector<float>& v) {
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (v.size() % 2) return *middle;
    return (*middle + *std::max_element(v.begin(), middle)) / 2;
}

// Sky and noise from an even sample of the frame: enough for a robust figure at a fraction
// of the cost of the whole frame.
void skyOf(const std::vector<float>& values, double& sky, double& noise) {
    const std::size_t step = std::max<std::size_t>(1, values.size() / kSkySamples);
    std::vector<float> sample;
    sample.reserve(values.size() / step + 1);
    for (std::size_t i = 0; i < values.size(); i += step) {
        if (std::isfinite(values[i])) sample.push_back(values[i]);
    }
    if (sample.empty()) return;
    std::vector<float> work = sample;
    sky = medianOf(work);
    for (float& v : work) v = float(std::fabs(v - sky));
    noise = kMadToSigma * medianOf(work);
    // Once more without the pixels of stars (beyond three sigmas), which lift a crowded or
    // defocused field's median.
    work.clear();
    for (float v : sample) {
        if (std::fabs(v - sky) <= 3 * noise) work.push_back(v);
    }
    if (work.empty()) return;
    sky = medianOf(work);
    for (float& v : work) v = float(std::fabs(v - sky));
    noise = kMadToSigma * medianOf(work);
}

class Measurer {
public:
    Measurer(const std::vector<float>& values, const std::vector<int>& labels, int width,
             int height, double sky, double noise)
        : m_values(values),
          m_labels(labels),
          m_width(width),
          m_height(height),
          m_sky(sky),
          m_noise(noise) {}

    // `group` lists the pixels labelled `label`.
    Star measure(const std::vector<int>& group, int label) {
        Star star;
        star.peak = -std::numeric_limits<double>::infinity();
        double weight = 0;
        for (int index : group) {
            const double v = m_values[std::size_t(index)];
            const double f = v - m_sky;
            star.peak = std::max(star.peak, v);
            star.x += f * (index % m_width);
            star.y += f * (index / m_width);
            weight += f;
        }
        star.x /= weight;
        star.y /= weight;
        star.flux = weight;
        // Nearly all of a star's light lies within 2.5 times the radius of its detected part
        // (about three sigmas for the faintest stars, many more for bright ones).
        const double radius =
            std::clamp(2.5 * std::sqrt(double(group.size()) / M_PI) + 1.5, 4.0, 30.0);
        star.edge = star.x - radius < 0 || star.y - radius < 0 || star.x + radius > m_width - 1 ||
                    star.y + radius > m_height - 1;
        if (!star.edge) profile(star, radius, label);
        return star;
    }

private:
    // Half-flux radius from the flux gathered in thin rings, and FWHM from a straight-line fit
    // of log(flux) against the squared radius (a Gaussian's profile), weighted by flux squared
    // since the log of a faint pixel is the noisier.
    // Pixels of other groups in the circle (a neighbour's core, a hot pixel) count as sky.
    void profile(Star& star, double radius, int label) {
        m_rings.assign(std::size_t(radius / kBinWidth) + 2, 0.0);
        double s = 0, su = 0, sz = 0, suu = 0, suz = 0;
        const int x0 = int(std::floor(star.x - radius));
        const int x1 = int(std::ceil(star.x + radius));
        const int y0 = int(std::floor(star.y - radius));
        const int y1 = int(std::ceil(star.y + radius));
        // The core (above a tenth of the peak) decides the width; the faint wings add noise,
        // and work, but nothing to it.
        const double fitFloor = std::max(3 * m_noise, 0.1 * (star.peak - m_sky));
        for (int y = y0; y <= y1; ++y) {
            const float* row = m_values.data() + std::size_t(y) * std::size_t(m_width);
            const int* labels = m_labels.data() + std::size_t(y) * std::size_t(m_width);
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - star.x;
                const double dy = y - star.y;
                const double d2 = dx * dx + dy * dy;
                if (d2 > (radius + 1) * (radius + 1)) continue;
                const double v = row[x];
                if (!std::isfinite(v) || (labels[x] && labels[x] != label)) continue;
                const double f = v - m_sky;
                if (d2 < kInnerRadius * kInnerRadius) {
                    // The light falls over the whole pixel, not at its centre.
                    for (int i = 0; i < 4; ++i) {
                        for (int j = 0; j < 4; ++j) {
                            const double sx = dx + (i - 1.5) / 4;
                            const double sy = dy + (j - 1.5) / 4;
                            const double r = std::sqrt(sx * sx + sy * sy);
                            m_rings[std::size_t(r / kBinWidth)] += f / 16;
                        }
                    }
                } else if (d2 <= radius * radius) {
                    m_rings[std::size_t(std::sqrt(d2) / kBinWidth)] += f;
                }
                if (f > fitFloor && d2 <= radius * radius) {
                    const double w = f * f;
                    const double z = std::log(f);
                    s += w;
                    su += w * d2;
                    sz += w * z;
                    suu += w * d2 * d2;
                    suz += w * d2 * z;
                }
            }
        }
        double total = 0;
        for (double f : m_rings) total += f;
        star.flux = total;
        if (total > 0) {
            double gathered = 0;
            for (std::size_t k = 0; k < m_rings.size(); ++k) {
                if (gathered + m_rings[k] >= total / 2 && m_rings[k] > 0) {
                    star.hfr = kBinWidth * (double(k) + (total / 2 - gathered) / m_rings[k]);
                    break;
                }
                gathered += m_rings[k];
            }
        }
        const double det = s * suu - su * su;
        if (det > 0) {
            const double slope = (s * suz - su * sz) / det;
            if (slope < 0) star.fwhm = kGaussianFwhm * std::sqrt(-1 / (2 * slope));
        }
    }

    const std::vector<float>& m_values;
    const std::vector<int>& m_labels;
    int m_width;
    int m_height;
    double m_sky;
    double m_noise;
    std::vector<double> m_rings;
};

}  // namespace

StarMeasures::Saturation StarMeasures::saturation() const {
    if (stars.empty()) return Saturation::None;
    if (peak >= limit) return Saturation::Saturated;
    if (peak >= sky + 0.9 * (limit - sky)) return Saturation::Near;
    return Saturation::None;
}

StarMeasures StarMeasures::of(const FitsImage& image) {
    Options options;
    options.quantum = image.bitpix() > 0 ? std::fabs(image.scale()) : 0;
    return of(image.values(), image.width(), image.height(), image.limit(), options);
}

StarMeasures StarMeasures::of(const std::vector<float>& values, int width, int height, double limit,
                              const Options& options) {
    StarMeasures m;
    m.limit = limit;
    if (width < 1 || height < 1 || values.size() != std::size_t(width) * std::size_t(height))
        return m;
    skyOf(values, m.sky, m.noise);
    m.noise = std::max(m.noise, options.quantum / 2);
    if (!(m.noise > 0)) return m;  // a flat frame: nothing stands out of it

    // Label every group of touching pixels above the threshold first, so that a star's
    // measure can leave out the pixels of any other group.
    const auto threshold = float(m.sky + options.threshold * m.noise);
    const std::size_t n = values.size();
    std::vector<int> labels(n, 0);
    std::vector<int> pixels;  // the pixels of all groups, group after group
    std::vector<std::size_t> starts{0};
    std::vector<int> pending;
    for (std::size_t start = 0; start < n; ++start) {
        if (!(values[start] > threshold) || labels[start]) continue;
        const int label = int(starts.size());
        labels[start] = label;
        pending.assign(1, int(start));
        while (!pending.empty()) {
            const int index = pending.back();
            pending.pop_back();
            pixels.push_back(index);
            const int x = index % width;
            const int y = index / width;
            for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    const std::size_t next = std::size_t(ny) * std::size_t(width) + std::size_t(nx);
                    if (!labels[next] && values[next] > threshold) {
                        labels[next] = label;
                        pending.push_back(int(next));
                    }
                }
            }
        }
        starts.push_back(pixels.size());
    }
    Measurer measurer(values, labels, width, height, m.sky, m.noise);
    std::vector<int> group;
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        const auto size = int(starts[g + 1] - starts[g]);
        if (size < options.minPixels || size > kLargestStar) continue;
        group.assign(pixels.begin() + std::ptrdiff_t(starts[g]),
                     pixels.begin() + std::ptrdiff_t(starts[g + 1]));
        m.stars.push_back(measurer.measure(group, int(g + 1)));
    }
    std::sort(m.stars.begin(), m.stars.end(),
              [](const Star& a, const Star& b) { return a.flux > b.flux; });

    std::vector<double> hfrs;
    std::vector<double> fwhms;
    if (!m.stars.empty()) m.peak = m.stars.front().peak;
    for (const Star& s : m.stars) {
        m.peak = std::max(m.peak, s.peak);
        if (s.edge) continue;
        if (s.hfr > 0) hfrs.push_back(s.hfr);
        if (s.fwhm > 0) fwhms.push_back(s.fwhm);
    }
    m.hfr = medianOf(std::move(hfrs));
    m.fwhm = medianOf(std::move(fwhms));
    return m;
}

}  // namespace preview
