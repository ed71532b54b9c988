#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "fitsread/FitsImage.h"

namespace fitsread {

// Runs the reader program (fitsread/reader) on one file we did not write: it reads the file
// with CFITSIO under its own limits (1 GiB of address space, 10 s of processor time) and
// answers with the image or the error (FitsWire). This side waits at most `wall` for it, reads
// the answer as hostile input, and turns a crash, an abort, a hang or a malformed answer into
// an Unreadable error with the reason, so that whatever CFITSIO does on a file costs only that
// file. Blocks the calling thread until the answer; safe on any thread, never throws.
class ReaderProcess {
public:
    static constexpr std::chrono::milliseconds kWall{20000};
    // While it waits for the reader, the calling thread calls `whileWaiting` (when given) every
    // kRefresh, with true the first time: the window thread keeps its windows drawn there.
    static constexpr std::chrono::milliseconds kRefresh{20};
    using WhileWaiting = std::function<void(bool fresh)>;

    // The reader program: $TESSALY_FITS_READER when set; else tessaly-fits-reader next to this
    // program, then in ../libexec/tessaly beside it, then in the installed libexec directory.
    static QString program();

    // The file's result as FitsImage::readInProcess gives it; an error names the file.
    static FitsImage::Result read(const QString& path,
                                  const QString& program = ReaderProcess::program(),
                                  std::chrono::milliseconds wall = kWall,
                                  const WhileWaiting& whileWaiting = {});

private:
    static FitsImage::Result readNamed(const QString& path, const QString& program,
                                       std::chrono::milliseconds wall,
                                       const WhileWaiting& whileWaiting);
};

}  // namespace fitsread
