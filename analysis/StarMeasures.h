#pragma once

#include <vector>

namespace fitsread {
class FitsImage;
}

namespace analysis {

// One star found on a frame. Positions are in FITS terms from 0 (column, file row), radii in
// pixels.
struct Star {
    double x = 0;
    double y = 0;
    double flux = 0;  // light above the sky: gathered near the star, plus the fitted wings
    double peak = 0;  // highest pixel value, sky included
    double hfr = 0;   // radius of the circle holding half the flux
    // Full width at half maximum of a circular profile fitted to the star's core: a Moffat
    // profile whose beta is fitted too, a Gaussian at its limit. 0 when the fit fails.
    double fwhm = 0;
    bool edge = false;  // the measuring circle leaves the frame: counted, not measured
};

// What a frame tells about focus and sky. Stars are groups of at least `minPixels` touching
// pixels (diagonals included) above sky + `threshold` x noise. The 40 brightest clear of the
// edge are measured: a profile fitted to the core gives the FWHM, and the light gathered out to
// one and a half FWHM, plus the fitted profile's light beyond, the half-flux radius. The sky is
// the median of the frame (of whole counts, placed within its count), its noise 1.4826 x the
// median absolute deviation (both robust against the stars). hfr and fwhm are the medians over
// the measured stars, 0 when there is none; peak is the highest star pixel. A frame of no stars
// gives an empty list and zeros.
struct StarMeasures {
    struct Options {
        double threshold = 5;
        int minPixels = 3;
        // The step between the values the file can hold (BSCALE for integer types, 0 for
        // floating point). The noise is taken as at least half a step: in a frame of whole
        // counts with less noise than that, the spread cannot be measured, and the threshold
        // must stay clear of the neighbouring count.
        double quantum = 0;
    };

    enum class Saturation { None, Near, Saturated };

    std::vector<Star> stars;  // brightest (most flux) first
    double sky = 0;
    double noise = 0;
    double hfr = 0;
    double fwhm = 0;
    double peak = 0;
    double limit = 65535;  // the highest value a pixel can hold

    // Saturated at or above the limit, Near from 90 % of the way from the sky to the limit.
    Saturation saturation() const;

    // `values` holds width x height pixels, row by row. Values that are not finite take no part:
    // they are neither sky samples nor star pixels.
    static StarMeasures of(const std::vector<float>& values, int width, int height, double limit,
                           const Options& options);
    static StarMeasures of(const std::vector<float>& values, int width, int height, double limit) {
        return of(values, width, height, limit, Options{});
    }

    // A frame as read: its values, its limit, and a step of BSCALE for integer types.
    static StarMeasures of(const fitsread::FitsImage& image);
};

}  // namespace analysis
