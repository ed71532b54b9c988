#pragma once

#include <cmath>
#include <cstdint>

namespace gpib {

// The simulator's random numbers: small, fast and the same on every platform and library
// (unlike std::normal_distribution), so a seed always gives the same frames and replies.
class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed) : m_state(seed) {}

    // splitmix64
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double Uniform() { return double(Next() >> 11) * 0x1.0p-53; }

    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }

    // Standard normal (Box-Muller; the second value of each pair is kept for the next call).
    double Gaussian() {
        if (m_haveSpare) {
            m_haveSpare = false;
            return m_spare;
        }
        const double u = 1.0 - Uniform();  // (0, 1]: the logarithm stays finite
        const double v = Uniform();
        const double radius = std::sqrt(-2.0 * std::log(u));
        constexpr double kTwoPi = 6.283185307179586;
        m_spare = radius * std::sin(kTwoPi * v);
        m_haveSpare = true;
        return radius * std::cos(kTwoPi * v);
    }

private:
    std::uint64_t m_state;
    double m_spare = 0;
    bool m_haveSpare = false;
};

}  // namespace gpib
