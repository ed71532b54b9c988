#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

namespace preview {

class FitsImage;
struct StarMeasures;

// One saved frame as the night's graph shows it.
struct FrameRecord {
    QString path;
    QDateTime time;  // exposure start from DATE-OBS and TIME-OBS, else the file's change time
    int stars = 0;
    double hfr = 0;  // median half-flux radius in pixels; 0 when no star was measured
    double sky = 0;
    std::optional<double> temperature;  // TEMPERAT, the chip's temperature in degrees C

    // The record of a frame already read and measured.
    static FrameRecord of(const QString& path, const FitsImage& image,
                          const StarMeasures& measures);

    // Reads and measures the file; std::nullopt when it cannot be read as an image.
    static std::optional<FrameRecord> measure(const QString& path);
};

// The exposure start of a frame from its header: DATE-OBS as YYYY-MM-DD (with or without a
// time) or as this program's DD/MM/YYYY, TIME-OBS (or UT) as HH:MM:SS, read as UTC. An invalid
// QDateTime when the header gives no date.
QDateTime frameTime(const FitsImage& image);

// The frames of one night in time order, one record per file.
class NightSeries {
public:
    // Adds the record, replacing one of the same path.
    void add(FrameRecord record);
    void clear() { m_frames.clear(); }
    const std::vector<FrameRecord>& frames() const { return m_frames; }
    // Index of the frame with this path, or -1.
    int indexOf(const QString& path) const;

    // The path a night's frame is known by: `directory` and `name` joined and cleaned, so that
    // the same file read from the directory and shown after a save is one frame.
    static QString pathOf(const QString& directory, const QString& name);

private:
    std::vector<FrameRecord> m_frames;
};

}  // namespace preview

Q_DECLARE_METATYPE(preview::FrameRecord)
