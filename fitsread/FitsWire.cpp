/*
 * Turns a FitsImage::Result into bytes and back, so that a result made in one process can be
 * rebuilt in another. The layout is a four-byte mark, a version and a kind (0 for an image, 1 for
 * an error). After that come either the fault and its message, or the image's size, scaling,
 * header cards, notes and pixels. Last comes a 64-bit hash of everything before it. Numbers are
 * copied in the host's byte order, and each string is a 32-bit length followed by its UTF-8 bytes.
 * decode checks the mark and the hash first, then checks every count against the bytes left, so a
 * damaged or foreign buffer gives Malformed rather than an image.
 */
#include "fitsread/FitsWire.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace fitsread {

namespace {

constexpr char kMagic[4] = {'T', 'S', 'F', 'R'};
constexpr quint32 kVersion = 1;
constexpr quint32 kMaxStrings = 20000;        // header cards and notes
constexpr quint32 kMaxStringBytes = 1 << 16;  // one card or message, with room

class Writer {
public:
    template <typename T>
    void put(T value) {
        // Only plain values are copied byte for byte, in host order.
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put(const QString& text) {
        // Longer text is cut to 65536 UTF-8 bytes, which is the most decode accepts.
        const QByteArray utf8 = text.toUtf8().left(kMaxStringBytes);
        put(quint32(utf8.size()));
        bytes += utf8;
    }
    QByteArray bytes;
};

class Reader {
public:
    // Reads from the caller's buffer without copying it; m_left counts the bytes not yet read.
    explicit Reader(const QByteArray& bytes) : m_data(bytes.constData()), m_left(bytes.size()) {}

    template <typename T>
    bool get(T& value) {
        // With too few bytes left it returns false and leaves the position unchanged.
        if (m_left < qsizetype(sizeof value)) return false;
        std::memcpy(&value, m_data, sizeof value);
        skip(sizeof value);
        return true;
    }
    bool get(QString& text) {
        quint32 length = 0;
        // The length is checked against the cap and against the bytes left before any of its bytes
        // is read.
        if (!get(length) || length > kMaxStringBytes || length > quint64(m_left)) return false;
        text = QString::fromUtf8(m_data, qsizetype(length));
        skip(length);
        return true;
    }
    // `count` items of T into `out`, only when that many bytes are there.
    template <typename T>
    bool getArray(std::vector<T>& out, std::size_t count) {
        // Dividing the bytes left avoids overflowing count * sizeof(T). Example: 20 bytes left
        // hold 10 int16 or 5 floats.
        if (count > std::size_t(m_left) / sizeof(T)) return false;
        out.resize(count);
        std::memcpy(out.data(), m_data, count * sizeof(T));
        skip(count * sizeof(T));
        return true;
    }
    qsizetype left() const { return m_left; }

private:
    void skip(std::size_t n) {
        m_data += n;
        m_left -= qsizetype(n);
    }
    const char* m_data;
    qsizetype m_left;
};

FitsWire::Malformed malformed(const char* what) {
    return FitsWire::Malformed{QString::fromLatin1(what)};
}

}  // namespace

quint64 FitsWire::hash(const char* data, qsizetype size) {
    // Each byte is XORed into the hash, which is then multiplied by a fixed 64-bit constant, for
    // every byte of the range.
    quint64 h = 14695981039346656037ULL;
    for (qsizetype i = 0; i < size; ++i) {
        h ^= quint8(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

QByteArray FitsWire::encode(const FitsImage::Result& result) {
    Writer w;
    w.bytes.append(kMagic, sizeof kMagic);
    w.put(kVersion);
    if (const auto* error = std::get_if<FitsError>(&result)) {
        // Kind 1 is an error: its fault as a number, then its message.
        w.put(quint32(1));
        w.put(quint32(error->fault));
        w.put(error->message);
    } else {
        const FitsImage& image = std::get<FitsImage>(result);
        w.put(quint32(0));
        w.put(qint32(image.m_width));
        w.put(qint32(image.m_height));
        w.put(qint32(image.m_bitpix));
        w.put(image.m_scale);
        w.put(image.m_zero);
        w.put(image.m_limit);
        // At most half of kMaxStrings cards, and half of notes, are written, which stays within
        // what decode accepts.
        const auto keys = std::min<std::size_t>(image.m_keys.size(), kMaxStrings / 2);
        w.put(quint32(keys));
        for (std::size_t i = 0; i < keys; ++i) {
            w.put(QString::fromLatin1(image.m_keys[i].first));
            w.put(image.m_keys[i].second);
        }
        const auto notes = std::min<qsizetype>(image.m_notes.size(), kMaxStrings / 2);
        w.put(quint32(notes));
        for (qsizetype i = 0; i < notes; ++i) w.put(image.m_notes[i]);
        // The stored numbers are a third of the bytes of the values made from them.
        const bool stored = !image.m_stored.empty();
        w.put(quint32(stored ? 1 : 0));
        if (stored) {
            w.bytes.append(reinterpret_cast<const char*>(image.m_stored.data()),
                           qsizetype(image.m_stored.size() * sizeof(std::int16_t)));
        } else {
            w.bytes.append(reinterpret_cast<const char*>(image.m_values.data()),
                           qsizetype(image.m_values.size() * sizeof(float)));
        }
    }
    // The hash covers the mark and every field; decode recomputes it before reading anything else.
    w.put(hash(w.bytes.constData(), w.bytes.size()));
    return w.bytes;
}

std::variant<FitsImage::Result, FitsWire::Malformed> FitsWire::decode(const QByteArray& bytes) {
    if (bytes.size() < qsizetype(sizeof kMagic + sizeof(quint64))) return malformed("too short");
    if (std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0) return malformed("no mark");
    // The last eight bytes are the hash; body is everything before them.
    const qsizetype body = bytes.size() - qsizetype(sizeof(quint64));
    quint64 written = 0;
    std::memcpy(&written, bytes.constData() + body, sizeof written);
    if (written != hash(bytes.constData(), body)) return malformed("hash");

    // Reads only the fields between the mark and the hash, without copying them.
    Reader in(QByteArray::fromRawData(bytes.constData() + sizeof kMagic,
                                      body - qsizetype(sizeof kMagic)));
    quint32 version = 0;
    quint32 kind = 0;
    if (!in.get(version) || version != kVersion) return malformed("version");
    if (!in.get(kind) || kind > 1) return malformed("kind");
    if (kind == 1) {
        quint32 fault = 0;
        QString message;
        if (!in.get(fault) || fault > quint32(FitsFault::Truncated) || !in.get(message) ||
            in.left() != 0) {
            return malformed("error");
        }
        return FitsImage::Result{FitsError{FitsFault(fault), message}};
    }

    FitsImage image;
    qint32 width = 0;
    qint32 height = 0;
    qint32 bitpix = 0;
    if (!in.get(width) || !in.get(height) || !in.get(bitpix) || !in.get(image.m_scale) ||
        !in.get(image.m_zero) || !in.get(image.m_limit)) {
        return malformed("size");
    }
    // The same pixel bound as for reading a file, checked by division so it cannot overflow.
    if (width <= 0 || height <= 0 || width > FitsImage::kMaxPixels / height)
        return malformed("size");
    // The test !(limit <= 65535) also refuses a NaN limit.
    if (!std::isfinite(image.m_scale) || image.m_scale == 0 || !std::isfinite(image.m_zero) ||
        !(image.m_limit <= 65535)) {
        return malformed("scale");
    }
    image.m_width = width;
    image.m_height = height;
    image.m_bitpix = bitpix;
    quint32 keys = 0;
    // Each string is read only after its length is checked against the bytes left, so a large
    // count in a short buffer fails on the bytes rather than on memory.
    if (!in.get(keys) || keys > kMaxStrings) return malformed("keys");
    for (quint32 i = 0; i < keys; ++i) {
        QString key;
        QString value;
        if (!in.get(key) || !in.get(value)) return malformed("keys");
        // Keys go back to Latin-1, the form encode converted them from.
        image.m_keys.emplace_back(key.toLatin1(), value);
    }
    quint32 notes = 0;
    if (!in.get(notes) || notes > kMaxStrings) return malformed("notes");
    for (quint32 i = 0; i < notes; ++i) {
        QString note;
        if (!in.get(note)) return malformed("notes");
        image.m_notes << note;
    }
    quint32 form = 0;
    if (!in.get(form) || form > 1) return malformed("form");
    const auto count = std::size_t(width) * std::size_t(height);
    if (form == 1) {
        // Stored numbers are accepted only with BITPIX 16; the values are rebuilt from them with
        // the same single-precision scale and offset as readPixels uses.
        if (bitpix != 16 || !in.getArray(image.m_stored, count)) return malformed("pixels");
        image.m_values.resize(count);
        const auto scale = float(image.m_scale);
        const auto zero = float(image.m_zero);
        for (std::size_t i = 0; i < count; ++i)
            image.m_values[i] = scale * float(image.m_stored[i]) + zero;
    } else if (!in.getArray(image.m_values, count)) {
        return malformed("pixels");
    }
    // Bytes left over before the hash mean the layout does not match.
    if (in.left() != 0) return malformed("trailing bytes");
    // The reader has replaced undefined values already; a value that is still not finite
    // must not reach the statistics, so it is shown at the first finite one's level.
    float fallback = 0;
    // The fallback stays 0 when no value is finite.
    for (float v : image.m_values) {
        if (std::isfinite(v)) {
            fallback = v;
            break;
        }
    }
    for (float& v : image.m_values) {
        if (!std::isfinite(v)) v = fallback;
    }
    return FitsImage::Result{std::move(image)};
}

}  // namespace fitsread
