#pragma once
// What must hold in a night directory after any interrupted run and a restart: no hidden file,
// every image file complete and readable with CFITSIO, and one save line for each image file,
// none for a file that is not there.

#include <fitsio.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "files/FitsHeader.h"
#include "files/Logs.h"

// Empty when CFITSIO opens `path` as a 384 x 576 16-bit image and reads every pixel; else why
// not.
inline QString CfitsioProblem(const QString& path) {
    fitsfile* fits = nullptr;
    int status = 0;
    const QByteArray name = QFile::encodeName(path);
    if (fits_open_file(&fits, name.constData(), READONLY, &status))
        return QStringLiteral("open: %1").arg(status);
    int naxis = 0, bitpix = 0;
    long size[2] = {0, 0};
    fits_get_img_param(fits, 2, &bitpix, &naxis, size, &status);
    QVector<short> pixels(384 * 576);
    long first[2] = {1, 1};
    fits_read_pix(fits, TSHORT, first, pixels.size(), nullptr, pixels.data(), nullptr, &status);
    fits_close_file(fits, &status);
    if (status || bitpix != 16 || naxis != 2 || size[0] != 384 || size[1] != 576)
        return QStringLiteral("read: status %1, %2 axes %3 x %4")
            .arg(status)
            .arg(naxis)
            .arg(size[0])
            .arg(size[1]);
    return {};
}

// Every breach of the rules in `night`, with `logPath` its night log; empty when none.
inline QStringList NightDirectoryBreaches(const QString& night, const QString& logPath) {
    QStringList breaches;
    const QDir dir(night);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.startsWith(u'.')) breaches << QStringLiteral("hidden file ") + name;
    }
    QFile log(logPath);
    log.open(QIODevice::ReadOnly);
    QStringList saveLines;
    for (const QString& line : QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n")))
        if (const QString name = files::SaveLineFileName(line); !name.isEmpty()) saveLines << name;
    const QStringList images = dir.entryList({QStringLiteral("*.fit")}, QDir::Files);
    for (const QString& image : images) {
        if (QFileInfo(dir.filePath(image)).size() != files::kFitsFileBytes)
            breaches << QStringLiteral("short file ") + image;
        else if (const QString problem = CfitsioProblem(dir.filePath(image)); !problem.isEmpty())
            breaches << image + QStringLiteral(": ") + problem;
        if (saveLines.count(image) != 1)
            breaches
                << QStringLiteral("%1 save lines for %2").arg(saveLines.count(image)).arg(image);
    }
    for (const QString& named : saveLines)
        if (!images.contains(named)) breaches << QStringLiteral("save line without file ") + named;
    return breaches;
}
