#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <system_error>

#include "files/FileSystem.h"

namespace files {

// How far one image file has been written, with the file's length at that point.
enum class WriteStage { Header, Image, Fill };

struct ImageFileResult {
    QString name;           // the name the file got (or was meant to get)
    QString path;           // directory + "/" + name
    std::error_code error;  // empty when the file is complete on the disk under `name`
    // With an empty `error`: the directory could not be flushed, so the name may not survive a
    // power cut (the file is saved all the same).
    std::error_code directoryError;
};

// The hidden name the bytes of `name` are written under before the file takes `name`:
// ".NAME.XXXXXXXX.part" with eight random hexadecimal digits. It never ends in ".fit", so
// nothing that looks for images picks up a half-written one.
QString HiddenImageName(const QString& name);

// The name a hidden name carries (".M42_3.fit.0a1b2c3d.part" -> "M42_3.fit"); empty for any
// name HiddenImageName does not make.
QString NameInHiddenName(const QString& hiddenName);

// The program's one pixel transform: the camera's image (its first 442,368 bytes, pixels low
// byte first in readout order) put in the order its FITS files hold it, in place. Every byte is
// reversed, which makes each pixel high byte first, as FITS wants, and turns the frame half
// round. A buffer shorter than the image is first padded with blanks. The observatory's files
// and the INDI driver's image both use it.
void ToFileOrder(QByteArray& buffer);

// Writes one FITS file into `directory`: `header` (2,880 bytes), the first 442,368 bytes of
// `buffer` put in file order (ToFileOrder, in place),
// then 1,152 blanks. The bytes go to a new hidden file beside the final one, are flushed to the
// disk, and only then does the file take `name`; an existing file is never replaced: when `name`
// is taken meanwhile, `nextName()` gives the next candidate (an empty text gives up). On any
// failure the hidden file is removed, so no partial file is left, and `error` says why.
// `progress` (may be empty) is called after each of the three parts is written.
//
// `named` (may be empty) is called once the file stands complete under its final name, while
// the hidden name still holds it too; only then is the hidden name removed. A run killed in
// between leaves a hidden name that is the same file as its final name: start-up recovery
// (Recovery.h) then knows the file may lack what `named` records.
ImageFileResult WriteImageFile(FileSystem& fs, const QString& directory, const QString& name,
                               const QByteArray& header, QByteArray& buffer,
                               const std::function<QString()>& nextName,
                               const std::function<void(WriteStage, qint64 length)>& progress,
                               const std::function<void(const ImageFileResult&)>& named = {});

// The same durable save for a file of any layout: `parts` written one after the other under a
// hidden name, flushed, then given `name` (or the next from `nextName`) without replacing
// anything. `afterPart` (may be empty) is called with each part's index and the length so far.
ImageFileResult WriteFileDurably(FileSystem& fs, const QString& directory, const QString& name,
                                 const QList<QByteArrayView>& parts,
                                 const std::function<QString()>& nextName,
                                 const std::function<void(int part, qint64 length)>& afterPart = {},
                                 const std::function<void(const ImageFileResult&)>& named = {});

}  // namespace files
