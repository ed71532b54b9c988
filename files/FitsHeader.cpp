#include "files/FitsHeader.h"

#include <QRegularExpression>

#include "core/Text.h"

namespace files {

QByteArray FitsCard(const QByteArray& text) {
    QByteArray card = text.left(kCardLength);
    card.append(kCardLength - card.size(), ' ');
    return card;
}

QByteArray FitsStringCard(const QByteArray& keyPart, const QString& value) {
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
        if (card.size() - keyPart.size() + piece.size() > room) break;
        card += piece;
    }
    card += '\'';
    return FitsCard(card);
}

QByteArray FitsExposureValue(const QString& exposureText) {
    static const QRegularExpression fitsNumber(
        QStringLiteral("^ *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([ED][+-]?[0-9]+)? *$"));
    if (fitsNumber.match(exposureText).hasMatch()) return exposureText.toLatin1();
    QString plain = QString::number(core::LeadingNumber(exposureText), 'f', 6);
    while (plain.endsWith(u'0')) plain.chop(1);
    if (plain.endsWith(u'.')) plain.chop(1);
    if (plain == QStringLiteral("-0")) plain = QStringLiteral("0");
    return plain.toLatin1();
}

QByteArray FitsHeader(const FitsHeaderValues& v) {
    const QString time = core::TimeHms(v.exposureStart);
    QByteArray header;
    header.reserve(kBlockLength);
    header += FitsCard("SIMPLE  =                    T / CONFORMS TO FITS");
    header += FitsCard("BITPIX  =                   16 / 16-BIT TWOS COMP INTEGER");
    header += FitsCard("NAXIS   =                    2 / CONFORMS TO FITS");
    header += FitsCard("NAXIS1  =                  384 / NUMBER OF PIXELS PER ROW");
    header += FitsCard("NAXIS2  =                  576 / NUMBER OF ROWS");
    header += FitsCard("BSCALE  =                  1.0 / UNIT SCALE");
    header += FitsCard("BZERO   =                  0.0 / ZERO ORIGIN");
    header += FitsCard("RNOISE  =                15.42 / Electrons");
    header += FitsCard("GAIN    =                40.74 / Electrons per adu");
    header += FitsCard("BYTESWAP=                    F / IBM Byte Order Flag");
    header += FitsStringCard("OBJECT  = '", v.object);
    header += FitsStringCard("DATE    = '", core::DateIso(v.saveDate));
    header += FitsStringCard("UT      = '", time);
    header += FitsStringCard("DATE-OBS= '", core::DateDmy(v.saveDate));
    header += FitsStringCard("TIME-OBS= '", time);
    header += FitsCard("TELESCOP= '18-inch Ritchey Chretien Telescope'");
    header += FitsCard("INSTRUME= 'Star 1 Photometrics CCD'");
    header += FitsCard("OBSERVER= 'Calderine State University'");
    header += FitsCard("OBSERVAT= 'Tolvar Observatory'");
    header += FitsCard("EXPTIME = " + FitsExposureValue(v.exposureText));
    header += FitsStringCard("COMMENT = '", v.observatoryUrl);
    header += FitsCard("ORIGIN  = 'Origin  '");
    header += FitsCard("EXPOSURE= " + FitsExposureValue(v.exposureText));
    header += FitsStringCard("TEMPERAT= '", core::strStripChar(v.chipTemperature, u' '));
    header += FitsStringCard("OBJCTRA = '", v.targetRa);
    header += FitsStringCard("OBJCTDEC= '", v.targetDec);
    header += FitsCard("END");
    header.append(kBlockLength - header.size(), ' ');
    return header;
}

}  // namespace files
