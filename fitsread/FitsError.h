#pragma once

#include <QString>

#include "core/Error.h"

namespace fitsread {

// Why a file could not be shown. The kind lets callers (and tests) tell the cases apart;
// the message is the text the operator reads in the preview window.
enum class FitsFault {
    Unreadable,   // the file could not be opened or read
    NotFits,      // CFITSIO finds no FITS header (no SIMPLE = T, malformed card, no END)
    Unsupported,  // FITS, but no image of at least two axes, or one too large to show
    Truncated,    // the header promises more pixel data than the file holds
};

struct FitsError {
    FitsFault fault;
    QString message;

    core::Error toError() const { return core::Error{message}; }
};

}  // namespace fitsread
