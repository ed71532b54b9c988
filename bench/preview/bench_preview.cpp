// Times what the preview does for each saved frame: read the file back through CFITSIO, find
// and measure the stars, compute statistics and histogram, choose the automatic stretch and
// render the 8-bit picture. Prints the median and the slowest of many rounds per step, and the
// star measures and the whole against the 20 ms goal. Then measures the stars of the synthetic
// fields of known truth (40 stars, Gaussian and Moffat, faint and bright, float and 16-bit):
// the median time per field against the 2 ms goal (processor time of the measuring thread, so
// that other work on a shared machine does not count), and the errors of the median FWHM and
// half-flux radius.

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <variant>

#include "analysis/Histogram.h"
#include "analysis/ImageRead.h"
#include "analysis/Render.h"
#include "analysis/StarMeasures.h"
#include "analysis/Statistics.h"
#include "analysis/Stretch.h"
#include "fitsread/FitsImage.h"
#include "preview/samples/SampleFits.h"
#include "preview/samples/SyntheticField.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Series {
    const char* name;
    std::vector<double> times;
    double median() {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
    void print() {
        const double middle = median();
        std::printf("%-10s median %7.3f ms   slowest %7.3f ms\n", name, middle, times.back());
    }
};

}  // namespace

int main() {
    namespace samples = preview::samples;
    QTemporaryDir dir;
    std::vector<samples::Star> stars;
    for (int i = 0; i < 60; ++i) {
        stars.push_back({double((i * 97) % 384), double((i * 223) % 576), 50.0 + 500.0 * (i % 7),
                         1.2 + 0.2 * (i % 5)});
    }
    const auto pixels = samples::starField(samples::kWidth, samples::kHeight, 1000, 10, stars);
    if (auto e = samples::saveFrame(dir.path(), "Bench_1.fit", pixels)) {
        std::fprintf(stderr, "%s\n", qPrintable(e->message));
        return 1;
    }
    const QString path = dir.filePath("Bench_1.fit");

    constexpr int kRounds = 200;
    Series read{"read", {}}, measure{"stars", {}}, stats{"stats", {}}, histogram{"histogram", {}},
        stretch{"stretch", {}}, draw{"render", {}}, total{"total", {}};
    long long checksum = 0;
    std::size_t found = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        auto result = analysis::readImage(path);
        const auto t1 = Clock::now();
        if (!std::holds_alternative<fitsread::FitsImage>(result)) return 1;
        const auto& image = std::get<fitsread::FitsImage>(result);
        const auto m = analysis::StarMeasures::of(image);
        const auto t2 = Clock::now();
        const auto s = analysis::Statistics::of(image);
        const auto t3 = Clock::now();
        const auto h = analysis::Histogram::of(image.values(), s.min, s.max, 256);
        const auto t4 = Clock::now();
        const auto st = analysis::Stretch::automatic(s);
        const auto t5 = Clock::now();
        const QImage img = analysis::render(image, st, analysis::Ramp::Grey);
        const auto t6 = Clock::now();
        checksum += img.pixelIndex(0, 0) + h.counts()[0];
        found = m.stars.size();
        read.times.push_back(ms(t1 - t0));
        measure.times.push_back(ms(t2 - t1));
        stats.times.push_back(ms(t3 - t2));
        histogram.times.push_back(ms(t4 - t3));
        stretch.times.push_back(ms(t5 - t4));
        draw.times.push_back(ms(t6 - t5));
        total.times.push_back(ms(t6 - t0));
    }
    std::printf("384 x 576 saved frame with 60 stars (%zu found), %d rounds (checksum %lld)\n",
                found, kRounds, checksum);
    for (Series* s : {&read, &measure, &stats, &histogram, &stretch, &draw, &total}) s->print();
    std::printf("goal 20 ms for the star measures: %s\n",
                measure.median() < 20 ? "met" : "NOT met");
    std::printf("goal 20 ms for the whole frame: %s\n", total.median() < 20 ? "met" : "NOT met");

    std::printf("\nsynthetic fields of 40 stars          time (median)  FWHM error   HFR error\n");
    double slowest = 0;
    for (const samples::NamedField& named : samples::judgingFields()) {
        const samples::FieldRecipe& recipe = named.recipe;
        const samples::Field field = samples::syntheticField(recipe);
        analysis::StarMeasures::Options options;
        options.quantum = recipe.wholeCounts ? 1 : 0;
        Series time{"", {}};
        analysis::StarMeasures m;
        for (int i = 0; i < 50; ++i) {
            const double t0 = threadMs();
            m = analysis::StarMeasures::of(field.values, recipe.width, recipe.height, 65535,
                                           options);
            time.times.push_back(threadMs() - t0);
        }
        const double hfr = samples::pixelHalfFluxRadius(recipe.profile, recipe.fwhm);
        slowest = std::max(slowest, time.median());
        std::printf("%-36s %7.3f ms    %+6.1f %%    %+6.1f %%\n", qPrintable(named.name),
                    time.median(), 100 * (m.fwhm / recipe.fwhm - 1), 100 * (m.hfr / hfr - 1));
    }
    std::printf("goal 2 ms a field for the star measures: %s (slowest median %.3f ms)\n",
                slowest < 2 ? "met" : "NOT met", slowest);
    return 0;
}
