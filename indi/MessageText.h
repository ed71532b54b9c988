#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace indi {

// libindi sends a message's first 246 bytes and drops the rest (its logger keeps 256, the
// message element 254 with the "[ERROR] " tag); a message is kept within this many bytes of
// UTF-8 so that nothing of it is lost.
inline constexpr int kMessageBytes = 240;

// `path` within `bytes` bytes of UTF-8: as it is when it fits, otherwise its beginning and its
// end with "..." between, the end (where the file name is) given two thirds of the room.
// "/home/obs/a/very/long/folder/IMAGE_001.fits", 30 -> "/home/obs...der/IMAGE_001.fits".
// Never cuts a character in two.
QString MiddleShortened(const QString& path, int bytes);

// A piece of a message: plain text, kept whole, or a path, which may be shortened.
struct MessagePiece {
    MessagePiece(QString text, bool isPath = false) : text(std::move(text)), isPath(isPath) {}
    QString text;
    bool isPath;
};
inline MessagePiece Path(const QString& path) {
    return {path, true};
}

// The pieces joined, their paths shortened in the middle (each to no less than 40 bytes) as far
// as needed for the whole to fit in `bytes`; the plain text (the reason) is never shortened.
QString FitMessage(const QList<MessagePiece>& pieces, int bytes = kMessageBytes);

// `text` as messages of at most `bytes` bytes each: the text itself when it fits, otherwise
// parts cut after the last "; " or ". " (else at the last blank) that fits, each later part
// beginning with "... ". No part is lost and no character is cut in two.
QStringList MessageParts(const QString& text, int bytes = kMessageBytes);

}  // namespace indi
