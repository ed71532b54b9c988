#pragma once

// Star fields of known truth for judging the star measures: stars of a Gaussian or Moffat
// profile sampled at the pixels' centres (as samples::starValues draws them), over a flat sky
// with Gaussian noise, in floating point or rounded to unsigned 16-bit counts. Not linked into
// the program itself.

#include <QString>
#include <vector>

namespace preview::samples {

enum class Profile { Gaussian, Moffat3 };  // Moffat with beta 3

struct FieldRecipe {
    Profile profile = Profile::Gaussian;
    double fwhm = 3;         // of the profile itself, pixels
    double lowestPeak = 25;  // peaks in noise sigmas, spread evenly in log between these
    double highestPeak = 300;
    double sky = 0;
    double noise = 1;
    bool wholeCounts = false;  // rounded and clipped to 0 .. 65535
    int stars = 40;
    int width = 384;
    int height = 576;
    unsigned seed = 1;
};

struct Field {
    std::vector<float> values;  // width x height, row 0 first
    std::vector<double> x;      // the stars' centres
    std::vector<double> y;
};

// The fields the star measures are judged on: Gaussian and Moffat stars, faint (peaks 8 to 12
// noise sigmas) and bright (25 to 300), over a sky near 0 in floating point and near 1,000 in
// whole unsigned counts, three seeds each with FWHM 2.5, 3.25 and 4 pixels.
struct NamedField {
    QString name;
    FieldRecipe recipe;
};
std::vector<NamedField> judgingFields();

// Stars at random places (fixed by the seed), at least 30 pixels apart and clear of the edges.
Field syntheticField(const FieldRecipe& recipe);

// The half-flux radius of the profile sampled on whole pixels: the radius holding half of its
// light once each pixel's value is spread over the pixel's square (the profile convolved with
// a square pixel), which is what a measure of the pixels can find.
double pixelHalfFluxRadius(Profile profile, double fwhm);

}  // namespace preview::samples
