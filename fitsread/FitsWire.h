#pragma once

#include <QByteArray>

#include "fitsread/FitsImage.h"

namespace fitsread {

// The reader program's answer on its standard output: a read image (its size, type, scale,
// header values, notes and pixels) or the error, in a plain binary form of this machine's
// byte order:
//   "TSFR" u32:version u32:kind(0 image, 1 error)
//   error: u32:fault string:message
//   image: i32:width i32:height i32:bitpix f64:scale f64:zero f64:limit
//          u32:keys (string:key string:value)... u32:notes string:note...
//          u32:form(0 float values, 1 stored 16-bit numbers) then width x height of them
//   u64: FNV-1a hash of every byte before it
// where a string is u32:length and that many bytes of UTF-8.
//
// decode() takes the answer as hostile input: every count and length is bounded (the image by
// FitsImage::kMaxPixels) and checked against the bytes there are before anything is
// allocated, the hash must match and nothing may follow; values that are not finite are
// replaced as the reading does. An answer that breaks any of this is Malformed, saying how.
class FitsWire {
public:
    struct Malformed {
        QString what;
    };

    static QByteArray encode(const FitsImage::Result& result);
    // The hash that ends an answer, of `size` bytes at `data`.
    static quint64 hash(const char* data, qsizetype size);
    static std::variant<FitsImage::Result, Malformed> decode(const QByteArray& bytes);
};

}  // namespace fitsread
