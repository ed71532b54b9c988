#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

namespace files {

constexpr int kCardLength = 80;
constexpr int kBlockLength = 2880;          // one FITS block: the whole header
constexpr int kImageBytes = 384 * 576 * 2;  // 442,368: the camera's frame
constexpr int kReadBufferBytes = 446440;    // the bus read buffer, blank-filled
constexpr int kFillBytes = 1152;            // blanks after the image
constexpr int kFitsFileBytes = kBlockLength + kImageBytes + kFillBytes;  // 446,400

// What the value cards of the header are built from, as the program holds it at the save.
struct FitsHeaderValues {
    QString object;           // the ObjectName box, blanks kept
    QDate saveDate;           // DATE 'YYYY-MM-DD' and DATE-OBS 'DD/MM/YYYY'
    QTime exposureStart;      // UT and TIME-OBS 'HH:MM:SS'; empty quotes when null
    QString exposureText;     // the ComboExpTime box
    QString observatoryUrl;   // COMMENT
    QString chipTemperature;  // the raw reply; blanks are removed
    QString targetRa;
    QString targetDec;
};

// One card: `text` padded with blanks to 80 characters, or cut at the 80th.
QByteArray FitsCard(const QByteArray& text);

// A quoted string card: key part (e.g. "OBJECT  = '"), the value with every single quote
// doubled and every character outside printable ASCII written as "?", the closing quote. A value
// too long is cut, never inside a doubled quote, so the closing quote stays within the card.
QByteArray FitsStringCard(const QByteArray& keyPart, const QString& value);

// The EXPTIME/EXPOSURE value: the box text itself when it is a FITS number (surrounding blanks
// allowed), else the number the camera is given for it (the leading-number reading), written
// plainly ("0.2", "5", "0").
QByteArray FitsExposureValue(const QString& exposureText);

// The whole 2,880-byte header: 26 cards in the fixed order, END, nine blank cards.
QByteArray FitsHeader(const FitsHeaderValues& values);

}  // namespace files
