/*
 * Turns a FITS file into a FrameRecord of time, star count, HFR, sky level and temperature, and
 * keeps the night's records sorted by time with one record per path. measure reads and measures a
 * file in one call and gives nothing when the file cannot be read, so the caller simply skips it.
 */
#include "preview/NightSeries.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "preview/FitsImage.h"
#include "preview/StarMeasures.h"

namespace preview {

QDateTime frameTime(const FitsImage& image) {
    const QString date = image.text("DATE-OBS").value_or(QString()).trimmed();
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2}(?:\\.\\d*)?))?$"));
    static const QRegularExpression dmy(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    static const QRegularExpression hms(QStringLiteral("^(\\d{2}):(\\d{2}):(\\d{2}(?:\\.\\d*)?)$"));
    QDate day;
    QTime time;
    // DATE-OBS may be an ISO date with an optional time, or day/month/year; seconds lose their
    // fraction, so 56.7 becomes 56.
    if (const auto m = iso.match(date); m.hasMatch()) {
        day = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!m.captured(4).isEmpty()) {
            time =
                QTime(m.captured(4).toInt(), m.captured(5).toInt(), int(m.captured(6).toDouble()));
        }
    } else if (const auto d = dmy.match(date); d.hasMatch()) {
        day = QDate(d.captured(3).toInt(), d.captured(2).toInt(), d.captured(1).toInt());
    }
    if (!day.isValid()) return {};
    // When DATE-OBS has no time, TIME-OBS and then UT are tried; with neither, the frame is put at
    // midnight UTC.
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
    return QDateTime(day, time.isValid() ? time : QTime(0, 0), Qt::UTC);
}

FrameRecord FrameRecord::of(const QString& path, const FitsImage& image,
                            const StarMeasures& measures) {
    FrameRecord r;
    r.path = path;
    r.time = frameTime(image);
    // A frame without a usable DATE-OBS is placed at its file's modification time.
    if (!r.time.isValid()) r.time = QFileInfo(path).lastModified().toUTC();
    r.stars = int(measures.stars.size());
    r.hfr = measures.hfr;
    r.sky = measures.sky;
    r.temperature = image.number("TEMPERAT");
    return r;
}

std::optional<FrameRecord> FrameRecord::measure(const QString& path) {
    FitsImage::Result result = FitsImage::read(path);
    const auto* image = std::get_if<FitsImage>(&result);
    if (!image) return std::nullopt;
    return of(path, *image, StarMeasures::of(*image));
}

void NightSeries::add(FrameRecord record) {
    const int old = indexOf(record.path);
    // Adding a path again replaces its record rather than duplicating it.
    if (old >= 0) m_frames.erase(m_frames.begin() + old);
    // upper_bound puts the record after any of equal time, so frames with the same time keep the
    // order they were added in.
    const auto at = std::upper_bound(
        m_frames.begin(), m_frames.end(), record,
        [](const FrameRecord& a, const FrameRecord& b) { return a.time < b.time; });
    m_frames.insert(at, std::move(record));
}

QString NightSeries::pathOf(const QString& directory, const QString& name) {
    // cleanPath makes a file give the same string however the directory is written, so the
    // reader's known paths and indexOf match.
    return QDir::cleanPath(directory + u'/' + name);
}

int NightSeries::indexOf(const QString& path) const {
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        if (m_frames[i].path == path) return int(i);
    }
    return -1;
}

}  // namespace preview
