#pragma once
// Night directories as the program writes them, for the export's tests, its tool checks and
// its benchmark: frames saved by the program's own writer (files::WriteImageFile with the
// observatory's header) and night log lines made by the program's own line builders. The
// frames are plausible for a reduction: a bias level with read noise, dark current growing
// with the exposure, flats with a gradient, lights with sky and a few stars, every value below
// 32768 (the files' BZERO is 0).

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTime>
#include <cmath>

#include "core/Error.h"
#include "files/FileNaming.h"
#include "files/FileSystem.h"
#include "files/FitsHeader.h"
#include "files/ImageFile.h"
#include "files/Logs.h"

namespace nightfixture {

struct Frame {
    QString name;
    QString object;
    QString exposureText;
    QDate exposureDate;  // local date and time the exposure started
    QTime start;
    QDate saveDate;             // the date the file was written
    bool olderVersion = false;  // DATE-OBS and the save line carry the save date
    QString ra = QStringLiteral("00 00 00.000");
    QString dec = QStringLiteral("+00 00 00.000");
    QString temperature = QStringLiteral("-45.3");
    quint32 seed = 1;
};

constexpr int kColumns = 384;
constexpr int kRows = 576;

// The camera's image (readout order, pixels low byte first) for a frame of this target and
// exposure: what the controller would send.
inline QByteArray CameraImage(const Frame& frame) {
    const double seconds = files::FitsExposureValue(frame.exposureText).toDouble();
    const QString kind = frame.object.trimmed();
    QRandomGenerator noise(frame.seed);
    QByteArray image(files::kImageBytes, '\0');
    for (int p = 0; p < kColumns * kRows; ++p) {
        const int x = p % kColumns, y = p / kColumns;
        double value = 500 + (noise.bounded(11) - 5);           // bias and read noise
        value += 0.2 * seconds * (1 + (p % 97 == 0 ? 20 : 0));  // dark current, warm pixels
        if (kind == u"Flat") {
            value += 15000 * (0.8 + 0.2 * x / kColumns) * (0.9 + 0.1 * y / kRows);
        } else if (kind != u"Dark" && kind != u"Bias" && seconds > 0) {
            value += 5 * seconds;  // sky
            for (int star = 0; star < 5; ++star) {
                const double cx = 60 + star * 60, cy = 100 + star * 90;
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                value += 300 * seconds * std::exp(-r2 / 8);
            }
        }
        const quint16 v = quint16(std::clamp(value, 0.0, 32767.0));
        image[2 * p] = char(v & 0xFF);
        image[2 * p + 1] = char(v >> 8);
    }
    return image;
}

inline files::FitsHeaderValues HeaderOf(const Frame& frame) {
    files::FitsHeaderValues v;
    v.object = frame.object;
    v.saveDate = frame.saveDate;
    v.exposureDate = frame.olderVersion ? frame.saveDate : frame.exposureDate;
    v.exposureStart = frame.start;
    v.exposureText = frame.exposureText;
    v.observatoryUrl = QStringLiteral("https://observatory.example/");
    v.chipTemperature = frame.temperature + QString(75, u' ');
    v.targetRa = frame.ra;
    v.targetDec = frame.dec;
    return v;
}

// Saves the frame into `directory` as the program does and returns the save line for the log.
inline QString SaveFrame(const QString& directory, const Frame& frame,
                         const QByteArray& image = {}) {
    QByteArray buffer = image.isEmpty() ? CameraImage(frame) : image;
    const files::ImageFileResult result =
        files::WriteImageFile(files::SystemFileSystem(), directory, frame.name,
                              files::FitsHeader(HeaderOf(frame)), buffer, {}, {});
    if (result.error) return {};
    return files::SaveLine(frame.olderVersion ? frame.saveDate : frame.exposureDate, frame.start,
                           frame.name, frame.exposureText);
}

inline bool AppendLines(const QString& logPath, const QStringList& lines) {
    for (const QString& line : lines)
        if (files::AppendLogLine(logPath, line)) return false;
    return true;
}

// A night that begins on 13 December 2026 and crosses midnight, written by an older version
// of the program (DATE-OBS and save lines dated by the save): three biases, three darks of
// 30 s, three flats of 5 s, then lights of 30 s of M 42, the first begun at 23:59:10 and saved
// after midnight.
inline QList<Frame> CrossingNightFrames() {
    const QDate night(2026, 12, 13);
    const QDate next = night.addDays(1);
    QList<Frame> frames;
    quint32 seed = 1;
    const auto add = [&](const QString& name, const QString& object, const QString& seconds,
                         const QDate& date, const QTime& start, const QDate& saved) {
        Frame f;
        f.name = name;
        f.object = object;
        f.exposureText = seconds;
        f.exposureDate = date;
        f.start = start;
        f.saveDate = saved;
        f.olderVersion = true;
        f.seed = seed++;
        if (!object.startsWith(u"Bias") && !object.startsWith(u"Dark") &&
            !object.startsWith(u"Flat")) {
            f.ra = QStringLiteral("05 35 17.300");
            f.dec = QStringLiteral("-05 23 28.00");
        }
        frames << f;
    };
    for (int i = 1; i <= 3; ++i)
        add(QStringLiteral("Bias_%1.fit").arg(i), QStringLiteral("Bias"), QStringLiteral("0"),
            night, QTime(19, 40, 10 * i), night);
    for (int i = 1; i <= 3; ++i)
        add(QStringLiteral("Dark_%1.fit").arg(i), QStringLiteral("Dark"), QStringLiteral("30"),
            night, QTime(19, 45 + i, 0), night);
    for (int i = 1; i <= 3; ++i)
        add(QStringLiteral("Flat_%1.fit").arg(i), QStringLiteral("Flat"), QStringLiteral("5"),
            night, QTime(19, 55, 10 * i), night);
    add(QStringLiteral("M42Or_1.fit"), QStringLiteral("M 42 Orion          "), QStringLiteral("30"),
        night, QTime(23, 58, 10), night);
    add(QStringLiteral("M42Or_2.fit"), QStringLiteral("M 42 Orion          "), QStringLiteral("30"),
        night, QTime(23, 59, 40), next);  // saved at 00:00:20
    add(QStringLiteral("M42Or_3.fit"), QStringLiteral("M 42 Orion          "), QStringLiteral("30"),
        next, QTime(0, 1, 0), next);
    return frames;
}

// Writes `frames` and their night log (a Program Start line first) into a new night directory
// under `root`; returns its path, or empty on failure.
inline QString WriteNight(const QString& root, const QList<Frame>& frames, const QDate& night,
                          const QTime& programStart) {
    const QString directory = root + u'/' + files::NightDirectoryName(night);
    if (!QDir().mkpath(directory)) return {};
    QStringList lines{files::StartLine(QDateTime(night, programStart))};
    for (const Frame& frame : frames) {
        const QString line = SaveFrame(directory, frame);
        if (line.isEmpty()) return {};
        lines << line;
    }
    if (!AppendLines(directory + u'/' + files::NightLogFileName(night), lines)) return {};
    return directory;
}

inline QString WriteCrossingNight(const QString& root) {
    return WriteNight(root, CrossingNightFrames(), QDate(2026, 12, 13), QTime(19, 30, 5));
}

}  // namespace nightfixture
