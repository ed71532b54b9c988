#include "analysis/Stretch.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

constexpr double kShadowSigmas = 2.8;
constexpr double kSkyLevel = 0.2;
constexpr double kMinStrength = 1e-3;
constexpr double kMaxStrength = 1e7;

double bend(Curve curve, double strength, double t) {
    switch (curve) {
        case Curve::Linear:
            return t;
        case Curve::Asinh:
            return std::asinh(strength * t) / std::asinh(strength);
        case Curve::Logarithmic:
            return std::log1p(strength * t) / std::log1p(strength);
    }
    return t;
}

// The strength that takes t0 to `target`; both bends rise with the strength for 0 < t0 < 1.
double strengthFor(Curve curve, double t0, double target) {
    if (bend(curve, kMinStrength, t0) >= target) return kMinStrength;
    if (bend(curve, kMaxStrength, t0) <= target) return kMaxStrength;
    double lo = std::log(kMinStrength);
    double hi = std::log(kMaxStrength);
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (bend(curve, std::exp(mid), t0) < target ? lo : hi) = mid;
    }
    return std::exp((lo + hi) / 2);
}

}  // namespace

Stretch::Stretch(double black, double white, Curve curve, double strength)
    : m_black(black), m_white(std::max(white, black + 1)), m_curve(curve), m_strength(strength) {}

Stretch Stretch::automatic(const Statistics& stats, Curve curve) {
    double sigma = 1.4826 * stats.mad;
    if (!(sigma > 0)) sigma = stats.stddev > 0 ? stats.stddev : 1;
    const double black = std::max(stats.min, stats.median - kShadowSigmas * sigma);
    const double sky = stats.median - black;
    if (curve == Curve::Linear) {
        return Stretch(black, black + std::max(sky, 1.0) / kSkyLevel, curve, 1);
    }
    const double white = std::max(stats.max, black + 1);
    const double t0 = std::clamp(sky / (white - black), 1e-9, 1.0);
    return Stretch(black, white, curve, strengthFor(curve, t0, kSkyLevel));
}

double Stretch::level(double value) const {
    const double t = (value - m_black) / (m_white - m_black);
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    return std::clamp(bend(m_curve, m_strength, t), 0.0, 1.0);
}

void Stretch::setBlack(double black) {
    m_black = black;
    m_white = std::max(m_white, black + 1);
}

void Stretch::setWhite(double white) {
    m_white = std::max(white, m_black + 1);
}

}  // namespace analysis
