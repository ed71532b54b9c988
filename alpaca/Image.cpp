#include "alpaca/Image.h"

#include <QtEndian>
#include <algorithm>

namespace alpaca {

namespace {

constexpr int kHeaderBytes = 44;
constexpr int kPixels = core::chip::kColumns * core::chip::kRows;

void PutInt32(char*& out, qint32 value) {
    qToLittleEndian(value, out);
    out += 4;
}

QByteArray Header(int errorNumber, quint32 clientId, quint32 serverId, int imageType,
                  int transmissionType, int rank, int dim1, int dim2, qsizetype extra) {
    QByteArray bytes(kHeaderBytes + extra, Qt::Uninitialized);
    char* out = bytes.data();
    PutInt32(out, 1);  // MetadataVersion
    PutInt32(out, errorNumber);
    PutInt32(out, qint32(clientId));
    PutInt32(out, qint32(serverId));
    PutInt32(out, kHeaderBytes);  // DataStart
    PutInt32(out, imageType);
    PutInt32(out, transmissionType);
    PutInt32(out, rank);
    PutInt32(out, dim1);
    PutInt32(out, dim2);
    PutInt32(out, 0);  // Dimension3: none for a monochrome image
    return bytes;
}

// Writes `value` in decimal at `out`, returns the end.
char* PutDecimal(char* out, int value) {
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    char digits[8];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

}  // namespace

bool Subframe::insideChip() const {
    return numX >= 1 && numY >= 1 && startX >= 0 && startY >= 0 &&
           startX <= core::chip::kColumns - numX && startY <= core::chip::kRows - numY;
}

Image ImageFromReadout(QByteArrayView readout, const Subframe& area) {
    Image image;
    if (!area.insideChip() || readout.size() < core::chip::kImageBytes) return image;
    image.width = area.numX;
    image.height = area.numY;
    image.pixels.resize(std::size_t(area.numX) * area.numY);
    const auto* bytes = reinterpret_cast<const uchar*>(readout.data());
    qint16* out = image.pixels.data();
    for (int x = area.startX; x < area.startX + area.numX; ++x) {
        for (int y = area.startY; y < area.startY + area.numY; ++y) {
            // The orientation stated in Image.h.
            const int k = kPixels - 1 - (core::chip::kColumns * y + x);
            *out++ = qint16(quint16(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
        }
    }
    return image;
}

QByteArray ImageBytes(const Image& image, quint32 clientId, quint32 serverId) {
    const bool negative = std::any_of(image.pixels.begin(), image.pixels.end(),
                                      [](qint16 value) { return value < 0; });
    const qsizetype count = qsizetype(image.pixels.size());
    QByteArray bytes = Header(0, clientId, serverId, element::kInt32,
                              negative ? element::kInt16 : element::kUInt16, 2, image.width,
                              image.height, count * 2);
    // Both forms have the same bits: two's complement for Int16, the plain word for UInt16.
    qToLittleEndian<qint16>(image.pixels.data(), count, bytes.data() + kHeaderBytes);
    return bytes;
}

QByteArray ImageBytesError(int errorNumber, const QString& message, quint32 clientId,
                           quint32 serverId) {
    const QByteArray text = message.toUtf8();
    QByteArray bytes = Header(errorNumber, clientId, serverId, 0, 0, 0, 0, 0, text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + kHeaderBytes);
    return bytes;
}

QByteArray ImageArrayJson(const Image& image, quint32 clientId, quint32 serverId) {
    QByteArray head = "{\"ClientTransactionID\":" + QByteArray::number(clientId) +
                      ",\"ServerTransactionID\":" + QByteArray::number(serverId) +
                      ",\"ErrorNumber\":0,\"ErrorMessage\":\"\",\"Type\":2,\"Rank\":2,\"Value\":[";
    // At most 7 characters a value ("-32768,") and 3 a column ("[],"); the digits are written
    // straight into the buffer, which is cut to its length at the end.
    const qsizetype most =
        head.size() + qsizetype(image.pixels.size()) * 7 + qsizetype(image.width) * 3 + 4;
    QByteArray body(most, Qt::Uninitialized);
    char* out = std::copy(head.begin(), head.end(), body.data());
    const qint16* pixel = image.pixels.data();
    for (int x = 0; x < image.width; ++x) {
        if (x) *out++ = ',';
        *out++ = '[';
        for (int y = 0; y < image.height; ++y) {
            if (y) *out++ = ',';
            out = PutDecimal(out, *pixel++);
        }
        *out++ = ']';
    }
    *out++ = ']';
    *out++ = '}';
    body.truncate(out - body.data());
    return body;
}

}  // namespace alpaca
