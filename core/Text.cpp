#include "core/Text.h"

#include <QLocale>
#include <cfenv>
#include <cmath>
#include <limits>

namespace core {

QString strStripChar(const QString& sString2Search, QChar sChar2Strip) {
    QString result = sString2Search;
    result.remove(sChar2Strip, Qt::CaseSensitive);
    return result;
}

double LeadingNumber(QStringView text) {
    const QString point = QLocale::system().decimalPoint();
    return LeadingNumber(text, point.size() == 1 ? point[0] : QChar(u'.'));
}

double LeadingNumber(QStringView text, QChar systemDecimalPoint) {
    QString digits;
    bool seenSign = false;
    bool seenDigit = false;
    bool seenPoint = false;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t') continue;
        if ((c == u'+' || c == u'-') && !seenSign && !seenDigit && !seenPoint) {
            seenSign = true;
            digits += c;
        } else if ((c == u'.' || c == systemDecimalPoint) && !seenPoint) {
            seenPoint = true;
            digits += u'.';
        } else if (c >= u'0' && c <= u'9') {
            seenDigit = true;
            digits += c;
        } else {
            break;
        }
    }
    if (!seenDigit) return 0.0;
    return digits.toDouble();
}

QString SignNumberText(double value) {
    if (value == 0.0 || std::isnan(value)) return QStringLiteral(" 0");
    QString body = QString::number(std::fabs(value), 'f', 10);
    if (body.contains(u'.')) {
        while (body.endsWith(u'0')) body.chop(1);
        if (body.endsWith(u'.')) body.chop(1);
    }
    if (body.startsWith(QStringLiteral("0."))) body.remove(0, 1);
    if (body.isEmpty() || body == QStringLiteral("0")) return QStringLiteral(" 0");
    return (value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + body;
}

qint32 RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    if (rounded >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (rounded <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(rounded);
}

qint64 ClampedInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; the largest qint64 is not, so compare against 2^63.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::numeric_limits<qint64>::max();
    if (value <= -kLimit) return std::numeric_limits<qint64>::min();
    return qint64(value);
}

std::optional<double> WaitableSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxWaitSeconds) return std::nullopt;
    return seconds;
}

QString DateCompact(const QDate& date) {
    return date.toString(QStringLiteral("yyyyMMdd"));
}
QString DateIso(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}
QString DateDmy(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}
QString TimeHms(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace core
