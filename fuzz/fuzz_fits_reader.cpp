// libFuzzer target for the FITS reading: the bytes are a file read as the reader program reads
// it (CFITSIO in this process, every declared length checked), then the answer it would give
// is decoded again as the program decodes it, and must come back the same. The bytes are also
// given to the answer's decoder as an answer with a valid hash, the program's other input
// from outside.
//
// A tile-compressed image or a file with a table is read through the reader program instead
// (ReaderProcess, with the tessaly-fits-reader built next to this target): CFITSIO's
// decompressor crashes on damaged tiles, and its parsing of a table's column keywords overruns
// a buffer on some names, faults of the library that the program contains by reading every
// foreign file in that process. There the check is that any file gives a result and this
// process goes on.

#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fitsread/FitsImage.h"
#include "fitsread/FitsWire.h"
#include "fitsread/ReaderProcess.h"

using fitsread::FitsImage;
using fitsread::FitsWire;

namespace {

// A file in memory with a path: a regular file to the reading, with no disk traffic.
int memoryFile() {
    static const int fd = memfd_create("fuzz.fits", MFD_CLOEXEC);
    return fd;
}

// Whether CFITSIO would decompress a tile-compressed image (ZIMAGE = T) or parse a table's
// columns (XTENSION = 'BINTABLE' or 'TABLE'); keywords in any case.
bool readThroughReader(const std::uint8_t* data, std::size_t size) {
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).toUpper();
    return text.contains("ZIMAGE") || text.contains("BINTABLE") || text.contains("'TABLE");
}

bool same(const FitsImage::Result& a, const FitsImage::Result& b) {
    if (a.index() != b.index()) return false;
    if (const auto* e = std::get_if<fitsread::FitsError>(&a)) {
        const auto& f = std::get<fitsread::FitsError>(b);
        return e->fault == f.fault && e->message == f.message;
    }
    const auto& x = std::get<FitsImage>(a);
    const auto& y = std::get<FitsImage>(b);
    return x.width() == y.width() && x.height() == y.height() && x.bitpix() == y.bitpix() &&
           x.values().size() == y.values().size() &&
           std::memcmp(x.values().data(), y.values().data(), x.values().size() * 4) == 0 &&
           x.stored() == y.stored() && x.notes() == y.notes() &&
           x.text("OBJECT") == y.text("OBJECT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
    if (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();

    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (readThroughReader(data, size)) {
        // The reader program opens the same file through its own /proc/PID/fd.
        const auto result =
            fitsread::ReaderProcess::read(QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd));
        if (const auto* e = std::get_if<fitsread::FitsError>(&result); e && e->message.isEmpty())
            std::abort();
        return 0;
    }
    const FitsImage::Result read = FitsImage::readInProcess(path);
    if (const auto* image = std::get_if<FitsImage>(&read)) {
        for (float v : image->values()) {
            if (!std::isfinite(v)) std::abort();  // never handed on
        }
    }
    const auto decoded = FitsWire::decode(FitsWire::encode(read));
    const auto* back = std::get_if<FitsImage::Result>(&decoded);
    if (!back || !same(read, *back)) std::abort();

    QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    const quint64 hash = FitsWire::hash(answer.constData(), answer.size());
    answer.append(reinterpret_cast<const char*>(&hash), sizeof hash);
    (void)FitsWire::decode(answer);
    return 0;
}
