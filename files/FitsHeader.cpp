/*
 * Builds the fixed 2,880-byte FITS header this program writes, and reads such headers back.
 * FitsHeader lays out the cards through FitsCard and FitsStringCard. FitsHeaderKeywords,
 * IsFixedCard and HasOurLayout each take a header built from default values as their template of
 * keyword order and fixed text, so FitsHeader alone defines the layout. CardOf finds a card by its
 * keyword in any buffer of whole cards, and CardValue parses that card's value.
 */
#include "files/FitsHeader.h"

#include <QRegularExpression>

#include "core/Chip.h"
#include "core/Text.h"

namespace files {

namespace {
// Numbers as fixed-format values, right-aligned to the 30th column.
QByteArray FixedValue(double value) {
    // Twenty places after a 10-byte key part such as "RNOISE  = " put the last digit in column 30.
    // There are always two decimals, so a value of 3 reads "3.00".
    return QByteArray::number(value, 'f', 2).rightJustified(20, ' ');
}
QByteArray IntegerValue(int value) {
    return QByteArray::number(value).rightJustified(20, ' ');
}
}  // namespace

// Longer texts are cut at 80 bytes and shorter ones padded. A text of exactly 80 bytes gets a
// zero-count append and stays unchanged.
QByteArray FitsCard(const QByteArray& text) {
    QByteArray card = text.left(kCardLength);
    card.append(kCardLength - card.size(), ' ');
    return card;
}

QByteArray FitsStringCard(const QByteArray& keyPart, const QString& value) {
    // With an 11-byte key part such as "OBJECT  = '", room is 68 bytes of value, so the closing
    // quote lands on byte 80.
    const qsizetype room = kCardLength - keyPart.size() - 1;  // one place for the closing quote
    QByteArray card = keyPart;
    for (QChar c : value) {
        QByteArray piece;
        if (c == u'\'')
            piece = "''";
        else if (c.unicode() >= 0x20 && c.unicode() <= 0x7E)
            piece = QByteArray(1, char(c.unicode()));
        else
            piece = "?";
        // The whole piece is checked before it is appended, so a doubled quote that would overflow
        // is dropped entirely rather than split. The loop stops there even when later single
        // characters would still fit.
        if (card.size() - keyPart.size() + piece.size() > room) break;
        card += piece;
    }
    card += '\'';
    return FitsCard(card);
}

QByteArray FitsExposureValue(const QString& exposureText) {
    static const QRegularExpression fitsNumber(
        QStringLiteral("^ *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([ED][+-]?[0-9]+)? *$"));
    // A box text already in FITS number form, such as " 0.5" or "1E3", is kept byte for byte.
    if (fitsNumber.match(exposureText).hasMatch()) return exposureText.toLatin1();
    // Six decimals, then trimming: 5 gives "5.000000", then "5.", then "5", while 0.25 gives
    // "0.25".
    QString plain = QString::number(core::LeadingNumber(exposureText), 'f', 6);
    while (plain.endsWith(u'0')) plain.chop(1);
    if (plain.endsWith(u'.')) plain.chop(1);
    // A tiny negative reading formats as "-0.000000" and trims to "-0", which is written as "0".
    if (plain == QStringLiteral("-0")) plain = QStringLiteral("0");
    return plain.toLatin1();
}

QByteArray FitsHeader(const FitsHeaderValues& v) {
    // Computed once, so UT and TIME-OBS always carry the same text.
    const QString time = core::TimeHms(v.exposureStart);
    QByteArray header;
    header.reserve(kBlockLength);
    header += FitsCard("SIMPLE  =                    T / CONFORMS TO FITS");
    header += FitsCard("BITPIX  =                   16 / 16-BIT TWOS COMP INTEGER");
    header += FitsCard("NAXIS   =                    2 / CONFORMS TO FITS");
    header +=
        FitsCard("NAXIS1  = " + IntegerValue(core::chip::kColumns) + " / NUMBER OF PIXELS PER ROW");
    header += FitsCard("NAXIS2  = " + IntegerValue(core::chip::kRows) + " / NUMBER OF ROWS");
    header += FitsCard("BSCALE  =                  1.0 / UNIT SCALE");
    header += FitsCard("BZERO   =                  0.0 / ZERO ORIGIN");
    header += FitsCard("RNOISE  = " + FixedValue(core::chip::kReadNoiseElectrons) + " / Electrons");
    header +=
        FitsCard("GAIN    = " + FixedValue(core::chip::kElectronsPerAdu) + " / Electrons per adu");
    header += FitsCard("BYTESWAP=                    F / IBM Byte Order Flag");
    // Values taken from program state go through FitsStringCard, which doubles their quotes and
    // keeps the card at 80 bytes. The literal cards are written as they stand.
    header += FitsStringCard("OBJECT  = '", v.object);
    header += FitsStringCard("DATE    = '", core::DateIso(v.saveDate));
    header += FitsStringCard("UT      = '", time);
    header += FitsStringCard("DATE-OBS= '", core::DateDmy(v.exposureDate));
    header += FitsStringCard("TIME-OBS= '", time);
    header += FitsCard("TELESCOP= '18-inch Ritchey Chretien Telescope'");
    header += FitsStringCard("INSTRUME= '", core::chip::InstrumentName());
    header += FitsCard("OBSERVER= 'Calderine State University'");
    header += FitsCard("OBSERVAT= 'Tolvar Observatory'");
    // EXPTIME and EXPOSURE carry the same unquoted number.
    header += FitsCard("EXPTIME = " + FitsExposureValue(v.exposureText));
    header += FitsStringCard("COMMENT = '", v.observatoryUrl);
    header += FitsCard("ORIGIN  = 'Origin  '");
    header += FitsCard("EXPOSURE= " + FitsExposureValue(v.exposureText));
    header += FitsStringCard("TEMPERAT= '", core::strStripChar(v.chipTemperature, u' '));
    header += FitsStringCard("OBJCTRA = '", v.targetRa);
    header += FitsStringCard("OBJCTDEC= '", v.targetDec);
    header += FitsCard("END");
    // The 26 cards and END fill 2,160 bytes, and the remaining 720 become nine blank cards.
    header.append(kBlockLength - header.size(), ' ');
    return header;
}

const QList<QByteArray>& FitsHeaderKeywords() {
    static const QList<QByteArray> keywords = [] {
        QList<QByteArray> names;
        // Keywords do not depend on the values, so a header built from default values serves. The
        // static list is built once, on the first call.
        const QByteArray header = FitsHeader({});
        for (int at = 0; at < kBlockLength; at += kCardLength) {
            const QByteArray name = header.mid(at, 8).trimmed();
            // The first blank card follows END and ends the list.
            if (name.isEmpty()) break;
            names << name;
        }
        return names;
    }();
    return keywords;
}

bool IsFixedCard(QByteArrayView keyword) {
    static const QList<QByteArray> variable{"OBJECT",   "DATE",    "UT",      "DATE-OBS",
                                            "TIME-OBS", "EXPTIME", "COMMENT", "EXPOSURE",
                                            "TEMPERAT", "OBJCTRA", "OBJCTDEC"};
    // Of the 27 keywords, the 11 listed here vary with the frame, which leaves 16 fixed ones, END
    // included.
    return FitsHeaderKeywords().contains(keyword) && !variable.contains(keyword);
}

bool HasOurLayout(QByteArrayView header) {
    static const QByteArray ours = FitsHeader({});
    // Only one exact block qualifies, so a longer buffer holding extra cards is rejected.
    if (header.size() != kBlockLength) return false;
    for (int at = 0; at < kBlockLength; at += kCardLength) {
        const QByteArrayView card = header.sliced(at, kCardLength);
        const QByteArrayView expected = QByteArrayView(ours).sliced(at, kCardLength);
        const QByteArray keyword = expected.first(8).trimmed().toByteArray();
        // Blank cards after END have an empty keyword, so they must match the template's blanks
        // exactly. Fixed cards must match including their comment text, while value cards only
        // need their 8-byte keyword field in place.
        const bool exact = keyword.isEmpty() || IsFixedCard(keyword);
        if (exact ? card != expected : card.first(8) != expected.first(8)) return false;
    }
    return true;
}

QByteArray CardOf(QByteArrayView header, QByteArrayView keyword) {
    // A keyword over 8 bytes cannot fit a keyword field, so nothing is searched.
    if (keyword.size() > 8) return {};
    QByteArray padded = keyword.toByteArray();
    padded.append(8 - padded.size(), ' ');
    // Only whole cards are scanned, and a trailing fragment shorter than 80 bytes is ignored.
    for (qsizetype at = 0; at + kCardLength <= header.size(); at += kCardLength) {
        const QByteArrayView card = header.sliced(at, kCardLength);
        if (card.first(8) == padded) return card.toByteArray();
    }
    return {};
}

std::optional<QString> CardValue(QByteArrayView header, QByteArrayView keyword) {
    const QByteArray card = CardOf(header, keyword);
    // Cards without "= " in bytes 9 and 10, such as END or a blank card, hold no value.
    if (card.isEmpty() || card.mid(8, 2) != "= ") return std::nullopt;
    QByteArray value = card.mid(10).trimmed();
    // For example, 'A''B  ' yields A'B. A quote with no closing quote takes everything up to the
    // card's end.
    if (value.startsWith('\'')) {
        // A quoted string ends at the first single quote that is not doubled.
        QByteArray text;
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] != '\'') {
                text += value[i];
            } else if (i + 1 < value.size() && value[i + 1] == '\'') {
                text += '\'';
                ++i;
            } else {
                break;
            }
        }
        while (text.endsWith(' ')) text.chop(1);
        return QString::fromLatin1(text);
    }
    // For example, "16 / 16-BIT TWOS COMP INTEGER" is cut to "16". A slash with no blank before it
    // stays part of the value.
    if (const qsizetype slash = value.indexOf(" /"); slash >= 0) value = value.left(slash);
    return QString::fromLatin1(value.trimmed());
}

}  // namespace files
