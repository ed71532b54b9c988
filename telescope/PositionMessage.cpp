#include "telescope/PositionMessage.h"

namespace telescope {

PositionMessage ParsePositionMessage(const QByteArray& message) {
    const QString text = QString::fromLatin1(message);
    PositionMessage fields;
    fields.name = text.left(kNameLength);
    if (text.size() > kNameLength) fields.ra = text.mid(kNameLength, kRaLength);
    fields.dec = text.right(kDecLength);
    return fields;
}

QByteArray BuildPositionMessage(const QString& name, const QString& ra, const QString& dec) {
    const auto field = [](const QString& text, int width) {
        return text.leftJustified(width, QLatin1Char(' '), true).toLatin1();
    };
    return field(name, kNameLength) + field(ra, kRaLength) + field(dec, kDecLength);
}

}  // namespace telescope
