#pragma once

#include <QString>
#include <functional>

#include "fitsread/FitsImage.h"

// What the preview shows of a frame, worked out without a widget: the frame read (here, which
// reading a file gets), its figures, stretch, histogram and star measures, its rendering as a
// QImage, and the night's series of frames with the log's word on each. Qt Core and Gui only.

namespace analysis {

// Reads the file at `path` (a plain path: CFITSIO's bracket syntax is not applied) without
// putting the program at risk, whatever the file holds. Only a regular file is opened (a FIFO,
// a device, a directory or a link to one is refused at once). This program's own frames (their
// exact size and header layout) are read in this process; any other file is read by the reader
// program (fitsread::ReaderProcess), limited in memory and time, so that a fault of CFITSIO on
// a hostile file costs only that file. Safe to call from any thread; never throws.
// Errors, with the file name in the message: Unreadable when it cannot be opened or read (or
// the reader failed on it, with the reason), NotFits when CFITSIO finds no FITS header,
// Unsupported when it holds no image to show, Truncated when the pixels (or any other length
// the header declares) end early.
// `whileWaiting` is called while the reader program is waited for (ReaderProcess).
fitsread::FitsImage::Result readImage(const QString& path,
                                      const std::function<void(bool fresh)>& whileWaiting = {});

}  // namespace analysis
