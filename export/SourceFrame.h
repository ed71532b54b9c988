#pragma once

// The night's files as the export reads them. A night directory holds what the program wrote
// (frames, the night log, hidden names of unfinished saves) and whatever else someone put
// there, so every file is checked before it is taken for a frame: a regular file opened
// without following a link or blocking, its size checked before anything is read, the
// observatory's header layout card by card (files::HasOurLayout), the blank fill at its end.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>
#include <optional>
#include <variant>

namespace exporting {

// A whole file of the program: the 2,880-byte header, the 442,368 image bytes in file order
// (files::ToFileOrder), the 1,152 blanks.
struct SourceFrame {
    QByteArray bytes;
    QByteArrayView header() const;
    QByteArrayView pixels() const;
};

// Why a file is not exported, in words for the summary.
struct Skip {
    QString reason;
};

// The file at `path` as a frame of this program, or why it is not one: not a regular file
// ("a directory", "a link"), not FITS, FITS in another layout, or a file of this program cut
// short or with a damaged fill ("damaged: ..."). Nothing larger than a frame is read.
std::variant<SourceFrame, Skip> ReadSourceFrame(const QString& path);

// The bytes of a regular file of at most `limit` bytes (the night log), or why it cannot be
// read. Larger files give the last `limit` bytes.
std::variant<QByteArray, Skip> ReadRegularTail(const QString& path, qint64 limit);

// The kinds of frame reduction programs sort a night by.
enum class FrameKind { Light, Dark, Flat, Bias };

// The program's own convention: an automated series names its darks, flats and biases "Dark",
// "Flat" and "Bias", and an operator who takes darks by hand sets the target to "Dark" first.
// The target is compared with its blanks removed and letter case ignored. A frame of 0 s is a
// bias whatever its target; every other frame is a light.
FrameKind KindOf(const QString& object, double exposureSeconds);

// IMAGETYP as reduction programs know it: "Light Frame", "Dark Frame", "Flat Field",
// "Bias Frame".
QString ImageTypeOf(FrameKind kind);
// FRAME, as the INDI driver writes it: "Light", "Dark", "Flat", "Bias".
QString FrameTypeOf(FrameKind kind);

// What the observatory's header of a frame records, read from its cards.
struct Recorded {
    QString object;
    double exposureSeconds = 0;
    QDate dateObs;   // DATE-OBS: the exposure's date, or in older files the date of saving
    QDate saveDate;  // DATE: the date of saving
    QTime timeObs;   // TIME-OBS: the exposure's start, local time
    std::optional<double> chipTemperature;
    QString raText, decText;  // OBJCTRA, OBJCTDEC; empty when no position was ever received
    std::optional<double> raDegrees, decDegrees;  // when both parse
    QString telescope, observer, observatory;
};

// The recorded facts of a frame's header, or why they cannot make a standard header: no
// exposure time, no exposure start or date.
std::variant<Recorded, Skip> ReadRecorded(QByteArrayView header);

// "05 35 17.30" (hours) or "-05 23 28.0" (degrees), blank- or colon-separated, as degrees;
// nothing when it does not parse or is out of range (hours below 24, degrees within +-90).
std::optional<double> HoursToDegrees(const QString& text);
std::optional<double> SexagesimalDegrees(const QString& text);

}  // namespace exporting
