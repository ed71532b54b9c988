#include "files/ImageFile.h"

#include <QRandomGenerator>
#include <algorithm>
#include <utility>

#include "files/FitsHeader.h"

namespace files {

namespace {

constexpr int kNameTries = 16;

// The hidden name the bytes are written under: never ends in ".fit", so nothing that looks
// for images picks up a half-written one.
QString HiddenName(const QString& name) {
    return u'.' + name + u'.' +
           QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0') +
           QStringLiteral(".part");
}

}  // namespace

ImageFileResult WriteImageFile(FileSystem& fs, const QString& directory, const QString& name,
                               const QByteArray& header, QByteArray& buffer,
                               const std::function<QString()>& nextName,
                               const std::function<void(WriteStage, qint64)>& progress) {
    ImageFileResult result{name, directory + u'/' + name, {}};
    if (buffer.size() < kImageBytes) buffer.append(kImageBytes - buffer.size(), ' ');

    QString hidden;
    int handle = -1;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        hidden = directory + u'/' + HiddenName(name);
        result.error = fs.CreateNew(hidden, handle);
        if (result.error != std::errc::file_exists) break;
    }
    if (result.error) return result;

    const auto report = [&](WriteStage stage, qint64 length) {
        if (progress) progress(stage, length);
    };
    const auto fail = [&](std::error_code error) {
        if (handle >= 0) fs.Close(handle);
        fs.Remove(hidden);
        result.error = error;
        return result;
    };

    if (auto error = fs.Write(handle, header)) return fail(error);
    report(WriteStage::Header, header.size());
    std::reverse(buffer.begin(), buffer.begin() + kImageBytes);
    if (auto error = fs.Write(handle, QByteArrayView(buffer.constData(), kImageBytes)))
        return fail(error);
    report(WriteStage::Image, header.size() + kImageBytes);
    static const QByteArray fill(kFillBytes, ' ');
    if (auto error = fs.Write(handle, fill)) return fail(error);
    report(WriteStage::Fill, header.size() + kImageBytes + kFillBytes);

    if (auto error = fs.Sync(handle)) return fail(error);
    const int closing = std::exchange(handle, -1);
    if (auto error = fs.Close(closing)) return fail(error);

    for (int attempt = 0;; ++attempt) {
        result.error = fs.Publish(hidden, result.path);
        if (result.error != std::errc::file_exists) break;
        const QString next = attempt + 1 < kNameTries && nextName ? nextName() : QString();
        if (next.isEmpty()) break;
        result.name = next;
        result.path = directory + u'/' + next;
    }
    if (result.error) return fail(result.error);
    // The name is only durable once the directory is; a file that may vanish at a power cut is
    // not reported as saved.
    result.error = fs.SyncDirectory(directory);
    return result;
}

}  // namespace files
