#include "preview/samples/SampleFits.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <random>

namespace preview::samples {

namespace {

QByteArray padded(QByteArray text) {
    return text.leftJustified(80, ' ', true);
}

QByteArray quoted(const char* keyword, const QByteArray& text) {
    return padded(QByteArray(keyword).leftJustified(8, ' ') + "= '" + text + "'");
}

}  // namespace

std::vector<std::int16_t> starField(int width, int height, double sky, double noise,
                                    const std::vector<Star>& stars, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::vector<std::int16_t> out(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = sky + gauss(random);
            for (const Star& s : stars) {
                const double r2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                v += s.peak * std::exp(-r2 / (2 * s.sigma * s.sigma));
            }
            out[std::size_t(y) * width + x] =
                std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
        }
    }
    return out;
}

QByteArray card(const char* keyword, const QByteArray& value) {
    return padded(QByteArray(keyword).leftJustified(8, ' ') + "= " + value.rightJustified(20, ' '));
}

QList<QByteArray> savedHeaderCards(int width, int height) {
    QList<QByteArray> cards = {
        padded("SIMPLE  =                    T / CONFORMS TO FITS"),
        padded("BITPIX  =                   16 / 16-BIT TWOS COMP INTEGER"),
        padded("NAXIS   =                    2 / CONFORMS TO FITS"),
        card("NAXIS1", QByteArray::number(width) + " / NUMBER OF PIXELS PER ROW"),
        card("NAXIS2", QByteArray::number(height) + " / NUMBER OF ROWS"),
        padded("BSCALE  =                  1.0 / UNIT SCALE"),
        padded("BZERO   =                  0.0 / ZERO ORIGIN"),
        padded("GAIN    =                40.74 / Electrons per adu"),
        quoted("OBJECT", "M 42 Orion          "),
        quoted("DATE-OBS", "12/12/2026"),
        quoted("TIME-OBS", "21:30:05"),
        padded("EXPTIME = 0.2"),
        quoted("TEMPERAT", "-45.3"),
        padded("END"),
    };
    while (cards.size() < 36) cards.append(QByteArray(80, ' '));
    return cards;
}

QByteArray fitsBytes(const QList<QByteArray>& cards, const std::vector<std::int16_t>& pixels) {
    QByteArray out;
    for (const QByteArray& c : cards) out += c;
    out.append((2880 - out.size() % 2880) % 2880, ' ');
    for (std::int16_t p : pixels) {
        const auto u = std::uint16_t(p);
        out.append(char(u >> 8));
        out.append(char(u & 0xff));
    }
    out.append((2880 - out.size() % 2880) % 2880, ' ');
    return out;
}

core::Outcome writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        return core::Error{QStringLiteral("Cannot write %1: %2").arg(path, f.errorString())};
    }
    return std::nullopt;
}

}  // namespace preview::samples
