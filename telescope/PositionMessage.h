#pragma once

#include <QByteArray>
#include <QString>

namespace telescope {

// Field widths of a position message: the target name, the right ascension, and the
// declination, which is always taken from the end of the message.
constexpr int kNameLength = 20;
constexpr int kRaLength = 10;
constexpr int kDecLength = 12;
constexpr int kMessageLength = kNameLength + kRaLength + kDecLength;

// The three fields of one position message, as the program reads them.
struct PositionMessage {
    QString name;
    QString ra;
    QString dec;
};

// Reads one message positionally, each byte decoded as Latin-1 (so no byte, NUL included, is
// lost or ends the text early): name = the first 20 characters (blanks kept; the whole message
// when it is shorter), ra = characters 21 to 30 (empty when the message is shorter than 21,
// fewer when it ends earlier), dec = the last 12 characters (all of them when the message is
// shorter). Characters between position 31 and the last 12 of a longer message are ignored.
// An empty message gives three empty fields. Never fails.
PositionMessage ParsePositionMessage(const QByteArray& message);

// Builds the 42-byte message the telescope computer sends: each field blank-padded or cut to
// its width, characters outside Latin-1 written as '?'.
QByteArray BuildPositionMessage(const QString& name, const QString& ra, const QString& dec);

}  // namespace telescope
