/*
 * Plots a NightSeries in four stacked bands sharing one time axis, and lets a click pick a frame.
 * Every point goes through pointOf, which places a frame along the span from the first to the last
 * frame with xOf and within its band with valueRange, so painting and frameAt's hit test use the
 * same geometry. Ranges are recomputed from the series on each paint and each hit test rather than
 * stored, so changes to the series, which is not owned here, show at the next update().
 */
#include "preview/NightGraph.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "look/NightColours.h"

namespace preview {

namespace {

constexpr double kLeftMargin = 92;  // band names and their scale
constexpr double kRightMargin = 12;
constexpr double kTopMargin = 6;
constexpr double kBottomMargin = 22;  // the time labels
constexpr double kBandGap = 8;
// A click selects a point only within this many pixels of its centre.
constexpr double kPickDistance = 8;

const QColor& kRed = look::kNightRed;
const QColor& kDimRed = look::kNightDimRed;
const QColor& kFaintRed = look::kNightDarkRed;

// BandCount is not a band and gets an empty name.
const char* bandName(NightGraph::Band band) {
    switch (band) {
        case NightGraph::Hfr:
            return "HFR (px)";
        case NightGraph::Stars:
            return "Stars";
        case NightGraph::Sky:
            return "Sky";
        case NightGraph::Temperature:
            return "Chip (C)";
        case NightGraph::BandCount:
            break;
    }
    return "";
}

QString figure(double v) {
    return std::fabs(v) >= 100 ? QString::number(v, 'f', 0) : QString::number(v, 'g', 3);
}

}  // namespace

NightGraph::NightGraph(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setCursor(Qt::CrossCursor);
}

void NightGraph::setSeries(const analysis::NightSeries* series) {
    m_series = series;
    update();
}

void NightGraph::setCurrent(const QString& path) {
    m_current = path;
    update();
}

void NightGraph::setStatus(const QString& text) {
    m_status = text;
    update();
}

std::optional<double> NightGraph::valueOf(const analysis::FrameRecord& frame, Band band) {
    std::optional<double> v;
    switch (band) {
        case Hfr:
            // An HFR of zero or below means no star was measured, so that frame has no point in
            // this band.
            if (frame.hfr > 0) v = frame.hfr;
            break;
        case Stars:
            v = double(frame.stars);
            break;
        case Sky:
            v = frame.sky;
            break;
        case Temperature:
            v = frame.temperature;
            break;
        case BandCount:
            break;
    }
    // A value that is no number has no place on an axis, nor may it stretch one.
    if (v && !std::isfinite(*v)) v.reset();
    return v;
}

QRectF NightGraph::plotArea() const {
    return QRectF(kLeftMargin, kTopMargin, width() - kLeftMargin - kRightMargin,
                  height() - kTopMargin - kBottomMargin);
}

QRectF NightGraph::bandRect(Band band) const {
    const QRectF area = plotArea();
    // At the 640x300 size hint the plot is 272 px high; less three 8 px gaps that leaves 248, so
    // each band is 62 px.
    const double h = (area.height() - kBandGap * (int(BandCount) - 1)) / int(BandCount);
    return QRectF(area.left(), area.top() + int(band) * (h + kBandGap), area.width(), h);
}

NightGraph::Range NightGraph::valueRange(Band band) const {
    bool any = false;
    Range r;
    // Callers check m_series before reaching here.
    for (const analysis::FrameRecord& f : m_series->frames()) {
        const auto v = valueOf(f, band);
        if (!v) continue;
        r.lo = any ? std::min(r.lo, *v) : *v;
        r.hi = any ? std::max(r.hi, *v) : *v;
        any = true;
    }
    // A flat series sits mid-band; otherwise a little room above and below.
    const double pad = r.hi > r.lo ? (r.hi - r.lo) * 0.08 : std::max(1.0, std::fabs(r.lo) * 0.05);
    return {r.lo - pad, r.hi + pad, r.lo, r.hi};
}

double NightGraph::xOf(const QDateTime& time) const {
    const auto& frames = m_series->frames();
    const QRectF area = plotArea();
    // The series keeps its frames in time order, so front and back give the span; every caller has
    // a frame in the series by now.
    const qint64 first = frames.front().time.toMSecsSinceEpoch();
    const qint64 span = frames.back().time.toMSecsSinceEpoch() - first;
    // All frames at the same instant: every point sits at the horizontal middle.
    if (span <= 0) return area.center().x();
    return area.left() + area.width() * double(time.toMSecsSinceEpoch() - first) / double(span);
}

std::optional<QPointF> NightGraph::pointOf(int index, Band band) const {
    if (!m_series) return std::nullopt;
    return pointOf(index, band, valueRange(band));
}

std::optional<QPointF> NightGraph::pointOf(int index, Band band, const Range& r) const {
    if (index < 0 || index >= int(m_series->frames().size())) return std::nullopt;
    const analysis::FrameRecord& f = m_series->frames()[std::size_t(index)];
    const auto v = valueOf(f, band);
    if (!v) return std::nullopt;
    const QRectF rect = bandRect(band);
    // Higher values sit higher: a value at r.lo lands on the band's bottom edge, one at r.hi on
    // its top.
    return QPointF(xOf(f.time), rect.bottom() - rect.height() * (*v - r.lo) / (r.hi - r.lo));
}

int NightGraph::frameAt(QPointF position) const {
    if (!m_series) return -1;
    int best = -1;
    double bestDistance = kPickDistance;
    for (int b = 0; b < BandCount; ++b) {
        // Only bands whose rectangle, widened by the gap above and below, holds the click are
        // searched, so a click in one band does not pick a point of another.
        if (!bandRect(Band(b)).adjusted(0, -kBandGap, 0, kBandGap).contains(position)) continue;
        const Range range = valueRange(Band(b));
        for (int i = 0; i < int(m_series->frames().size()); ++i) {
            const auto p = pointOf(i, Band(b), range);
            if (!p) continue;
            const double d = std::hypot(p->x() - position.x(), p->y() - position.y());
            // With <= a later frame wins a tie, and a point exactly kPickDistance away still
            // counts.
            if (d <= bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
    }
    return best;
}

void NightGraph::mousePressEvent(QMouseEvent* event) {
    const int index = frameAt(event->position());
    // Only a left press on or near a point asks for a frame; other buttons and misses do nothing.
    if (index >= 0 && event->button() == Qt::LeftButton) {
        Q_EMIT frameClicked(m_series->frames()[std::size_t(index)].path);
    }
}

void NightGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kRed);
    // A null or empty series shows the status line, or a default text when none is set.
    const bool empty = !m_series || m_series->frames().empty();
    if (empty) {
        painter.drawText(
            rect(), Qt::AlignCenter,
            m_status.isEmpty() ? QStringLiteral("No frames saved this night yet") : m_status);
        return;
    }
    const auto& frames = m_series->frames();
    // -1 when the shown frame is not in the series; pointOf then returns nothing and no ring is
    // drawn.
    const int current = m_series->indexOf(m_current);
    for (int b = 0; b < BandCount; ++b) {
        const Band band = Band(b);
        const QRectF rect = bandRect(band);
        const Range range = valueRange(band);
        painter.setPen(kFaintRed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        painter.setPen(kRed);
        // The band name takes the left part of the margin, and the scale figures the 36 px just
        // left of the plot.
        painter.drawText(QRectF(4, rect.top(), kLeftMargin - 40, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QLatin1String(bandName(band)));
        painter.setPen(kDimRed);
        const QRectF scale(kLeftMargin - 40, rect.top(), 36, rect.height());
        painter.drawText(scale, Qt::AlignRight | Qt::AlignTop, figure(range.most));
        // A flat band has a single value, labelled once at the top.
        if (range.most != range.least) {
            painter.drawText(scale, Qt::AlignRight | Qt::AlignBottom, figure(range.least));
        }

        QPolygonF line;
        for (int i = 0; i < int(frames.size()); ++i) {
            // Frames without a value add no vertex, so the line joins the valid points on either
            // side of the gap.
            if (const auto p = pointOf(i, band, range)) line << *p;
        }
        painter.setPen(QPen(kDimRed, 1));
        painter.drawPolyline(line);
        // Dots shrink above 300 frames so that a crowded night stays readable.
        const double dot = frames.size() > 300 ? 1.5 : 2.5;
        for (int i = 0; i < int(frames.size()); ++i) {
            const auto p = pointOf(i, band, range);
            if (!p) continue;
            if (frames[std::size_t(i)].incomplete) {
                // A frame the camera did not deliver whole: an open square, larger than a dot.
                painter.setPen(QPen(kRed, 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRectF(p->x() - 4, p->y() - 4, 8, 8));
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(kRed);
                painter.drawEllipse(*p, dot, dot);
            }
        }
        if (const auto p = pointOf(current, band, range)) {
            painter.setPen(QPen(kRed, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(*p, 6, 6);
        }
    }
    // Time labels in the observatory's local time: the first and last frame, and whole hours
    // between when there is room.
    painter.setPen(kRed);
    const QRectF area = plotArea();
    const double baseline = area.bottom() + 4;
    auto label = [&](const QDateTime& t, Qt::Alignment align) {
        const double x = xOf(t);
        const QRectF box = align == Qt::AlignLeft    ? QRectF(x, baseline, 60, 16)
                           : align == Qt::AlignRight ? QRectF(x - 60, baseline, 60, 16)
                                                     : QRectF(x - 30, baseline, 60, 16);
        painter.drawText(box, int(align) | Qt::AlignTop,
                         t.toLocalTime().toString(QStringLiteral("HH:mm")));
    };
    const QDateTime first = frames.front().time;
    const QDateTime last = frames.back().time;
    label(first, Qt::AlignLeft);
    if (last > first) {
        label(last, Qt::AlignRight);
        const QDateTime local = first.toLocalTime();
        QDateTime hour(local.date(), QTime(local.time().hour(), 0), Qt::LocalTime);
        // The hours start at the first whole hour after the first frame: a first frame at 21:40
        // local time gives labels from 22:00 up to the last frame.
        for (hour = hour.addSecs(3600); hour < last; hour = hour.addSecs(3600)) {
            // An hour is labelled only when it lies more than 60 px from both the first and the
            // last frame, whose labels take 60 px boxes at the ends.
            if (xOf(hour) - xOf(first) > 60 && xOf(last) - xOf(hour) > 60) {
                label(hour, Qt::AlignHCenter);
            }
        }
    }
}

}  // namespace preview
