/*
 * Writes an image file so that it appears under its final name only once it is complete.
 * WriteImageFile puts the camera buffer into file order and passes header, image and blank fill to
 * WriteFileDurably. That function writes a randomly named hidden file, syncs and closes it, and
 * publishes it under the first free name without replacing anything. It then syncs the directory,
 * reports through `named`, and only after that drops the hidden name. HiddenImageName and
 * NameInHiddenName make and recognize those hidden names.
 */
#include "files/ImageFile.h"

#include <QRandomGenerator>
#include <algorithm>
#include <utility>

#include "files/FileNaming.h"
#include "files/FitsHeader.h"

namespace files {

namespace {

// Random hidden names that collide are tried again; sixteen collisions in a row mean the
// directory is not behaving like one.
constexpr int kHiddenNameTries = 16;
constexpr int kRandomDigits = 8;
const QString kHiddenEnd = QStringLiteral(".part");

}  // namespace

// The name "a.fits" with random value 0x3f gives ".a.fits.0000003f.part". A 32-bit number never
// needs more than eight hex digits, and QString::number writes them in lowercase.
QString HiddenImageName(const QString& name) {
    return u'.' + name + u'.' +
           QString::number(QRandomGenerator::global()->generate(), 16)
               .rightJustified(kRandomDigits, u'0') +
           kHiddenEnd;
}

QString NameInHiddenName(const QString& hiddenName) {
    // The tail is a dot, eight digits and ".part", 14 characters in all. Requiring more than 15
    // leaves at least one character of name. For ".a.fits.0000003f.part" (21 characters), the dot
    // sits at index 7 and the name is "a.fits".
    const qsizetype tail = 1 + kRandomDigits + kHiddenEnd.size();
    if (!hiddenName.startsWith(u'.') || !hiddenName.endsWith(kHiddenEnd) ||
        hiddenName.size() <= 1 + tail)
        return {};
    const qsizetype dot = hiddenName.size() - tail;
    if (hiddenName[dot] != u'.') return {};
    for (QChar c : QStringView(hiddenName).mid(dot + 1, kRandomDigits))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return {};
    return hiddenName.mid(1, dot - 1);
}

void ToFileOrder(QByteArray& buffer) {
    // A short buffer is padded before the reversal, so its blanks end up at the start of the image
    // in the file: 442,000 received bytes leave 368 leading blanks. Bytes beyond kImageBytes are
    // left alone and never written.
    if (buffer.size() < kImageBytes) buffer.append(kImageBytes - buffer.size(), ' ');
    std::reverse(buffer.begin(), buffer.begin() + kImageBytes);
}

ImageFileResult WriteImageFile(FileSystem& fs, const QString& directory, const QString& name,
                               const QByteArray& header, QByteArray& buffer,
                               const std::function<QString()>& nextName,
                               const std::function<void(WriteStage, qint64)>& progress,
                               const std::function<void(const ImageFileResult&)>& named) {
    // The caller's buffer is reversed in place.
    ToFileOrder(buffer);
    static const QByteArray fill(kFillBytes, ' ');
    static constexpr WriteStage kStages[] = {WriteStage::Header, WriteStage::Image,
                                             WriteStage::Fill};
    return WriteFileDurably(
        fs, directory, name,
        {QByteArrayView(header), QByteArrayView(buffer.constData(), kImageBytes),
         QByteArrayView(fill)},
        nextName,
        [&](int part, qint64 length) {
            // Part indexes 0 to 2 map to the three stages. With a 2,880-byte header, the lengths
            // reported are 2,880, 445,248 and 446,400.
            if (progress) progress(kStages[part], length);
        },
        named);
}

ImageFileResult WriteFileDurably(FileSystem& fs, const QString& directory, const QString& name,
                                 const QList<QByteArrayView>& parts,
                                 const std::function<QString()>& nextName,
                                 const std::function<void(int, qint64)>& afterPart,
                                 const std::function<void(const ImageFileResult&)>& named) {
    ImageFileResult result{name, directory + u'/' + name, {}, {}};

    QString hidden;
    int handle = -1;
    // Only a name collision retries with fresh random digits, and any other error stops at once.
    // Sixteen collisions in a row return EEXIST.
    for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
        hidden = directory + u'/' + HiddenImageName(name);
        result.error = fs.CreateNew(hidden, handle);
        if (result.error != std::errc::file_exists) break;
    }
    // Nothing was created, so there is nothing to remove.
    if (result.error) return result;

    const auto fail = [&](std::error_code error) {
        // Errors from this cleanup are ignored, so the first error is the one reported.
        if (handle >= 0) fs.Close(handle);
        fs.Remove(hidden);
        result.error = error;
        return result;
    };

    qint64 length = 0;
    for (int part = 0; part < parts.size(); ++part) {
        if (auto error = fs.Write(handle, parts[part])) return fail(error);
        length += parts[part].size();
        if (afterPart) afterPart(part, length);
    }

    if (auto error = fs.Sync(handle)) return fail(error);
    // The handle is cleared before Close, so a failing Close leads fail() to remove the file
    // without closing it a second time.
    const int closing = std::exchange(handle, -1);
    if (auto error = fs.Close(closing)) return fail(error);

    for (int attempt = 0;; ++attempt) {
        result.error = fs.Publish(hidden, result.path);
        if (result.error != std::errc::file_exists) break;
        // On EEXIST the caller may offer the next free name, up to kNameTries names in all. With
        // no callback or no name left, EEXIST stands.
        const QString next = attempt + 1 < kNameTries && nextName ? nextName() : QString();
        if (next.isEmpty()) break;
        // The result follows the last name tried, so a failure reports that name.
        result.name = next;
        result.path = directory + u'/' + next;
    }
    // A failed publish removes the hidden file, so no partial file is left behind.
    if (result.error) return fail(result.error);
    // The name is only durable once the directory is; the caller says so when it is not.
    result.directoryError = fs.SyncDirectory(directory);
    // Where hard links exist, `named` runs while both names still exist, before the hidden one is
    // removed.
    if (named) named(result);
    // Without hard links the file was renamed and the hidden name is already gone.
    fs.Remove(hidden);
    return result;
}

}  // namespace files
