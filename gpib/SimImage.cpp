#include "gpib/SimImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpib/SimRandom.h"

namespace gpib {

namespace {

constexpr int kStarCount = 8;

// Brightest and faintest star, ADU per second at the centre: the brightest saturates in about
// half a minute, the faintest barely shows above the sky in a long exposure.
constexpr double kBrightestPeak = 1500;
constexpr double kFaintestPeak = 4;

}  // namespace

SimImage::SimImage(std::uint32_t seed) : m_seed(seed) {
    SimRandom random(seed);
    for (int i = 0; i < kStarCount; ++i) {
        const double fraction = double(i) / (kStarCount - 1);
        Star star{};
        star.x = random.Uniform(24, kColumns - 24);
        star.y = random.Uniform(24, kRows - 24);
        star.sigma = random.Uniform(1.3, 2.4);
        star.peakPerSecond = kBrightestPeak * std::pow(kFaintestPeak / kBrightestPeak, fraction);
        m_stars.append(star);
    }
    m_gaussians.resize(1 << 16);
    for (float& value : m_gaussians) value = float(random.Gaussian());
}

QByteArray SimImage::Make(FrameKind kind, double exposureSeconds, std::uint32_t frameNumber) const {
    const double seconds = kind == FrameKind::Bias ? 0 : std::max(0.0, exposureSeconds);
    double background = kBiasLevel + kDarkPerSecond * seconds;
    if (kind == FrameKind::Light) background += kSkyPerSecond * seconds;

    // Expected value of every pixel, then photon and read noise on top.
    std::vector<float> model(std::size_t(kColumns) * kRows, float(background));
    if (kind == FrameKind::Light && seconds > 0) {
        for (const Star& star : m_stars) {
            const int reach = int(std::ceil(4 * star.sigma));
            const int x0 = std::max(0, int(star.x) - reach);
            const int x1 = std::min(kColumns - 1, int(star.x) + reach);
            const int y0 = std::max(0, int(star.y) - reach);
            const int y1 = std::min(kRows - 1, int(star.y) + reach);
            const double peak = star.peakPerSecond * seconds;
            const double scale = -0.5 / (star.sigma * star.sigma);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double dx = x - star.x;
                    const double dy = y - star.y;
                    model[std::size_t(y) * kColumns + x] +=
                        float(peak * std::exp(scale * (dx * dx + dy * dy)));
                }
            }
        }
    }

    SimRandom random((std::uint64_t(m_seed) << 32) ^ (std::uint64_t(frameNumber) << 2) ^
                     std::uint64_t(kind));
    QByteArray image(kBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(image.data());
    const double readVariance = kReadNoise * kReadNoise;
    const double backgroundSigma = std::sqrt(readVariance + (background - kBiasLevel));
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        // Four table draws per random number keep a frame within a few milliseconds.
        if (i % 4 == 0) bits = random.Next();
        const double gaussian = m_gaussians[bits & 0xFFFF];
        bits >>= 16;
        const double expected = model[i];
        const double sigma = expected == float(background)
                                 ? backgroundSigma
                                 : std::sqrt(readVariance + std::max(0.0, expected - kBiasLevel));
        const int pixel = std::clamp(int(std::lround(expected + sigma * gaussian)), 0, 32767);
        out[2 * i] = static_cast<unsigned char>(pixel & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(pixel >> 8);
    }
    return image;
}

int SimImage::PixelAt(const QByteArray& image, int x, int y) {
    const auto* in = reinterpret_cast<const unsigned char*>(image.constData());
    const std::size_t i = 2 * (std::size_t(y) * kColumns + x);
    return in[i] | (in[i + 1] << 8);
}

}  // namespace gpib
