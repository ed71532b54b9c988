#pragma once

#include "analysis/Statistics.h"

namespace analysis {

enum class Curve { Linear, Asinh, Logarithmic };

// Maps a pixel value to a screen level between 0 (black) and 1 (white). Values at or below the
// black point give 0, at or above the white point 1; between them t = (v - black) /
// (white - black) goes through the curve:
//   Linear       t
//   Asinh        asinh(strength * t) / asinh(strength)
//   Logarithmic  log(1 + strength * t) / log(1 + strength)
// Strength bends the two non-linear curves: the larger, the more the faint end is lifted.
class Stretch {
public:
    Stretch() = default;
    Stretch(double black, double white, Curve curve, double strength);

    // The screen stretch of a fresh frame. The black point sits 2.8 robust sigmas
    // (1.4826 * MAD) below the median sky, so the noise floor is just above black. For Asinh and
    // Logarithmic the white point is the frame's maximum (no star core is burnt) and the
    // strength is chosen so the median sky lands at a fifth of full scale, which lifts stars a
    // few sigmas above the sky clearly off the background. For Linear, which cannot do both, the
    // white point is set so the sky lands at a fifth and bright stars clip.
    static Stretch automatic(const Statistics& stats, Curve curve = Curve::Asinh);

    double level(double value) const;

    double black() const { return m_black; }
    double white() const { return m_white; }
    Curve curve() const { return m_curve; }
    double strength() const { return m_strength; }

    // Moving one point past the other is allowed: the white point is then kept one unit above
    // the black point so the mapping stays defined.
    void setBlack(double black);
    void setWhite(double white);
    void setCurve(Curve curve) { m_curve = curve; }

private:
    double m_black = 0;
    double m_white = 1;
    Curve m_curve = Curve::Asinh;
    double m_strength = 10;
};

}  // namespace analysis
