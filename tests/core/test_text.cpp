/*
 * Data-driven Qt tests for core text and number helpers: each *_data slot builds named rows of
 * input and expected result, and the slot of the same name without the suffix fetches every row
 * and compares one call against it. The rows cover removing one character from a string, reading
 * the number at the start of a text under a given decimal point, signed number text, half-to-even
 * rounding clamped to int, clamped conversion to qint64, the second counts a wait accepts, and
 * fixed date and time formats.
 */
#include <QTest>
#include <limits>

#include "core/Text.h"

using namespace core;

class TestText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stripChar_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The temperature arrives padded with 75 blanks; stripping the blank must leave the bare
        // number.
        QTest::newRow("temperature reply")
            << QStringLiteral("-45.3") + QString(75, u' ') << QStringLiteral("-45.3");
        QTest::newRow("blanks inside") << QStringLiteral(" - 4 5 . 3 ") << QStringLiteral("-45.3");
        QTest::newRow("target name") << QStringLiteral("M 42 Orion") << QStringLiteral("M42Orion");
        // A string made only of the stripped character gives an empty result, and QCOMPARE treats
        // an empty QString and a null QString as equal.
        QTest::newRow("only blanks") << QStringLiteral("     ") << QString();
        QTest::newRow("no blanks") << QStringLiteral("Test") << QStringLiteral("Test");
    }
    void stripChar() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(strStripChar(input, u' '), expected);
    }
    // Only the exact code unit is removed: each lowercase a goes and each uppercase A stays.
    void stripCharIsCaseSensitive() { QCOMPARE(strStripChar("aAaA", u'a'), QStringLiteral("AA")); }

    // The rows trace the reading rule: blanks anywhere are passed over ("1 2" gives 12), a sign
    // counts only before the first digit ("5-3" stops at 5), a second point ends the number
    // ("1.2.3" gives 1.2), and text with no digits up front gives 0.
    void leadingNumber_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("expected");
        QTest::newRow("whole") << "30" << 30.0;
        QTest::newRow("fraction") << "0.2" << 0.2;
        QTest::newRow("no leading zero") << ".5" << 0.5;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("trailing text") << "12s" << 12.0;
        QTest::newRow("leading blanks") << "   7" << 7.0;
        QTest::newRow("blanks inside") << "1 2" << 12.0;
        QTest::newRow("negative") << "-3.5" << -3.5;
        QTest::newRow("plus") << "+4" << 4.0;
        QTest::newRow("second point ends") << "1.2.3" << 1.2;
        QTest::newRow("sign after digit ends") << "5-3" << 5.0;
        QTest::newRow("sign only") << "-" << 0.0;
        // With a point as the separator, the comma ends the number right after the 0, so the
        // result is 0 rather than 0.2.
        QTest::newRow("comma ends") << "0,2" << 0.0;
    }
    void leadingNumber() {
        QFETCH(QString, input);
        QFETCH(double, expected);
        QCOMPARE(LeadingNumber(input, u'.'), expected);
    }

    // With a comma as the separator a typed point is taken as well, but only the first separator
    // counts: in "1,5.5" the point after the comma ends the number at 1.5. A point separator never
    // takes a comma.
    void leadingNumberFollowsSystemSeparator_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QChar>("point");
        QTest::addColumn<double>("expected");
        QTest::newRow("comma system, list entry") << "0,2" << QChar(u',') << 0.2;
        QTest::newRow("comma system, point typed") << "0.2" << QChar(u',') << 0.2;
        QTest::newRow("comma system, one separator only") << "1,5.5" << QChar(u',') << 1.5;
        QTest::newRow("point system ignores comma") << "0,2" << QChar(u'.') << 0.0;
    }
    void leadingNumberFollowsSystemSeparator() {
        QFETCH(QString, input);
        QFETCH(QChar, point);
        QFETCH(double, expected);
        QCOMPARE(LeadingNumber(input, point), expected);
    }

    // The expected texts show the format: a blank where a plus sign would be, no zero before the
    // point (0.5 gives " .5"), and no fraction on whole values.
    void signNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2") << 2.0 << " 2";
        QTest::newRow("2.5") << 2.5 << " 2.5";
        QTest::newRow("0.5") << 0.5 << " .5";
        QTest::newRow("-0.5") << -0.5 << "-.5";
        QTest::newRow("300") << 300.0 << " 300";
        QTest::newRow("zero") << 0.0 << " 0";
        QTest::newRow("0.2 times 10") << 0.2 * 10 << " 2";
        // 0.3 * 10 is not exactly 3 in binary floating point; the expected " 3" shows that such
        // noise never reaches the text.
        QTest::newRow("0.3 times 10 float noise") << 0.3 * 10 << " 3";
        QTest::newRow("4800") << 4800.0 << " 4800";
        QTest::newRow("-12") << -12.0 << "-12";
    }
    void signNumber() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(SignNumberText(value), expected);
    }

    // Halves go to the even neighbour (2.5 to 2, 3.5 to 4); values beyond int's range and
    // infinities clamp to the int limits, and NaN gives 0.
    void roundHalfEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("2.5 down") << 2.5 << 2;
        QTest::newRow("3.5 up") << 3.5 << 4;
        QTest::newRow("0.2") << 0.2 << 0;
        QTest::newRow("30") << 30.0 << 30;
        QTest::newRow("huge clamps") << 1e12 << 2147483647;
        QTest::newRow("infinity clamps") << std::numeric_limits<double>::infinity() << 2147483647;
        // -2147483647 - 1 writes INT_MIN without an int literal that would itself overflow.
        QTest::newRow("minus infinity clamps")
            << -std::numeric_limits<double>::infinity() << -2147483647 - 1;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    }
    void roundHalfEven() {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(RoundHalfEven(value), expected);
    }

    // The plain casts this replaces are undefined outside the target's range.
    void clampedInt64_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("whole") << 1500.0 << qint64(1500);
        QTest::newRow("fraction towards zero") << -2.7 << qint64(-2);
        QTest::newRow("largest below 2^63") << 9223372036854774784.0 << qint64(9223372036854774784);
        QTest::newRow("2^63") << 9223372036854775808.0 << std::numeric_limits<qint64>::max();
        QTest::newRow("infinity") << inf << std::numeric_limits<qint64>::max();
        QTest::newRow("minus infinity") << -inf << std::numeric_limits<qint64>::min();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
    }
    void clampedInt64() {
        QFETCH(double, value);
        QFETCH(qint64, expected);
        QCOMPARE(ClampedInt64(value), expected);
    }

    void waitableSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("usable");
        QTest::newRow("30") << 30.0 << true;
        QTest::newRow("99999") << 99999.0 << true;
        QTest::newRow("negative reads as given") << -5.0 << true;
        // INT_MAX seconds is the longest length accepted and one more is refused; negative lengths
        // are accepted as they are.
        QTest::newRow("longest the counter holds") << 2147483647.0 << true;
        QTest::newRow("one past the counter") << 2147483648.0 << false;
        // Four hundred nines read as a number lie far beyond any counter and must be refused, and
        // so must their negative.
        QTest::newRow("400 digits") << LeadingNumber(QString(400, u'9')) << false;
        QTest::newRow("minus 400 digits") << LeadingNumber(u'-' + QString(400, u'9')) << false;
    }
    void waitableSeconds() {
        QFETCH(double, seconds);
        QFETCH(bool, usable);
        QCOMPARE(WaitableSeconds(seconds).has_value(), usable);
        // An accepted length must come back exactly as given, never rounded or clamped.
        if (usable) QCOMPARE(*WaitableSeconds(seconds), seconds);
    }

    // One date and one time in each fixed format: compact digits, ISO with hyphens,
    // day/month/year, and zero-padded 24-hour time.
    void dateTimeTexts() {
        const QDate d(2026, 3, 7);
        QCOMPARE(DateCompact(d), QStringLiteral("20260307"));
        QCOMPARE(DateIso(d), QStringLiteral("2026-03-07"));
        QCOMPARE(DateDmy(d), QStringLiteral("07/03/2026"));
        QCOMPARE(TimeHms(QTime(4, 5, 6)), QStringLiteral("04:05:06"));
        QCOMPARE(TimeHms(QTime(23, 59, 59)), QStringLiteral("23:59:59"));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication; the moc include supplies the
// Q_OBJECT code for this class, which is declared only in the .cpp.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
