#include "analysis/StarMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/Median.h"
#include "fitsread/FitsImage.h"

namespace analysis {

namespace {

constexpr double kMadToSigma = 1.4826;
constexpr std::size_t kSkySamples = 8000;
constexpr double kBinWidth = 0.05;    // radius bins of the flux profile, pixels
constexpr double kInnerRadius = 2.5;  // pixels this near the centre are split 4 x 4
constexpr int kLargestStar = 10000;   // pixels; a larger group is a nebula or a flare
constexpr int kMostProfiled = 40;     // stars measured for width on one frame

// The median of whole multiples of `quantum`, placed within the step of the middle value by
// the counts on either side of it: the median of whole counts is itself a whole count, up to
// half a count from the level it stands for, and a star's light is summed over a hundred
// pixels of sky.
double countedMedian(std::vector<float>& v, double quantum) {
    const double middle = core::medianOf(v);
    if (!(quantum > 0)) return middle;
    std::size_t below = 0;
    std::size_t at = 0;
    for (float x : v) {
        if (x < middle - quantum / 2) {
            ++below;
        } else if (x <= middle + quantum / 2) {
            ++at;
        }
    }
    if (at == 0) return middle;
    return middle - quantum / 2 + quantum * (double(v.size()) / 2 - double(below)) / double(at);
}

// Sky and noise from an even sample of the frame: enough for a robust figure at a fraction
// of the cost of the whole frame.
void skyOf(const std::vector<float>& values, double quantum, double& sky, double& noise) {
    const std::size_t step = std::max<std::size_t>(1, values.size() / kSkySamples);
    std::vector<float> sample;
    sample.reserve(values.size() / step + 1);
    for (std::size_t i = 0; i < values.size(); i += step) {
        if (std::isfinite(values[i])) sample.push_back(values[i]);
    }
    if (sample.empty()) return;
    std::vector<float> work = sample;
    sky = core::medianOf(work);
    for (float& v : work) v = float(std::fabs(v - sky));
    noise = kMadToSigma * core::medianOf(work);
    // Once more without the pixels of stars (beyond three sigmas), which lift a crowded or
    // defocused field's median.
    work.clear();
    for (float v : sample) {
        if (std::fabs(v - sky) <= 3 * noise) work.push_back(v);
    }
    if (work.empty()) return;
    sky = countedMedian(work, quantum);
    for (float& v : work) v = float(std::fabs(v - sky));
    noise = kMadToSigma * core::medianOf(work);
}

// A circular profile A (1 + g b r^2)^(-1/g) fitted by damped least squares to the pixels of a
// star's core. It is a Moffat profile of beta 1/g, and a Gaussian exp(-b r^2) as g goes to 0:
// with g free the fit follows wide-winged seeing (beta 2 to 4) and a Gaussian core alike
// without knowing which it has.
class ProfileFit {
public:
    struct Pixel {
        double x;  // from the first guess of the centre
        double y;
        double f;  // above the sky
    };
    struct Result {
        double fwhm = 0;  // 0 when the fit failed
        double amplitude = 0;
        double b = 0;
        double g = 0;
        // The profile's light beyond `radius`: A pi / (b (1 - g)) in all, of which
        // (1 + g b r^2)^(1 - 1/g) lies beyond r.
        double lightBeyond(double radius) const {
            const double br2 = b * radius * radius;
            const double share = g < 1e-6 ? std::exp(-br2) : std::pow(1 + g * br2, 1 - 1 / g);
            return amplitude * M_PI / (b * (1 - g)) * share;
        }
    };

    Result fit(const std::vector<Pixel>& pixels, double peak, double fwhmGuess) {
        if (pixels.size() < 8 || !(peak > 0) || !(fwhmGuess > 0)) return {};
        // Amplitude, centre x and y (from the first guess), b, g; starting as a Moffat of beta 3.
        const double g0 = 1.0 / 3;
        double p[kParams] = {peak, 0, 0, halfWidth2(g0) / (fwhmGuess * fwhmGuess / 4), g0};
        double lambda = 1e-3;
        double chi2 = evaluate(pixels, p, m_normal);
        for (int iteration = 0; iteration < kMostIterations; ++iteration) {
            double trial[kParams];
            if (!step(p, lambda, trial)) return {};
            Normal atTrial;
            const double trialChi2 = evaluate(pixels, trial, atTrial);
            if (trialChi2 < chi2) {
                const bool settled = chi2 - trialChi2 < 1e-4 * chi2;
                std::copy(trial, trial + kParams, p);
                chi2 = trialChi2;
                m_normal = atTrial;
                lambda = std::max(lambda / 10, 1e-7);
                if (settled) break;
            } else {
                lambda *= 10;
                if (lambda > 1e6) break;
            }
        }
        if (!(p[3] > 0) || std::hypot(p[1], p[2]) > 2) return {};
        Result r;
        r.amplitude = p[0];
        r.b = p[3];
        r.g = p[4];
        r.fwhm = 2 * std::sqrt(halfWidth2(r.g) / r.b);
        return std::isfinite(r.fwhm) ? r : Result{};
    }

private:
    static constexpr int kParams = 5;
    static constexpr int kMostIterations = 30;
    static constexpr double kMostG = 0.8;  // beta 1.25: wider wings hold infinite light

    // b r^2 at half the peak: (2^g - 1) / g, ln 2 for the Gaussian.
    static double halfWidth2(double g) {
        constexpr double kLn2 = 0.6931471805599453;
        return g < 1e-9 ? kLn2 : std::expm1(g * kLn2) / g;
    }

    // The normal equations of the least squares step (J^T J and J^T e).
    struct Normal {
        double jtj[kParams][kParams] = {};
        double jte[kParams] = {};
    };

    // The sum of squared residuals at `p`, and the normal equations there into `out`.
    static double evaluate(const std::vector<Pixel>& pixels, const double* p, Normal& out) {
        double jtj[kParams][kParams] = {};
        double jte[kParams] = {};
        double chi2 = 0;
        const double amplitude = p[0], cx = p[1], cy = p[2], b = p[3], g = p[4];
        for (const Pixel& px : pixels) {
            const double dx = px.x - cx;
            const double dy = px.y - cy;
            const double br2 = b * (dx * dx + dy * dy);
            const double u = g * br2;
            double logShape;  // ln of the profile, -ln(1 + u) / g
            double dLogG;     // its derivative by g
            if (u < 1e-4) {
                // Series in u: the closed forms cancel badly near the Gaussian.
                logShape = -br2 * (1 - u / 2 + u * u / 3);
                dLogG = br2 * br2 * (0.5 - 2 * u / 3);
            } else {
                // Single precision is ample for a fit to noisy pixels, and twice as fast.
                const double l = std::log1p(float(u));
                logShape = -l / g;
                dLogG = l / (g * g) - br2 / (g * (1 + u));
            }
            const double shape = std::exp(float(logShape));
            const double m = amplitude * shape;
            const double e = px.f - m;
            chi2 += e * e;
            const double k = m / (1 + u);
            const double j[kParams] = {shape, 2 * b * k * dx, 2 * b * k * dy,
                                       -k * (dx * dx + dy * dy), m * dLogG};
            for (int r = 0; r < kParams; ++r) {
                jte[r] += j[r] * e;
                for (int c = 0; c <= r; ++c) jtj[r][c] += j[r] * j[c];
            }
        }
        for (int r = 0; r < kParams; ++r) {
            for (int c = 0; c < kParams; ++c) out.jtj[r][c] = c <= r ? jtj[r][c] : jtj[c][r];
            out.jte[r] = jte[r];
        }
        return chi2;
    }

    // The damped step from `p` into `out`, kept within sensible bounds. A step that would take
    // g below 0 (past the Gaussian) is taken again with g brought to 0, so that the other
    // parameters move as far as they should with it rather than by a clipped share.
    bool step(const double* p, double lambda, double* out) const {
        double delta[kParams];
        if (!solve(lambda, std::nullopt, delta)) return false;
        if (p[4] + delta[4] < 0 && !solve(lambda, -p[4], delta)) return false;
        for (int k = 0; k < kParams; ++k) out[k] = p[k] + delta[k];
        out[0] = std::max(out[0], 1e-3 * p[0]);
        out[3] = std::clamp(out[3], p[3] / 4, p[3] * 4);
        out[4] = std::clamp(out[4], 0.0, kMostG);
        return std::all_of(out, out + kParams, [](double v) { return std::isfinite(v); });
    }

    // Solves the damped normal equations for the step; with `gStep`, g moves by that much.
    bool solve(double lambda, std::optional<double> gStep, double* delta) const {
        double m[kParams][kParams + 1];
        for (int r = 0; r < kParams; ++r) {
            for (int c = 0; c < kParams; ++c) m[r][c] = m_normal.jtj[r][c];
            m[r][r] *= 1 + lambda;
            m[r][kParams] = m_normal.jte[r];
        }
        if (gStep) {
            for (int r = 0; r < 4; ++r) {
                m[r][kParams] -= m[r][4] * *gStep;
                m[r][4] = 0;
            }
            for (int k = 0; k < kParams; ++k) m[4][k] = k == 4 ? 1 : 0;
            m[4][kParams] = *gStep;
        }
        // Gaussian elimination with partial pivoting on five unknowns.
        for (int c = 0; c < kParams; ++c) {
            int pivot = c;
            for (int r = c + 1; r < kParams; ++r) {
                if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
            }
            if (!(std::fabs(m[pivot][c]) > 0)) return false;
            std::swap(m[c], m[pivot]);
            for (int r = c + 1; r < kParams; ++r) {
                const double k = m[r][c] / m[c][c];
                for (int k2 = c; k2 <= kParams; ++k2) m[r][k2] -= k * m[c][k2];
            }
        }
        for (int r = kParams - 1; r >= 0; --r) {
            double v = m[r][kParams];
            for (int c = r + 1; c < kParams; ++c) v -= m[r][c] * delta[c];
            delta[r] = v / m[r][r];
        }
        return true;
    }

    Normal m_normal;
};

class Measurer {
public:
    Measurer(const std::vector<float>& values, const std::vector<int>& labels, int width,
             int height, double sky)
        : m_values(values), m_labels(labels), m_width(width), m_height(height), m_sky(sky) {}

    // The star of `group` (the pixels labelled `label`), its centre and detected light, and
    // the radius that holds nearly all its light into `radius`; not yet profiled.
    Star locate(const std::vector<int>& group, double& radius) {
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
        const double detected = std::sqrt(double(group.size()) / M_PI);
        radius = std::clamp(2.5 * detected + 1.5, 4.0, 30.0);
        star.edge = star.x - radius < 0 || star.y - radius < 0 || star.x + radius > m_width - 1 ||
                    star.y + radius > m_height - 1;
        return star;
    }

    // FWHM from a profile fitted to the core; half-flux radius from the light gathered in thin
    // rings, out to a radius that holds nearly all of it, plus what the fitted profile says lies
    // beyond. Pixels of other groups in the circle (a neighbour's core, a hot pixel) count as sky.
    void profile(Star& star, double detectedRadius, int label) {
        // The core: out to about one and a half FWHM, first guessed from the pixels above half
        // the peak.
        const double top = star.peak - m_sky;
        int aboveHalf = 0;
        const int reach = int(std::ceil(detectedRadius));
        for (int y = int(star.y) - reach; y <= int(star.y) + reach; ++y) {
            for (int x = int(star.x) - reach; x <= int(star.x) + reach; ++x) {
                if (pixelAt(x, y, label) > top / 2) ++aboveHalf;
            }
        }
        const double guess = std::max(1.5, 2 * std::sqrt(aboveHalf / M_PI));
        const double core = std::clamp(1.25 * guess + 1, 3.0, 15.0);
        m_pixels.clear();
        gather(star, core, label, [&](double dx, double dy, double f) {
            m_pixels.push_back({dx, dy, f});
        });
        const ProfileFit::Result fit = m_fit.fit(m_pixels, top, guess);
        star.fwhm = fit.fwhm;

        // With a fitted profile, the light is gathered out to one and a half FWHM (nine tenths
        // of it even for wide wings) and the profile gives the rest: a wider circle would add
        // more noise than light. Without one, wide enough for nearly all the light.
        const double radius = fit.fwhm > 0
                                  ? std::clamp(1.5 * fit.fwhm, 3.0, 30.0)
                                  : std::clamp(std::max(detectedRadius, 3 * guess), 4.0, 30.0);
        if (star.x - radius < 0 || star.y - radius < 0 || star.x + radius > m_width - 1 ||
            star.y + radius > m_height - 1) {
            star.edge = true;
            return;
        }
        m_rings.assign(std::size_t(radius / kBinWidth) + 2, 0.0);
        gather(star, radius, label, [&](double dx, double dy, double f) {
            const double d2 = dx * dx + dy * dy;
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
            } else {
                m_rings[std::size_t(std::sqrt(d2) / kBinWidth)] += f;
            }
        });
        double total = 0;
        for (double f : m_rings) total += f;
        if (fit.fwhm > 0) total += std::clamp(fit.lightBeyond(radius), 0.0, total / 2);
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
    }

private:
    // The value above the sky at (x, y), 0 for a pixel of another group or not a number.
    double pixelAt(int x, int y, int label) const {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
        const std::size_t i = std::size_t(y) * std::size_t(m_width) + std::size_t(x);
        const double v = m_values[i];
        if (!std::isfinite(v) || (m_labels[i] && m_labels[i] != label)) return 0;
        return v - m_sky;
    }

    // Calls use(dx, dy, f) for every usable pixel within `radius` of the star's centre.
    template <typename Use>
    void gather(const Star& star, double radius, int label, Use use) const {
        const int x0 = std::max(0, int(std::floor(star.x - radius)));
        const int x1 = std::min(m_width - 1, int(std::ceil(star.x + radius)));
        const int y0 = std::max(0, int(std::floor(star.y - radius)));
        const int y1 = std::min(m_height - 1, int(std::ceil(star.y + radius)));
        for (int y = y0; y <= y1; ++y) {
            const float* row = m_values.data() + std::size_t(y) * std::size_t(m_width);
            const int* labels = m_labels.data() + std::size_t(y) * std::size_t(m_width);
            const double dy = y - star.y;
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - star.x;
                if (dx * dx + dy * dy > radius * radius) continue;
                const double v = row[x];
                if (!std::isfinite(v) || (labels[x] && labels[x] != label)) continue;
                use(dx, dy, v - m_sky);
            }
        }
    }

    const std::vector<float>& m_values;
    const std::vector<int>& m_labels;
    int m_width;
    int m_height;
    double m_sky;
    std::vector<double> m_rings;
    std::vector<ProfileFit::Pixel> m_pixels;
    ProfileFit m_fit;
};

}  // namespace

StarMeasures::Saturation StarMeasures::saturation() const {
    if (stars.empty()) return Saturation::None;
    if (peak >= limit) return Saturation::Saturated;
    if (peak >= sky + 0.9 * (limit - sky)) return Saturation::Near;
    return Saturation::None;
}

StarMeasures StarMeasures::of(const fitsread::FitsImage& image) {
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
    skyOf(values, options.quantum, m.sky, m.noise);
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
    const float* v = values.data();
    for (std::size_t start = 0; start < n; ++start) {
        // Nearly every pixel is sky: skip those in a loop of its own.
        while (start < n && !(v[start] > threshold)) ++start;
        if (start == n) break;
        if (std::isinf(v[start]) || labels[start]) continue;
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
                    if (!labels[next] && values[next] > threshold && !std::isinf(values[next])) {
                        labels[next] = label;
                        pending.push_back(int(next));
                    }
                }
            }
        }
        starts.push_back(pixels.size());
    }
    Measurer measurer(values, labels, width, height, m.sky);
    struct Found {
        Star star;
        int label;
        double radius;
    };
    std::vector<Found> found;
    std::vector<int> group;
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        const auto size = int(starts[g + 1] - starts[g]);
        if (size < options.minPixels || size > kLargestStar) continue;
        group.assign(pixels.begin() + std::ptrdiff_t(starts[g]),
                     pixels.begin() + std::ptrdiff_t(starts[g + 1]));
        Found f{{}, int(g + 1), 0};
        f.star = measurer.locate(group, f.radius);
        found.push_back(f);
    }
    // The brightest stars clear of the edge are profiled: they tell the width best, and a
    // crowded field costs no more than a sparse one.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.star.flux > b.star.flux; });
    int profiled = 0;
    for (Found& f : found) {
        if (f.star.edge || profiled == kMostProfiled) continue;
        measurer.profile(f.star, f.radius, f.label);
        ++profiled;
    }
    for (const Found& f : found) m.stars.push_back(f.star);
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
    m.hfr = core::medianOf(hfrs);
    m.fwhm = core::medianOf(fwhms);
    return m;
}

}  // namespace analysis
