#include "indi/MessageText.h"

#include <algorithm>

namespace indi {

namespace {

const QString kEllipsis = QStringLiteral("...");
const QString kContinued = QStringLiteral("... ");
constexpr int kShortestPath = 40;

int Utf8Bytes(QStringView text) {
    return int(text.toUtf8().size());
}

// The length in UTF-16 units of the longest beginning of `text` within `bytes` bytes of UTF-8
// that does not end inside a surrogate pair.
qsizetype HeadWithin(QStringView text, int bytes) {
    qsizetype length = 0;
    int used = 0;
    while (length < text.size()) {
        const bool pair = text[length].isHighSurrogate() && length + 1 < text.size();
        const qsizetype step = pair ? 2 : 1;
        const int size = Utf8Bytes(text.mid(length, step));
        if (used + size > bytes) break;
        used += size;
        length += step;
    }
    return length;
}

// The same for the end of `text`.
qsizetype TailWithin(QStringView text, int bytes) {
    qsizetype length = 0;
    int used = 0;
    while (length < text.size()) {
        const qsizetype at = text.size() - length - 1;
        const bool pair = text[at].isLowSurrogate() && at > 0;
        const qsizetype step = pair ? 2 : 1;
        const int size = Utf8Bytes(text.mid(text.size() - length - step, step));
        if (used + size > bytes) break;
        used += size;
        length += step;
    }
    return length;
}

}  // namespace

QString MiddleShortened(const QString& path, int bytes) {
    if (Utf8Bytes(path) <= bytes) return path;
    const int room = std::max(0, bytes - int(kEllipsis.size()));
    const int tailRoom = room * 2 / 3;
    const qsizetype tail = TailWithin(path, tailRoom);
    const qsizetype head = HeadWithin(path, room - Utf8Bytes(QStringView(path).right(tail)));
    return path.left(head) + kEllipsis + path.right(tail);
}

QString FitMessage(const QList<MessagePiece>& pieces, int bytes) {
    int fixed = 0;
    QList<int> paths;
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isPath)
            paths << i;
        else
            fixed += Utf8Bytes(pieces[i].text);
    }
    // The room left by the plain text, shared among the paths; a path shorter than its share
    // leaves the rest to the longer ones.
    std::sort(paths.begin(), paths.end(),
              [&](int a, int b) { return Utf8Bytes(pieces[a].text) < Utf8Bytes(pieces[b].text); });
    QStringList texts;
    for (const MessagePiece& piece : pieces) texts << piece.text;
    int room = bytes - fixed;
    for (qsizetype k = 0; k < paths.size(); ++k) {
        const int share = std::max(kShortestPath, room / int(paths.size() - k));
        texts[paths[k]] = MiddleShortened(pieces[paths[k]].text, share);
        room -= Utf8Bytes(texts[paths[k]]);
    }
    return texts.join(QString());
}

QStringList MessageParts(const QString& text, int bytes) {
    QStringList parts;
    QString rest = text;
    while (Utf8Bytes(rest) > bytes) {
        const QString lead = parts.isEmpty() ? QString() : kContinued;
        const qsizetype within = HeadWithin(rest, bytes - int(lead.size()));
        const QStringView head = QStringView(rest).left(within);
        // After the last "; " or ". ", else at the last blank.
        qsizetype cut = std::max(head.lastIndexOf(QStringLiteral("; ")),
                                 head.lastIndexOf(QStringLiteral(". ")));
        if (cut > 0)
            cut += 1;
        else
            cut = head.lastIndexOf(u' ');
        if (cut <= 0) cut = std::max<qsizetype>(within, 1);
        parts << lead + rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    if (!rest.isEmpty() || parts.isEmpty()) parts << (parts.isEmpty() ? rest : kContinued + rest);
    return parts;
}

}  // namespace indi
