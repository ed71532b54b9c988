#pragma once

#include <QString>
#include <QStringList>

namespace indi {

// The name of a local upload by INDI's convention: `prefix` with its first "XXX" replaced by
// one more than the highest number that names of that form carry among `present` (at least
// `above` + 1, three digits at least), then ".fits". A prefix without "XXX" gives PREFIX.fits
// while that is free; once it is taken, the frames go on as "PREFIX_XXX" would name them, so
// a frame always has a name of its own. Numbers of more than 18 digits are not counted, so the
// next number never overflows. Path separators in the prefix become "_", so a client's prefix
// never leaves the directory.
// "IMAGE_XXX" among none -> "IMAGE_001.fits"; beside "IMAGE_007.fits" -> "IMAGE_008.fits";
// "flat" beside "flat.fits" -> "flat_001.fits".
QString NextUploadName(const QStringList& present, const QString& prefix, qint64 above = 0);

// NextUploadName among the names in `directory`.
QString UploadFileName(const QString& directory, const QString& prefix, qint64 above = 0);

// The number NextUploadName put in place of "XXX" in `name` made from `prefix`; 0 if none.
qint64 UploadNumber(const QString& name, const QString& prefix);

// The prefix that names `name` as one of a numbered series: its last run of digits becomes
// "XXX" ("M42_007_R.fits" -> "M42_XXX_R"); a name without digits is a prefix itself
// ("flat.fits" -> "flat").
QString SeriesPrefix(const QString& name);

}  // namespace indi
