#pragma once

#include <QImage>

// What a screenshot holds for an observer in the dark.
struct NightShot {
    int brightNonRed = 0;  // pixels with much green or blue: white, grey, blue, yellow...
    int red = 0;           // clearly red pixels: text, bar, icon
};

// Green and blue are what dark adaptation cannot stand; red of any brightness is allowed.
inline NightShot Look(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    NightShot shot;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qMax(qGreen(p), qBlue(p)) > 64)
                ++shot.brightNonRed;
            else if (qRed(p) >= 128)
                ++shot.red;
        }
    return shot;
}
