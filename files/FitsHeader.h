#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

#include "core/Frame.h"

namespace files {

constexpr int kCardLength = 80;
constexpr int kBlockLength = 2880;                        // one FITS block: the whole header
constexpr int kImageBytes = core::kImageBytes;            // 442,368: the camera's frame
constexpr int kReadBufferBytes = core::kReadBufferBytes;  // the bus read buffer, blank-filled
constexpr int kFillBytes = 1152;                          // blanks after the image
constexpr int kFitsFileBytes = kBlockLength + kImageBytes + kFillBytes;  // 446,400

// What the value cards of the header are built from, as the program holds it at the save.
struct FitsHeaderValues {
    QString object;           // the ObjectName box, blanks kept
    QDate saveDate;           // DATE 'YYYY-MM-DD': when the file was written
    QDate exposureDate;       // DATE-OBS 'DD/MM/YYYY': the date the exposure started on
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

// The keywords of this program's header in their order (END last); the blank cards after END
// are not listed.
const QList<QByteArray>& FitsHeaderKeywords();

// True for the cards every header of this program holds whatever the frame (the fixed texts,
// the geometry, END).
bool IsFixedCard(QByteArrayView keyword);

// The card of `keyword` in `header` (80 bytes, a whole number of cards), found by its keyword
// wherever it stands; empty when absent. The first of two cards with one keyword counts.
QByteArray CardOf(QByteArrayView header, QByteArrayView keyword);

// True when `header` (one block) is laid out as this program writes it: every card's keyword in
// its place, the fixed cards exactly as written, blanks after END. The values may be anything.
bool HasOurLayout(QByteArrayView header);

// The value of the card of `keyword` as written: a quoted string without its quotes (doubled
// quotes made single, trailing blanks removed), else the text between "= " and any " /"
// comment, trimmed. Empty when the card is absent or holds no value.
std::optional<QString> CardValue(QByteArrayView header, QByteArrayView keyword);

}  // namespace files
