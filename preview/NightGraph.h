#pragma once

#include <QWidget>

#include "analysis/NightSeries.h"

namespace preview {

// The night at a glance: half-flux radius, star count, sky level and chip temperature of each
// frame against time, in four bands over one time axis (local time, evening to morning), one
// point per frame, red on black; a frame the night log marks as incomplete is an open square.
// A value that is not a number is left out. The frame shown in the preview is ringed. Clicking a
// point (or near it) asks for that frame.
class NightGraph : public QWidget {
    Q_OBJECT
public:
    enum Band { Hfr, Stars, Sky, Temperature, BandCount };

    explicit NightGraph(QWidget* parent = nullptr);

    void setSeries(const analysis::NightSeries* series);  // not owned; redrawn on each update()
    void setCurrent(const QString& path);
    // A line of text in place of the graph while it has no points ("Reading ...").
    void setStatus(const QString& text);

    // Where the point of frame `index` is drawn in `band`, or std::nullopt when that frame
    // has no value there (no star measured, no temperature).
    std::optional<QPointF> pointOf(int index, Band band) const;
    // The frame whose point lies nearest `position` within a few pixels, or -1.
    int frameAt(QPointF position) const;

    QSize sizeHint() const override { return {640, 300}; }
    QSize minimumSizeHint() const override { return {320, 200}; }

Q_SIGNALS:
    void frameClicked(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Range {
        double lo = 0;  // the band's bottom and top, a little beyond the values
        double hi = 1;
        double least = 0;  // the values' own extremes, as labelled
        double most = 0;
    };
    static std::optional<double> valueOf(const analysis::FrameRecord& frame, Band band);
    QRectF plotArea() const;
    QRectF bandRect(Band band) const;
    Range valueRange(Band band) const;
    double xOf(const QDateTime& time) const;
    std::optional<QPointF> pointOf(int index, Band band, const Range& range) const;

    const analysis::NightSeries* m_series = nullptr;
    QString m_current;
    QString m_status;
};

}  // namespace preview
