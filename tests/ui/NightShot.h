#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

// What a screenshot holds for an observer in the dark.
struct NightShot {
    int brightNonRed = 0;  // pixels with much green or blue: white, grey, blue, yellow...
    int red = 0;           // clearly red pixels: text, bar, icon
    QPoint firstBright{-1, -1};
};

// Green and blue are what dark adaptation cannot stand; red of any brightness is allowed.
// Pixels inside `exempt` (the grey boxes the operator types into) are not looked at.
inline NightShot Look(const QImage& picture, const QList<QRect>& exempt = {}) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const qreal ratio = picture.devicePixelRatio();
    NightShot shot;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QPoint at(qRound(x / ratio), qRound(y / ratio));
            bool skipped = false;
            for (const QRect& r : exempt) skipped = skipped || r.contains(at);
            if (skipped) continue;
            const QRgb p = image.pixel(x, y);
            if (qMax(qGreen(p), qBlue(p)) > 64) {
                if (shot.brightNonRed++ == 0) shot.firstBright = at;
            } else if (qRed(p) >= 128)
                ++shot.red;
        }
    return shot;
}
