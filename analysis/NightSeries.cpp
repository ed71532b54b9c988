#include "analysis/NightSeries.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "analysis/ImageRead.h"
#include "analysis/NightLog.h"
#include "analysis/StarMeasures.h"
#include "fitsread/FitsImage.h"

namespace analysis {

namespace {

std::optional<double> finite(std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// The record of a frame read from `path`, its time placed against the file's own time.
FrameRecord recordOf(const QString& path, const fitsread::FitsImage& image,
                     const StarMeasures& measures) {
    FrameRecord r;
    r.path = path;
    const QDateTime modified = QFileInfo(path).lastModified();
    r.time = frameTime(image, modified);
    if (!r.time.isValid()) r.time = modified;
    r.time = r.time.toUTC();
    r.stars = int(measures.stars.size());
    r.hfr = std::isfinite(measures.hfr) ? measures.hfr : 0;
    r.sky = measures.sky;
    r.temperature = finite(image.number("TEMPERAT"));
    return r;
}

}  // namespace

QDateTime frameTime(const fitsread::FitsImage& image, const QDateTime& modified) {
    const QString date = image.text("DATE-OBS").value_or(QString()).trimmed();
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2}(?:\\.\\d*)?))?$"));
    static const QRegularExpression dmy(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    static const QRegularExpression hms(QStringLiteral("^(\\d{2}):(\\d{2}):(\\d{2}(?:\\.\\d*)?)$"));
    QDate day;
    QTime time;
    Qt::TimeSpec zone = Qt::UTC;
    if (const auto m = iso.match(date); m.hasMatch()) {
        day = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!m.captured(4).isEmpty()) {
            time =
                QTime(m.captured(4).toInt(), m.captured(5).toInt(), int(m.captured(6).toDouble()));
        }
    } else if (const auto d = dmy.match(date); d.hasMatch()) {
        day = QDate(d.captured(3).toInt(), d.captured(2).toInt(), d.captured(1).toInt());
        zone = Qt::LocalTime;
    }
    if (!day.isValid()) return {};
    if (!time.isValid()) {
        for (const char* key : {"TIME-OBS", "UT"}) {
            const auto t = hms.match(image.text(key).value_or(QString()).trimmed());
            if (t.hasMatch()) {
                time = QTime(t.captured(1).toInt(), t.captured(2).toInt(),
                             int(t.captured(3).toDouble()));
                break;
            }
        }
    }
    QDateTime start(day, time.isValid() ? time : QTime(0, 0), zone);
    if (!start.isValid()) return {};  // a local time that a clock change skipped
    // Older files carry the date of saving: an exposure that started before midnight and was
    // saved after it started the day before. Files dated by their exposure never start after
    // they were written, so this leaves them as they are.
    if (modified.isValid() && start > modified) start = start.addDays(-1);
    return start.toUTC();
}

FrameRecord FrameRecord::of(const QString& path, const fitsread::FitsImage& image,
                            const StarMeasures& measures) {
    FrameRecord r = recordOf(path, image, measures);
    const QFileInfo file(path);
    r.incomplete = nightlog::incompleteFrames(file.absolutePath()).contains(file.fileName());
    return r;
}

std::optional<FrameRecord> FrameRecord::measure(const QString& path) {
    fitsread::FitsImage::Result result = readImage(path);
    const auto* image = std::get_if<fitsread::FitsImage>(&result);
    if (!image) return std::nullopt;
    return recordOf(path, *image, StarMeasures::of(*image));
}

void NightSeries::add(FrameRecord record) {
    const int old = indexOf(record.path);
    if (old >= 0) m_frames.erase(m_frames.begin() + old);
    m_times.insert(record.path, record.time);
    const auto at = std::upper_bound(
        m_frames.begin(), m_frames.end(), record,
        [](const FrameRecord& a, const FrameRecord& b) { return a.time < b.time; });
    m_frames.insert(at, std::move(record));
}

QString NightSeries::pathOf(const QString& directory, const QString& name) {
    return QDir::cleanPath(directory + u'/' + name);
}

int NightSeries::indexOf(const QString& path) const {
    const auto known = m_times.constFind(path);
    if (known == m_times.cend()) return -1;
    // Frames of the same time lie together; the path tells them apart.
    const auto byTime = [](const FrameRecord& f, const QDateTime& t) { return f.time < t; };
    for (auto it = std::lower_bound(m_frames.begin(), m_frames.end(), *known, byTime);
         it != m_frames.end() && it->time == *known; ++it) {
        if (it->path == path) return int(it - m_frames.begin());
    }
    return -1;
}

}  // namespace analysis
