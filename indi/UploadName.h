#pragma once

#include <QString>

namespace indi {

// The name of a local upload by INDI's convention: `prefix` with its first "XXX" replaced by
// the highest number that files named that way carry in `directory` plus one (at least
// `above` + 1, three digits at least), then ".fits". A prefix without "XXX" is used as it is.
// Path separators in the prefix become "_", so a client's prefix never leaves the directory.
// "IMAGE_XXX" in an empty directory -> "IMAGE_001.fits"; beside "IMAGE_007.fits" ->
// "IMAGE_008.fits".
QString UploadFileName(const QString& directory, const QString& prefix, int above = 0);

// The number UploadFileName put in place of "XXX" in `name` made from `prefix`; 0 if none.
int UploadNumber(const QString& name, const QString& prefix);

}  // namespace indi
