/*
 * Checks StarMeasures::of on generated fields whose stars are known. It takes float pixel values,
 * width, height, a saturation limit and optional Options, and returns sky, noise, peak, a list of
 * stars with positions, flux and edge flags, overall HFR and FWHM, and a saturation verdict. The
 * fields are a jittered grid of stars, the sample library's synthetic recipes, or noise alone.
 * Results are held to the truth: sky within a fifth of the noise, noise within 10 %, every star
 * within half a pixel, widths within 10 %, 5 % or 3 %. Further cases cover whole counts with under
 * one count of noise, hot pixels, flat and non-finite data, edge stars and saturation.
 */
#include <QTest>
#include <algorithm>
#include <cmath>
#include <random>

#include "analysis/StarMeasures.h"
#include "preview/samples/SampleFits.h"
#include "preview/samples/SyntheticField.h"

using namespace analysis;
// Lets the saturation verdict and the field recipe be QTest data columns.
Q_DECLARE_METATYPE(analysis::StarMeasures::Saturation)
Q_DECLARE_METATYPE(preview::samples::FieldRecipe)
namespace samples = preview::samples;

namespace {

// A circular Gaussian holds half its flux within this many sigmas of its centre.
constexpr double kHalfFluxPerSigma = 1.1774100225154747;  // sqrt(2 ln 2)
// Full width at half maximum per sigma, twice the constant above.
constexpr double kFwhmPerSigma = 2.3548200450309493;

// A grid of stars well apart, at fractional positions, with peaks from `lowest` noise sigmas
// up to a hundred times that.
std::vector<samples::Star> grid(double sigma, double noise, double lowest, int columns, int rows,
                                int width, int height) {
    // A fixed seed gives the same jitter and positions on every run.
    std::vector<samples::Star> stars;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Each star sits at its cell's centre, moved by up to half a pixel each way.
            const double x = (c + 0.5) * width / columns + jitter(random);
            const double y = (r + 0.5) * height / rows + jitter(random);
            // Star i of N gets lowest times noise times 100 to the power i / (N - 1). With 54
            // stars, lowest 10 and noise 10, peaks run from 100 up to 10000.
            const double peak =
                lowest * noise * std::pow(100.0, double(r * columns + c) / (rows * columns - 1));
            stars.push_back({x, y, peak, sigma});
        }
    }
    return stars;
}

// StarMeasures::of takes floats, while the generators give doubles.
std::vector<float> asFloat(const std::vector<double>& v) {
    return std::vector<float>(v.begin(), v.end());
}

}  // namespace

class TestStarMeasures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findsAndMeasuresKnownStars_data() {
        QTest::addColumn<double>("sigma");
        QTest::addColumn<double>("sky");
        QTest::addColumn<double>("noise");
        QTest::newRow("sharp, 1.2 px") << 1.2 << 1000.0 << 10.0;
        QTest::newRow("good, 1.8 px") << 1.8 << 1000.0 << 10.0;
        QTest::newRow("soft, 3 px") << 3.0 << 2500.0 << 25.0;
        QTest::newRow("out of focus, 4.5 px") << 4.5 << 400.0 << 6.0;
        QTest::newRow("low noise, 1.5 px") << 1.5 << 200.0 << 2.0;
    }
    void findsAndMeasuresKnownStars() {
        QFETCH(double, sigma);
        QFETCH(double, sky);
        QFETCH(double, noise);
        const int w = samples::kWidth;
        const int h = samples::kHeight;
        // Six columns and nine rows, 54 stars; the faintest is 10 noise sigmas.
        const auto stars = grid(sigma, noise, 10, 6, 9, w, h);
        const auto values = asFloat(samples::starValues(w, h, sky, noise, stars, 5));
        const StarMeasures m = StarMeasures::of(values, w, h, 65535);

        QVERIFY2(std::fabs(m.sky - sky) < noise / 5, qPrintable(QString::number(m.sky)));
        QVERIFY2(std::fabs(m.noise / noise - 1) < 0.1, qPrintable(QString::number(m.noise)));
        // Every star (the faintest ten noise sigmas at its peak) is found where it is, and
        // nothing else.
        QCOMPARE(m.stars.size(), stars.size());
        for (const samples::Star& truth : stars) {
            const auto found = std::find_if(m.stars.begin(), m.stars.end(), [&](const Star& s) {
                return std::hypot(s.x - truth.x, s.y - truth.y) < 0.5;
            });
            QVERIFY2(found != m.stars.end(),
                     qPrintable(QStringLiteral("star at %1, %2").arg(truth.x).arg(truth.y)));
            // Only stars of at least 50 noise sigmas have their own HFR checked; the fainter ones
            // are found but not measured that closely.
            if (truth.peak >= 50 * noise) {
                QVERIFY2(std::fabs(found->hfr / (kHalfFluxPerSigma * sigma) - 1) < 0.1,
                         qPrintable(QStringLiteral("hfr %1").arg(found->hfr)));
            }
        }
        const double hfr = kHalfFluxPerSigma * sigma;
        const double fwhm = kFwhmPerSigma * sigma;
        qInfo("hfr %.3f (truth %.3f)  fwhm %.3f (truth %.3f)", m.hfr, hfr, m.fwhm, fwhm);
        QVERIFY2(std::fabs(m.hfr / hfr - 1) < 0.1, qPrintable(QString::number(m.hfr)));
        QVERIFY2(std::fabs(m.fwhm / fwhm - 1) < 0.1, qPrintable(QString::number(m.fwhm)));
        // The brightest star stays far below the 65535 limit in every row.
        QCOMPARE(m.saturation(), StarMeasures::Saturation::None);
    }

    // Fields of 40 stars of known width, in the shapes real optics give (a Gaussian core, a
    // Moffat profile's wide wings), faint and bright, in floating point near zero and in whole
    // unsigned counts near 1,000. The median star's FWHM is within 5 % of the profile's, its
    // half-flux radius within 3 % of what whole pixels can show.
    void matchesTheTruthOnSyntheticFields_data() {
        QTest::addColumn<samples::FieldRecipe>("recipe");
        for (const samples::NamedField& field : samples::judgingFields()) {
            QTest::newRow(qPrintable(field.name)) << field.recipe;
        }
    }
    void matchesTheTruthOnSyntheticFields() {
        QFETCH(samples::FieldRecipe, recipe);
        const samples::Field field = samples::syntheticField(recipe);
        StarMeasures::Options options;
        // A quantum of 1 marks whole-count data; 0 marks floating-point data.
        options.quantum = recipe.wholeCounts ? 1 : 0;
        const StarMeasures m =
            StarMeasures::of(field.values, recipe.width, recipe.height, 65535, options);
        // The truth for HFR is what the profile gives when sampled in whole pixels, not the
        // continuous profile's radius.
        const double hfr = samples::pixelHalfFluxRadius(recipe.profile, recipe.fwhm);
        const double fwhmError = m.fwhm / recipe.fwhm - 1;
        const double hfrError = m.hfr / hfr - 1;
        qInfo("%zu stars; fwhm %.3f (truth %.3f, %+.1f %%), hfr %.3f (truth %.3f, %+.1f %%)",
              m.stars.size(), m.fwhm, recipe.fwhm, 100 * fwhmError, m.hfr, hfr, 100 * hfrError);
        QCOMPARE(m.stars.size(), field.x.size());
        QVERIFY2(std::fabs(fwhmError) < 0.05, qPrintable(QString::number(m.fwhm)));
        QVERIFY2(std::fabs(hfrError) < 0.03, qPrintable(QString::number(m.hfr)));
    }

    void inventsNoStarsInNoise_data() {
        QTest::addColumn<double>("noise");
        QTest::addColumn<unsigned>("seed");
        // Six seeds, with noise 10 for odd seeds and 1.5 for even ones.
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const double noise = seed % 2 ? 10.0 : 1.5;
            QTest::addRow("noise %g, seed %u", noise, seed) << noise << seed;
        }
    }
    void inventsNoStarsInNoise() {
        QFETCH(double, noise);
        QFETCH(unsigned, seed);
        const auto values =
            asFloat(samples::starValues(samples::kWidth, samples::kHeight, 1000, noise, {}, seed));
        const StarMeasures m = StarMeasures::of(values, samples::kWidth, samples::kHeight, 65535);
        QCOMPARE(m.stars.size(), std::size_t(0));
        // With no stars found, both widths come out as 0.
        QCOMPARE(m.hfr, 0.0);
        QCOMPARE(m.fwhm, 0.0);
        QCOMPARE(m.saturation(), StarMeasures::Saturation::None);
    }

    // Whole counts with less noise than one count (an 8-bit camera, a bias-like frame): the
    // median deviation is zero, yet stars are found and none invented.
    void wholeCountsWithLittleNoise() {
        const int w = 300;
        const int h = 200;
        StarMeasures::Options options;
        options.quantum = 1;
        for (bool withStars : {true, false}) {
            std::vector<samples::Star> stars;
            if (withStars) stars = {{60, 50, 12, 1.8}, {150, 120, 60, 2.0}, {240, 160, 8, 1.6}};
            // Noise of 0.3 rounds most pixels to the sky value of 20, so the median deviation is
            // zero.
            auto values = samples::starValues(w, h, 20, 0.3, stars, 8);
            for (double& v : values) v = std::round(v);
            const StarMeasures m = StarMeasures::of(asFloat(values), w, h, 255, options);
            QCOMPARE(m.stars.size(), stars.size());
            // The reported noise is 0.5 in both runs, half of the one-count quantum, since the
            // measured deviation is zero.
            QCOMPARE(m.noise, 0.5);
        }
    }

    // Single hot pixels and a flat frame are not stars; a star across the edge is counted but
    // kept out of the medians.
    void whatIsNotMeasured() {
        const int w = 200;
        const int h = 150;
        auto values = asFloat(
            samples::starValues(w, h, 1000, 10, {{100, 75, 800, 2.0}, {1.5, 70, 800, 4.0}}, 3));
        // Twenty single pixels at 30000, spread through the frame by stepping 1337 modulo 30000.
        for (int i = 0; i < 20; ++i) values[std::size_t(i * 1337 % (w * h))] = 30000;
        const StarMeasures m = StarMeasures::of(values, w, h, 65535);
        QCOMPARE(m.stars.size(), std::size_t(2));
        const auto edge =
            std::find_if(m.stars.begin(), m.stars.end(), [](const Star& s) { return s.edge; });
        QVERIFY(edge != m.stars.end() && edge->x < 5);
        // The overall HFR matches the sigma 2 star alone, so the wider edge star has been left
        // out.
        QVERIFY(std::fabs(m.hfr / (2.0 * kHalfFluxPerSigma) - 1) < 0.1);

        const StarMeasures flat =
            StarMeasures::of(std::vector<float>(std::size_t(w * h), 500.0f), w, h, 65535);
        QCOMPARE(flat.stars.size(), std::size_t(0));
        QCOMPARE(flat.sky, 500.0);
    }

    // Values that are no numbers (a foreign file's blanks, an infinity) take no part: the
    // stars around them are measured as without them, nothing else is found.
    void nonFiniteValuesTakeNoPart() {
        const int w = 200;
        const int h = 150;
        const std::vector<samples::Star> stars = {{60, 50, 800, 1.5}, {140, 100, 800, 1.5}};
        auto values = asFloat(samples::starValues(w, h, 1000, 10, stars, 3));
        const StarMeasures clean = StarMeasures::of(values, w, h, 65535);
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Thirty pixels, spread by stepping 991, alternate between infinity and NaN.
        for (int i = 0; i < 30; ++i) values[std::size_t(i * 991 % (w * h))] = i % 2 ? inf : nan;
        // Row 50, column 63: three pixels right of the star at (60, 50).
        values[std::size_t(50 * w + 63)] = inf;     // beside the first star
        // Row 100, column 140: the centre of the star at (140, 100).
        values[std::size_t(100 * w + 140)] = -inf;  // in the second star's core
        const StarMeasures m = StarMeasures::of(values, w, h, 65535);
        QCOMPARE(m.stars.size(), std::size_t(2));
        QVERIFY(std::isfinite(m.sky) && std::isfinite(m.noise) && std::isfinite(m.peak));
        for (const Star& s : m.stars) {
            QVERIFY(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.flux));
        }
        // With the bad values present, HFR and FWHM stay within 5 % of the run without them.
        QVERIFY(std::fabs(m.hfr / clean.hfr - 1) < 0.05);
        QVERIFY(std::fabs(m.fwhm / clean.fwhm - 1) < 0.05);
    }

    void saturationAgainstTheLimit_data() {
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("limit");
        QTest::addColumn<StarMeasures::Saturation>("expected");
        QTest::newRow("well below") << 20000.0 << 32767.0 << StarMeasures::Saturation::None;
        QTest::newRow("near the signed limit")
            << 30500.0 << 32767.0 << StarMeasures::Saturation::Near;
        QTest::newRow("clipped at the signed limit")
            << 60000.0 << 32767.0 << StarMeasures::Saturation::Saturated;
        QTest::newRow("unsigned frame, same star")
            << 30500.0 << 65535.0 << StarMeasures::Saturation::None;
    }
    // Values are clipped at the limit as a sensor clips them. A 30500 peak is Near against 32767
    // but None against 65535, so the verdict depends on the limit given.
    void saturationAgainstTheLimit() {
        QFETCH(double, peak);
        QFETCH(double, limit);
        QFETCH(StarMeasures::Saturation, expected);
        auto values = samples::starValues(120, 100, 1000, 10, {{60, 50, peak, 2.0}}, 4);
        for (double& v : values) v = std::min(v, limit);
        const StarMeasures m = StarMeasures::of(asFloat(values), 120, 100, limit);
        QCOMPARE(m.stars.size(), std::size_t(1));
        QCOMPARE(m.saturation(), expected);
        QVERIFY(m.peak <= limit);
    }
};

// Runs without a GUI application; no widgets are created.
QTEST_GUILESS_MAIN(TestStarMeasures)
#include "test_star_measures.moc"
