#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace preview {

// The cards of a FITS header, parsed once. A card is "KEYWORD = value / comment": the keyword
// fills columns 1-8, columns 9-10 hold "= " when the card has a value. The value is a quoted
// string (with '' for a quote), a logical T/F, or a number; the number may stand anywhere after
// column 10 (this program writes EXPTIME left-aligned). A string whose closing quote was cut
// off at column 80 is taken up to the end of the card rather than rejected.
class FitsHeader {
public:
    struct Card {
        QByteArray keyword;  // upper-case, trailing blanks removed
        QByteArray value;    // raw value text without the comment, trimmed; empty if none
        bool quoted = false;
    };

    // Reads 80-byte cards from `bytes` up to and including END. Returns std::nullopt when the
    // header has no END card within `bytes` or a card holds non-printable bytes.
    static std::optional<FitsHeader> parse(const QByteArray& bytes);

    // Bytes the header occupies: its cards rounded up to whole 2,880-byte blocks.
    qsizetype sizeInBytes() const { return m_size; }

    // The first card with this keyword, or nullptr.
    const Card* find(const char* keyword) const;

    // Typed values; std::nullopt when the card is missing or its value is not of that type.
    std::optional<long long> integer(const char* keyword) const;
    std::optional<double> real(const char* keyword) const;
    std::optional<bool> logical(const char* keyword) const;
    std::optional<QString> text(const char* keyword) const;

    const std::vector<Card>& cards() const { return m_cards; }

private:
    std::vector<Card> m_cards;
    qsizetype m_size = 0;
};

}  // namespace preview
