// tessaly-fits-reader -- PATH
//
// Reads one FITS file with CFITSIO, as the image preview does, and writes the image or the
// error to standard output in the FitsWire form. It runs apart from the program so that a fault
// on a hostile file (a crash, a runaway allocation, an endless loop) ends only this process:
// it limits itself to 1 GiB of address space and 10 s of processor time before it reads.
// Exit status 0 when an answer was written (the file's error is an answer too), 2 on misuse,
// 1 when the answer could not be written.

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fitsread/FitsImage.h"
#include "fitsread/FitsWire.h"

namespace {

constexpr rlim_t kAddressSpaceBytes = rlim_t(1) << 30;
constexpr rlim_t kProcessorSeconds = 10;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

}  // namespace

// Under AddressSanitizer, which reserves terabytes of address space for itself, the memory
// limit is its allocator's: more than 1 GiB at once fails, as it would under RLIMIT_AS.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024:hard_rss_limit_mb=1024";
}

namespace {

void limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit wanted{soft, hard};
    if (::setrlimit(resource, &wanted) != 0) std::perror("tessaly-fits-reader: setrlimit");
}

bool writeAll(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: tessaly-fits-reader -- PATH\n");
        return 2;
    }
    if (!kAddressSanitizer) limit(RLIMIT_AS, kAddressSpaceBytes, kAddressSpaceBytes);
    // SIGXCPU at 10 s, SIGKILL a second later if that is caught or ignored.
    limit(RLIMIT_CPU, kProcessorSeconds, kProcessorSeconds + 1);
    // No core files of hostile input.
    limit(RLIMIT_CORE, 0, 0);

    const QString path = QFile::decodeName(argv[2]);
    return writeAll(fitsread::FitsWire::encode(fitsread::FitsImage::readInProcess(path))) ? 0 : 1;
}
