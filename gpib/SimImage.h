#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <vector>

#include "core/Chip.h"

namespace gpib {

// What the simulated camera last exposed: it decides what the image holds.
enum class FrameKind { Bias, Dark, Light };

// Makes the frames the simulated controller sends: 576 rows of 384 pixels, 16 bits each, every
// pixel low byte first (442,368 bytes). A bias is a bias level with gaussian read noise; a dark
// adds dark current that grows with the exposure time, with its own noise; a light frame adds a
// sky background growing with time and a fixed field of round (gaussian) stars of different
// brightness. Every value is clamped to 0..32,767, so the data read as signed 16-bit is never
// negative. Everything follows from the seed: the star field from the seed alone, the noise from
// the seed and the frame number, so the same call always gives the same bytes.
class SimImage {
public:
    static constexpr int kColumns = core::chip::kColumns;
    static constexpr int kRows = core::chip::kRows;
    static constexpr int kBytes = kColumns * kRows * 2;

    static constexpr double kBiasLevel = 400;    // ADU
    static constexpr double kReadNoise = 8;      // ADU
    static constexpr double kDarkPerSecond = 1;  // ADU per second
    static constexpr double kSkyPerSecond = 12;  // ADU per second

    struct Star {
        double x;              // column, 0 at the left of the row as sent
        double y;              // row, 0 for the first row sent
        double sigma;          // gaussian width in pixels
        double peakPerSecond;  // ADU per second at the centre
    };

    explicit SimImage(std::uint32_t seed = 1);

    // The frame of the given kind after `exposureSeconds` (ignored for a bias; negative counts as
    // 0). `frameNumber` varies the noise from one frame to the next.
    QByteArray Make(FrameKind kind, double exposureSeconds, std::uint32_t frameNumber = 0) const;

    // The star field every light frame of this seed shows.
    const QList<Star>& stars() const { return m_stars; }

    // The value of pixel (x, y) in an image made by Make.
    static int PixelAt(const QByteArray& image, int x, int y);

private:
    std::uint32_t m_seed;
    QList<Star> m_stars;
    std::vector<float> m_gaussians;  // standard normal draws, picked at random per pixel
};

}  // namespace gpib
