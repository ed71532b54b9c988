#include "preview/samples/SyntheticField.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <random>

namespace preview::samples {

namespace {

constexpr double kMoffatBeta = 3;

// alpha of a Moffat profile of beta 3 for a given FWHM, sigma of a Gaussian.
double widthOf(Profile profile, double fwhm) {
    if (profile == Profile::Gaussian) return fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    return fwhm / (2 * std::sqrt(std::pow(2.0, 1 / kMoffatBeta) - 1));
}

// The profile at radius squared r2, 1 at the centre.
double shapeAt(Profile profile, double width, double r2) {
    if (profile == Profile::Gaussian) return std::exp(-r2 / (2 * width * width));
    // pow(t, -3) written out: it is called for every pixel near every star.
    static_assert(kMoffatBeta == 3);
    const double t = 1 + r2 / (width * width);
    return 1 / (t * t * t);
}

// Light within a unit peak: 2 pi sigma^2, or pi alpha^2 / (beta - 1).
double totalOf(Profile profile, double width) {
    if (profile == Profile::Gaussian) return 2 * M_PI * width * width;
    return M_PI * width * width / (kMoffatBeta - 1);
}

}  // namespace

std::vector<NamedField> judgingFields() {
    std::vector<NamedField> fields;
    const struct {
        const char* name;
        Profile profile;
    } profiles[] = {{"Gaussian", Profile::Gaussian}, {"Moffat 3", Profile::Moffat3}};
    const struct {
        const char* name;
        double lowest;
        double highest;
    } brightness[] = {{"faint", 8, 12}, {"bright", 25, 300}};
    for (const auto& p : profiles) {
        for (const auto& b : brightness) {
            for (bool whole : {false, true}) {
                for (unsigned seed = 1; seed <= 3; ++seed) {
                    FieldRecipe recipe;
                    recipe.profile = p.profile;
                    recipe.fwhm = 2.5 + 0.75 * (seed - 1);
                    recipe.lowestPeak = b.lowest;
                    recipe.highestPeak = b.highest;
                    recipe.sky = whole ? 1000 : 0.2;
                    recipe.noise = whole ? 12 : 1;
                    recipe.wholeCounts = whole;
                    recipe.seed = seed;
                    fields.push_back(
                        {QStringLiteral("%1, %2, %3, seed %4")
                             .arg(QLatin1String(p.name), QLatin1String(b.name),
                                  whole ? QStringLiteral("16-bit") : QStringLiteral("float"))
                             .arg(seed),
                         recipe});
                }
            }
        }
    }
    return fields;
}

Field syntheticField(const FieldRecipe& recipe) {
    Field field;
    std::mt19937 random(recipe.seed);
    std::normal_distribution<double> gauss(0.0, recipe.noise);
    std::vector<double> values(std::size_t(recipe.width) * std::size_t(recipe.height));
    for (double& v : values) v = recipe.sky + gauss(random);

    constexpr double kMargin = 24;
    constexpr double kApart = 30;
    std::uniform_real_distribution<double> across(kMargin, recipe.width - kMargin);
    std::uniform_real_distribution<double> down(kMargin, recipe.height - kMargin);
    std::uniform_real_distribution<double> unit(0, 1);
    const double width = widthOf(recipe.profile, recipe.fwhm);
    // Beyond this a star adds less than a ten-thousandth of its light.
    const int reach = int(std::ceil(recipe.profile == Profile::Gaussian ? 5 * width : 9 * width));
    for (int tries = 0; int(field.x.size()) < recipe.stars && tries < 100000; ++tries) {
        const double x = across(random);
        const double y = down(random);
        bool clear = true;
        for (std::size_t i = 0; i < field.x.size(); ++i) {
            clear = clear && std::hypot(x - field.x[i], y - field.y[i]) >= kApart;
        }
        const double peak = recipe.noise * recipe.lowestPeak *
                            std::pow(recipe.highestPeak / recipe.lowestPeak, unit(random));
        if (!clear) continue;
        field.x.push_back(x);
        field.y.push_back(y);
        for (int py = std::max(0, int(y) - reach);
             py <= std::min(recipe.height - 1, int(y) + reach); ++py) {
            for (int px = std::max(0, int(x) - reach);
                 px <= std::min(recipe.width - 1, int(x) + reach); ++px) {
                const double r2 = (px - x) * (px - x) + (py - y) * (py - y);
                const double shape = shapeAt(recipe.profile, width, r2);
                values[std::size_t(py) * std::size_t(recipe.width) + std::size_t(px)] +=
                    peak * shape;
            }
        }
    }
    field.values.resize(values.size());
    std::transform(values.begin(), values.end(), field.values.begin(), [&](double v) {
        return recipe.wholeCounts ? float(std::clamp(std::round(v), 0.0, 65535.0)) : float(v);
    });
    return field;
}

namespace {

double workOutPixelHalfFluxRadius(Profile profile, double fwhm) {
    const double width = widthOf(profile, fwhm);
    const double outer = profile == Profile::Gaussian ? 8 * width : 14 * width;
    constexpr int kRings = 3000;
    constexpr int kAngles = 16;
    constexpr int kBox = 10;
    constexpr double kBin = 0.0005;
    std::vector<double> light(std::size_t((outer + 1) / kBin) + 1, 0.0);
    const double dr = outer / kRings;
    // The light of each thin ring of the profile, moved by every offset within a pixel.
    for (int k = 0; k < kRings; ++k) {
        const double r = (k + 0.5) * dr;
        const double ring = 2 * M_PI * r * dr * shapeAt(profile, width, r * r);
        const double share = ring / (kAngles * kBox * kBox);
        for (int a = 0; a < kAngles; ++a) {
            const double angle = (a + 0.5) * (M_PI / 2) / kAngles;
            const double qx = r * std::cos(angle);
            const double qy = r * std::sin(angle);
            for (int i = 0; i < kBox; ++i) {
                for (int j = 0; j < kBox; ++j) {
                    const double bx = qx + (i + 0.5) / kBox - 0.5;
                    const double by = qy + (j + 0.5) / kBox - 0.5;
                    // Far from overflow here: the plain root is several times quicker than hypot.
                    light[std::size_t(std::sqrt(bx * bx + by * by) / kBin)] += share;
                }
            }
        }
    }
    const double half = totalOf(profile, width) / 2;
    double gathered = 0;
    for (std::size_t b = 0; b < light.size(); ++b) {
        if (gathered + light[b] >= half) return kBin * (double(b) + (half - gathered) / light[b]);
        gathered += light[b];
    }
    return 0;
}

}  // namespace

double pixelHalfFluxRadius(Profile profile, double fwhm) {
    // The judging fields share a few profiles, and working one out takes millions of steps.
    static std::mutex mutex;
    static std::map<std::pair<Profile, double>, double> known;
    const std::lock_guard lock(mutex);
    const auto [at, added] = known.try_emplace({profile, fwhm}, 0.0);
    if (added) at->second = workOutPixelHalfFluxRadius(profile, fwhm);
    return at->second;
}

}  // namespace preview::samples
