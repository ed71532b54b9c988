#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

namespace fitsread {
class FitsImage;
}

namespace analysis {

struct StarMeasures;

// One saved frame as the night's graph shows it.
struct FrameRecord {
    QString path;
    QDateTime time;  // exposure start (see frameTime), else the file's modification time
    int stars = 0;
    double hfr = 0;  // median half-flux radius in pixels; 0 when no star was measured
    double sky = 0;
    std::optional<double> temperature;  // TEMPERAT, the chip's temperature in degrees C
    bool incomplete = false;            // the night log says the camera sent less than a frame

    // The record of a frame already read and measured, marked incomplete when its night log
    // (in the same directory) says so.
    static FrameRecord of(const QString& path, const fitsread::FitsImage& image,
                          const StarMeasures& measures);

    // Reads and measures the file; std::nullopt when it cannot be read as an image. The night
    // log is not read: `incomplete` stays false.
    static std::optional<FrameRecord> measure(const QString& path);
};

// The exposure start of a frame from its header, on one time line across midnight.
// This program writes DATE-OBS as DD/MM/YYYY, the date of saving, and TIME-OBS as the local
// time the exposure started: read as local time, less one day when that lies after the file's
// modification time `modified` (an exposure started before midnight and saved after it).
// Other programs write DATE-OBS as YYYY-MM-DD (with or without a time), TIME-OBS or UT as
// HH:MM:SS, in UTC; the same day rule applies. An invalid QDateTime when the header gives no
// date.
QDateTime frameTime(const fitsread::FitsImage& image, const QDateTime& modified);

// The frames of one night in time order, one record per file.
class NightSeries {
public:
    // Adds the record, replacing one of the same path.
    void add(FrameRecord record);
    void clear() {
        m_frames.clear();
        m_times.clear();
    }
    const std::vector<FrameRecord>& frames() const { return m_frames; }
    // Index of the frame with this path, or -1.
    int indexOf(const QString& path) const;

    // The path a night's frame is known by: `directory` and `name` joined and cleaned, so that
    // the same file read from the directory and shown after a save is one frame.
    static QString pathOf(const QString& directory, const QString& name);

private:
    std::vector<FrameRecord> m_frames;
    QHash<QString, QDateTime> m_times;  // each frame's time by path, to find it quickly
};

}  // namespace analysis

Q_DECLARE_METATYPE(analysis::FrameRecord)
