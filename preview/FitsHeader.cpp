#include "preview/FitsHeader.h"

namespace preview {

namespace {

constexpr qsizetype kCard = 80;
constexpr qsizetype kBlock = 2880;

bool printable(const char* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    }
    return true;
}

FitsHeader::Card parseCard(const QByteArray& card) {
    FitsHeader::Card c;
    c.keyword = card.left(8).trimmed().toUpper();
    if (card.mid(8, 2) != "= ") return c;
    const QByteArray field = card.mid(10);
    const qsizetype start = field.indexOf('\'');
    const QByteArray lead = start < 0 ? QByteArray() : field.left(start).trimmed();
    if (start >= 0 && lead.isEmpty()) {
        // Quoted string: '' stands for one quote; a missing closing quote ends at column 80.
        QByteArray s;
        for (qsizetype i = start + 1; i < field.size(); ++i) {
            if (field[i] != '\'') {
                s += field[i];
            } else if (i + 1 < field.size() && field[i + 1] == '\'') {
                s += '\'';
                ++i;
            } else {
                break;
            }
        }
        // Trailing blanks in a FITS string are not significant.
        while (s.endsWith(' ')) s.chop(1);
        c.value = s;
        c.quoted = true;
        return c;
    }
    const qsizetype slash = field.indexOf('/');
    c.value = (slash < 0 ? field : field.left(slash)).trimmed();
    return c;
}

}  // namespace

std::optional<FitsHeader> FitsHeader::parse(const QByteArray& bytes) {
    FitsHeader h;
    for (qsizetype at = 0; at + kCard <= bytes.size(); at += kCard) {
        if (!printable(bytes.constData() + at, kCard)) return std::nullopt;
        const QByteArray card = bytes.mid(at, kCard);
        if (card.left(8).trimmed() == "END") {
            const qsizetype used = at + kCard;
            h.m_size = (used + kBlock - 1) / kBlock * kBlock;
            return h;
        }
        h.m_cards.push_back(parseCard(card));
    }
    return std::nullopt;
}

const FitsHeader::Card* FitsHeader::find(const char* keyword) const {
    for (const Card& c : m_cards) {
        if (c.keyword == keyword) return &c;
    }
    return nullptr;
}

std::optional<long long> FitsHeader::integer(const char* keyword) const {
    const Card* c = find(keyword);
    if (!c || c->quoted) return std::nullopt;
    bool ok = false;
    const long long v = c->value.toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

std::optional<double> FitsHeader::real(const char* keyword) const {
    const Card* c = find(keyword);
    if (!c || c->quoted) return std::nullopt;
    QByteArray v = c->value;
    // FITS allows a D exponent for double precision.
    v.replace('D', 'E').replace('d', 'e');
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> FitsHeader::logical(const char* keyword) const {
    const Card* c = find(keyword);
    if (!c || c->quoted) return std::nullopt;
    if (c->value == "T") return true;
    if (c->value == "F") return false;
    return std::nullopt;
}

std::optional<QString> FitsHeader::text(const char* keyword) const {
    const Card* c = find(keyword);
    if (!c || !c->quoted) return std::nullopt;
    return QString::fromLatin1(c->value);
}

}  // namespace preview
