/*
 * Checks the 2880-byte FITS header that FitsHeader builds from a FitsHeaderValues record, reading
 * it as 80-byte cards. valueCard changes one input of the base Values() record at a time and
 * compares the one card that input lands in. layout checks the fixed cards, the END card, the
 * blank padding after it and the order of the keywords. Expected cards are padded with blanks to
 * 80 bytes, so trailing blanks are compared too.
 */
#include <QTest>

#include "files/FitsHeader.h"

using files::FitsHeader;
using files::FitsHeaderValues;

namespace {

// The base record that every case starts from. Its chip temperature carries 75 trailing blanks, so
// every case also checks how a padded reply is trimmed.
FitsHeaderValues Values() {
    return {.object = QStringLiteral("Test"),
            .saveDate = QDate(2024, 3, 5),
            .exposureDate = QDate(2024, 3, 5),
            .exposureStart = QTime(21, 4, 5),
            .exposureText = QStringLiteral("1"),
            .observatoryUrl = QStringLiteral("https://observatory.example/"),
            .chipTemperature = QStringLiteral("-45.3") + QString(75, u' '),
            .targetRa = QStringLiteral("05 35 17.300"),
            .targetDec = QStringLiteral("-05 23 28.000")};
}

// Returns card number index, counted from 0: card 10, for example, is bytes 800 to 879 of the
// header.
QByteArray Card(const QByteArray& header, int index) {
    return header.mid(index * 80, 80);
}

// Pads text with blanks to the full 80-byte card width, since the header stores each card at that
// width.
QByteArray Padded(const QByteArray& text) {
    return text + QByteArray(80 - text.size(), ' ');
}

}  // namespace

class TestFitsHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fields is a column per varied input; the rest stay as in Values().
    void valueCard_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("exposure");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<bool>("noExposureYet");
        // The 0-based card to compare: 10 OBJECT, 11 DATE, 12 UT, 13 DATE-OBS, 14 TIME-OBS, 19
        // EXPTIME, 20 COMMENT, 22 EXPOSURE, 23 TEMPERAT, 24 OBJCTRA, 25 OBJCTDEC.
        QTest::addColumn<int>("card");
        QTest::addColumn<QByteArray>("expected");

        const QString t = QStringLiteral("Test"), one = QStringLiteral("1"),
                      temp = Values().chipTemperature;
        QTest::newRow("20-character padded target")
            << QStringLiteral("NGC 2392            ") << one << temp << false << 10
            << Padded("OBJECT  = 'NGC 2392            '");
        QTest::newRow("temperature reply with blanks")
            << t << one << temp << false << 23 << Padded("TEMPERAT= '-45.3'");
        // Blanks inside the temperature reply are dropped as well as those around it, leaving
        // '-45.3'.
        QTest::newRow("temperature with blanks inside")
            << t << one << QStringLiteral(" - 4 5 . 3") << false << 23
            << Padded("TEMPERAT= '-45.3'");
        // The exposure text fills two cards, EXPTIME (19) and EXPOSURE (22), each as a bare number
        // without quotes.
        QTest::newRow("exposure 0.2 EXPTIME")
            << t << QStringLiteral("0.2") << temp << false << 19 << Padded("EXPTIME = 0.2");
        QTest::newRow("exposure 0.2 EXPOSURE")
            << t << QStringLiteral("0.2") << temp << false << 22 << Padded("EXPOSURE= 0.2");
        QTest::newRow("exposure with exponent")
            << t << QStringLiteral("1.5E2") << temp << false << 19 << Padded("EXPTIME = 1.5E2");
        // Only the leading number of the exposure text is written, so "30 s" becomes 30. Text with
        // no leading number becomes 0.
        QTest::newRow("non-numeric exposure: leading number")
            << t << QStringLiteral("30 s") << temp << false << 19 << Padded("EXPTIME = 30");
        QTest::newRow("non-numeric exposure: no number")
            << t << QStringLiteral("abc") << temp << false << 22 << Padded("EXPOSURE= 0");
        // A comma is not taken as a decimal point: "0,2" stops at the comma and gives 0.
        QTest::newRow("decimal comma")
            << t << QStringLiteral("0,2") << temp << false << 19 << Padded("EXPTIME = 0");
        // A quote inside a string value is doubled, as FITS strings require.
        QTest::newRow("quote in the name") << QStringLiteral("Barnard's Star") << one << temp
                                           << false << 10 << Padded("OBJECT  = 'Barnard''s Star'");
        // A 90-character name is cut so that the closing quote lands on the last byte: 11 bytes of
        // keyword, "= " and opening quote, then 68 letters, then the quote, 80 in all.
        QTest::newRow("over-long name keeps its closing quote")
            << QString(90, u'A') << one << temp << false << 10
            << "OBJECT  = '" + QByteArray(68, 'A') + "'";
        // After 67 letters, the doubled quote would take the value to 69 of the 68 bytes that fit.
        // The pair is therefore dropped whole, never halved, and the card is padded instead.
        QTest::newRow("cut never splits a doubled quote")
            << QString(67, u'A') + QStringLiteral("'BC") << one << temp << false << 10
            << Padded("OBJECT  = '" + QByteArray(67, 'A') + "'");
        // Each character outside printable ASCII (é, the tab and α here) becomes a question mark.
        QTest::newRow("characters outside printable ASCII")
            << QStringLiteral("Caf\u00e9\t\u03b1") << one << temp << false << 10
            << Padded("OBJECT  = 'Caf\?\?\?'");
        QTest::newRow("date") << t << one << temp << false << 11
                              << Padded("DATE    = '2024-03-05'");
        QTest::newRow("UT") << t << one << temp << false << 12 << Padded("UT      = '21:04:05'");
        // DATE-OBS is written day first, 05/03/2024, while DATE is written year first.
        QTest::newRow("DATE-OBS day first")
            << t << one << temp << false << 13 << Padded("DATE-OBS= '05/03/2024'");
        QTest::newRow("TIME-OBS") << t << one << temp << false << 14
                                  << Padded("TIME-OBS= '21:04:05'");
        // With no exposure start time, the UT card keeps its quotes but is left empty.
        QTest::newRow("no exposure yet: empty UT")
            << t << one << temp << true << 12 << Padded("UT      = ''");
        QTest::newRow("observatory address") << t << one << temp << false << 20
                                             << Padded("COMMENT = 'https://observatory.example/'");
        QTest::newRow("RA") << t << one << temp << false << 24
                            << Padded("OBJCTRA = '05 35 17.300'");
        QTest::newRow("DEC") << t << one << temp << false << 25
                             << Padded("OBJCTDEC= '-05 23 28.000'");
    }
    void valueCard() {
        QFETCH(QString, object);
        QFETCH(QString, exposure);
        QFETCH(QString, temperature);
        QFETCH(bool, noExposureYet);
        QFETCH(int, card);
        QFETCH(QByteArray, expected);
        FitsHeaderValues values = Values();
        values.object = object;
        values.exposureText = exposure;
        values.chipTemperature = temperature;
        // A default-constructed QTime is null, which the header takes to mean no exposure has been
        // taken yet.
        if (noExposureYet) values.exposureStart = QTime();
        QCOMPARE(Card(FitsHeader(values), card), expected);
    }

    void layout() {
        const QByteArray header = FitsHeader(Values());
        // The whole header is one 2880-byte block of 36 cards, and every byte is checked to be
        // printable ASCII.
        QCOMPARE(header.size(), 2880);
        for (char c : header) QVERIFY2(c >= 0x20 && c <= 0x7E, "only printable ASCII");

        const QList<QByteArray> fixed{"SIMPLE  =                    T / CONFORMS TO FITS",
                                      "BITPIX  =                   16 / 16-BIT TWOS COMP INTEGER",
                                      "NAXIS   =                    2 / CONFORMS TO FITS",
                                      "NAXIS1  =                  384 / NUMBER OF PIXELS PER ROW",
                                      "NAXIS2  =                  576 / NUMBER OF ROWS",
                                      "BSCALE  =                  1.0 / UNIT SCALE",
                                      "BZERO   =                  0.0 / ZERO ORIGIN",
                                      "RNOISE  =                15.42 / Electrons",
                                      "GAIN    =                40.74 / Electrons per adu",
                                      "BYTESWAP=                    F / IBM Byte Order Flag"};
        // Cards 0 to 9 are fixed texts that no value in the record changes.
        for (int i = 0; i < fixed.size(); ++i) QCOMPARE(Card(header, i), Padded(fixed[i]));
        QCOMPARE(Card(header, 15), Padded("TELESCOP= '18-inch Ritchey Chretien Telescope'"));
        QCOMPARE(Card(header, 16), Padded("INSTRUME= 'Star 1 Photometrics CCD'"));
        QCOMPARE(Card(header, 17), Padded("OBSERVER= 'Calderine State University'"));
        QCOMPARE(Card(header, 18), Padded("OBSERVAT= 'Tolvar Observatory'"));
        QCOMPARE(Card(header, 21), Padded("ORIGIN  = 'Origin  '"));
        QCOMPARE(Card(header, 26), Padded("END"));
        // Cards 27 to 35, after END, are all blanks and fill out the block.
        for (int i = 27; i < 36; ++i) QCOMPARE(Card(header, i), QByteArray(80, ' '));

        QByteArrayList keys;
        // Takes the 8-byte keyword field of cards 10 to 25 so that their order is checked in a
        // single comparison.
        for (int i = 10; i < 26; ++i) keys << Card(header, i).left(8).trimmed();
        QCOMPARE(keys.join(','), QByteArray("OBJECT,DATE,UT,DATE-OBS,TIME-OBS,TELESCOP,INSTRUME,"
                                            "OBSERVER,OBSERVAT,EXPTIME,COMMENT,ORIGIN,EXPOSURE,"
                                            "TEMPERAT,OBJCTRA,OBJCTDEC"));
    }
};

QTEST_GUILESS_MAIN(TestFitsHeader)
#include "test_fits_header.moc"
