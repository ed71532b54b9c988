/*
 * Reads a FITS file back through CFITSIO into a plain struct: the primary image as 16-bit values
 * when it has two axes, each header card's value by keyword with string quotes removed, and
 * HISTORY text gathered in card order. A single CFITSIO status is passed to every call, so the
 * first failure makes the later calls do nothing, and the loop over cards stops. A nonzero status
 * on return means the pixels were dropped.
 */
#pragma once
// A FITS file read back through CFITSIO, as reduction programs read it: the primary image's
// values and every card's value by keyword (HISTORY cards joined).

#include <fitsio.h>

#include <QFile>
#include <QMap>
#include <QString>
#include <vector>

struct ReadBack {
    std::vector<short> pixels;
    QMap<QString, QString> keys;  // string values without their quotes
    QString history;
    int status = 0;
};

inline ReadBack ReadFits(const QString& path) {
    ReadBack image;
    fitsfile* file = nullptr;
    int& status = image.status;
    const QByteArray name = QFile::encodeName(path);
    if (fits_open_file(&file, name.constData(), READONLY, &status)) return image;
    int bitpix = 0, naxis = 0;
    long axes[2] = {0, 0};
    fits_get_img_param(file, 2, &bitpix, &naxis, axes, &status);
    if (status == 0 && naxis == 2) {
        image.pixels.resize(size_t(axes[0] * axes[1]));
        int anyNull = 0;
        fits_read_img(file, TSHORT, 1, long(image.pixels.size()), nullptr, image.pixels.data(),
                      &anyNull, &status);
    }
    int cards = 0;
    fits_get_hdrspace(file, &cards, nullptr, &status);
    for (int i = 1; i <= cards && status == 0; ++i) {
        char card[FLEN_CARD] = {}, key[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {};
        int length = 0;
        fits_read_record(file, i, card, &status);
        fits_get_keyname(card, key, &length, &status);
        if (QByteArrayView(key) == "HISTORY") {
            // card + 8 skips the eight-character keyword field and leaves only the history text.
            image.history += QString::fromLatin1(card + 8).trimmed() + u'\n';
            continue;
        }
        fits_parse_value(card, value, nullptr, &status);
        QString text = QString::fromLatin1(value).trimmed();
        // A quoted FITS string loses its outer quotes, has each doubled quote turned into one, and
        // drops its trailing padding.
        if (text.startsWith(u'\'')) text = text.mid(1).chopped(1).replace("''", "'").trimmed();
        image.keys.insert(QString::fromLatin1(key), text);
    }
    int ignored = 0;
    fits_close_file(file, &ignored);
    if (status != 0) image.pixels.clear();
    return image;
}
