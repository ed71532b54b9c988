#pragma once
// Text helpers shared by every part: blank stripping, the lenient number reading used for the
// boxes the operator types into, the sign-position number form the camera and the windows use,
// and the fixed date and time forms.

#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QtGlobal>
#include <optional>

namespace core {

// sString2Search with every occurrence of sChar2Strip removed (exact, case-sensitive).
QString strStripChar(const QString& sString2Search, QChar sChar2Strip);

// Reads the longest leading run of text that forms a decimal number: blanks and tabs are
// skipped anywhere in the run, one optional sign, digits with at most one decimal point.
// Anything after the run is ignored; text with no number reads as 0. The decimal point is "."
// and, where the system writes decimals with a comma, also the comma, since the exposure-time
// lists are written with the system's separator.
double LeadingNumber(QStringView text);
double LeadingNumber(QStringView text, QChar systemDecimalPoint);

// One sign position (a blank for zero and positive numbers, "-" for negative ones), then the
// number with no trailing zeros and no zero before the point of a fraction below 1:
// 2 -> " 2", 2.5 -> " 2.5", 0.5 -> " .5", -0.5 -> "-.5", 300 -> " 300".
QString SignNumberText(double value);

// Rounds to the nearest whole number, halves to the even neighbour, clamped to 32 bits; NaN
// gives 0.
qint32 RoundHalfEven(double value);

// The whole part of `value` (towards zero) clamped to the range of qint64; NaN gives 0. For
// counts and lengths read from a box, where a plain cast of a value out of range (400 digits
// read as infinity) is undefined.
qint64 ClampedInt64(double value);

// The longest exposure time, in seconds, that the waits and the 32-bit progress counter can
// hold.
inline constexpr double kMaxWaitSeconds = 2147483647.0;

// `seconds` when it is finite and no further from zero than kMaxWaitSeconds, otherwise nothing.
std::optional<double> WaitableSeconds(double seconds);

QString DateCompact(const QDate& date);  // "YYYYMMDD"
QString DateIso(const QDate& date);      // "YYYY-MM-DD"
QString DateDmy(const QDate& date);      // "DD/MM/YYYY"
QString TimeHms(const QTime& time);      // "HH:MM:SS", empty for a null time

}  // namespace core
