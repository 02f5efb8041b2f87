/*
 * Builds and paints the skeleton plot. Rings much narrower than their two neighbours get marks,
 * for the series' raw widths and for the master's width chronology. The series strip is placed on
 * the master's years by the shift, and the rings marked in both are counted. skeletonPlot works
 * out everything the plot needs, and paintSkeleton draws it from that alone. The series strip is
 * drawn above the years and the master strip below them.
 */
#include "Skeleton.h"

#include "Graphs.h"
#include "ShiftModel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace viewer {

std::vector<int> skeletonMarks(std::span<const double> w) {
    std::vector<int> marks(w.size(), 0);
    // The first and last rings have only one neighbour and so always stay at 0.
    for (size_t i = 1; i + 1 < w.size(); ++i) {
        // A ring is left unmarked when it or either neighbour is NaN, or when the neighbours' mean
        // is not positive.
        if (std::isnan(w[i - 1]) || std::isnan(w[i]) || std::isnan(w[i + 1]))
            continue;
        const double neighbours = (w[i - 1] + w[i + 1]) / 2;
        if (!(neighbours > 0))
            continue;
        const double narrowness = 1 - w[i] / neighbours;
        if (narrowness < kSkeletonFrom - 1e-9)
            continue;
        // The small allowance keeps a ring at exactly 30% or 35% narrower at
        // its mark despite the rounding of 1 - 0.7.
        const int mark =
            1 + static_cast<int>(std::floor((narrowness - kSkeletonFrom) / kSkeletonStep + 1e-9));
        marks[i] = std::min(mark, kSkeletonLongest);
    }
    return marks;
}

SkeletonPlot skeletonPlot(const Results& results, const SeriesEntry& s, int shift, YearRange shown,
                          const QString& masterName) {
    SkeletonPlot plot;
    const quendal::MasterValues m = masterFor(results, s);
    plot.seriesFirst = s.first;
    plot.series = skeletonMarks(s.raw);
    plot.masterFirst = m.first;
    plot.master = skeletonMarks(m.widths);
    plot.shift = shift;
    plot.shown = shown;
    plot.masterName = masterName;
    for (size_t i = 0; i < plot.series.size(); ++i) {
        if (plot.series[i] == 0)
            continue;
        ++plot.seriesMarked;
        // A series ring of year s.first + i falls on the master's year s.first + i + shift. Only
        // marked rings that land inside the master and meet a master mark count as common.
        const long j = static_cast<long>(s.first) + static_cast<long>(i) + shift - m.first;
        if (j >= 0 && j < static_cast<long>(plot.master.size()) &&
            plot.master[static_cast<size_t>(j)] > 0)
            ++plot.common;
    }
    // Arguments fill %1 to %7 in turn, the shift text empty at shift 0. The title reads "common of
    // seriesMarked".
    plot.title =
        QStringLiteral("Skeleton plot: %1 (%2-%3%4) over %5;  marked in both: %6 of %7")
            .arg(s.id)
            .arg(s.first)
            .arg(s.last)
            .arg(shift == 0 ? QString() : QStringLiteral(", shifted %1").arg(signedYears(shift)),
                 masterName.isEmpty() ? QStringLiteral("its master") : masterName)
            .arg(plot.common)
            .arg(plot.seriesMarked);
    plot.note = QStringLiteral("A ring 30% narrower than the mean of its neighbours is 1, each 5% "
                               "more one more, a quarter or absent 10. Master: width chronology.");
    return plot;
}

QRectF skeletonPlotArea(const QRectF& area) {
    // The skeleton plot uses the same inner rectangle as the series graph.
    return seriesPlotArea(area);
}

namespace {

// The band between the strips that holds the years.
constexpr double kYearBand = 22;

struct Strip {
    QRectF rect;
    bool up = true; // marks rise from the bottom edge, else hang from the top
};

// One strip: light grey where the values have no years, a grid of one line
// per year (when there is room) and per mark unit, and the marks.
void paintStrip(QPainter& p, const Strip& strip, const std::vector<int>& marks, int first,
                YearRange shown, const QColor& colour) {
    const QRectF& r = strip.rect;
    // max(1, ...) keeps an empty range from dividing by zero.
    const double perYear = r.width() / std::max(1, shown.years());
    const auto xOf = [&](double year) { return r.left() + (year - shown.first) * perYear; };
    const auto yOf = [&](double units) {
        // Four pixels of the height are left unused, so the longest mark stops short of the
        // strip's far edge.
        const double h = units / kSkeletonLongest * (r.height() - 4);
        return strip.up ? r.bottom() - h : r.top() + h;
    };
    p.fillRect(r, QColor(0xF0, 0xF0, 0xF0));
    const int last = first + static_cast<int>(marks.size()) - 1;
    // White covers only the years from `first` to the end of `last` that lie in the strip; the
    // rest stays grey.
    const double left = std::max(r.left(), xOf(first)), right = std::min(r.right(), xOf(last + 1));
    if (right > left)
        p.fillRect(QRectF(left, r.top(), right - left, r.height()), Qt::white);
    p.setPen(QPen(QColor(0xE2, 0xE2, 0xE2), 1));
    for (int units = 2; units <= kSkeletonLongest; units += 2)
        p.drawLine(QPointF(r.left(), yOf(units)), QPointF(r.right(), yOf(units)));
    // Year lines are drawn only when a year has at least 4 pixels. Every tenth year gets a darker
    // line.
    if (perYear >= 4)
        for (int year = shown.first; year <= shown.last + 1; ++year) {
            p.setPen(QPen(year % 10 == 0 ? QColor(0xB8, 0xB8, 0xB8) : QColor(0xE8, 0xE8, 0xE8), 1));
            p.drawLine(QPointF(xOf(year), r.top()), QPointF(xOf(year), r.bottom()));
        }
    // The pen width follows the width of a year, held between 1.2 and 3 pixels. The flat cap makes
    // a mark end exactly at its height rather than past it.
    QPen pen(colour, std::clamp(perYear * 0.45, 1.2, 3.0));
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    for (size_t i = 0; i < marks.size(); ++i) {
        const int year = first + static_cast<int>(i);
        if (marks[i] == 0 || year < shown.first || year > shown.last)
            continue;
        // Marks stand at the middle of their year.
        const double x = xOf(year + 0.5);
        p.drawLine(QPointF(x, yOf(0)), QPointF(x, yOf(marks[i])));
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// The mark scale left of a strip and what the strip shows, turned upright.
void paintStripScale(QPainter& p, const Strip& strip, const QString& name) {
    const QRectF& r = strip.rect;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    p.setFont(font);
    const QFontMetricsF fm(font);
    p.setPen(Qt::black);
    for (int units : {0, 5, 10}) {
        const double h = static_cast<double>(units) / kSkeletonLongest * (r.height() - 4);
        const double y = strip.up ? r.bottom() - h : r.top() + h;
        p.drawLine(QPointF(r.left() - 4, y), QPointF(r.left(), y));
        // The labels sit right-aligned in a 24-pixel box ending 6 pixels left of the strip, just
        // past the 4-pixel ticks.
        p.drawText(QRectF(r.left() - 30, y - fm.height() / 2, 24, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(units));
    }
    p.save();
    // The name is turned upright 48 pixels left of the strip and shortened to fit the strip's
    // height.
    p.translate(r.left() - 48, r.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-r.height() / 2, -fm.height(), r.height(), fm.height()), Qt::AlignCenter,
               fm.elidedText(name, Qt::ElideRight, r.height()));
    p.restore();
}

} // namespace

void paintSkeleton(QPainter& p, const QRectF& area, const SkeletonPlot& plot) {
    p.save();
    // Antialiasing is off so that the one-pixel grid and marks stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, Qt::white);
    paintGraphTitle(p, area, plot.title, plot.note);
    const QRectF whole = skeletonPlotArea(area);
    const YearRange shown = plot.shown;
    // With no years to show, only the title is painted.
    if (shown.years() <= 0) {
        p.restore();
        return;
    }
    // Strips of at most 260 pixels each, the years between them.
    const double strip = std::clamp((whole.height() - kYearBand) / 2, 20.0, 260.0);
    // Strips that do not fill the area are centred in it vertically.
    const double top = whole.top() + std::max(0.0, (whole.height() - 2 * strip - kYearBand) / 2);
    const Strip series{QRectF(whole.left(), top, whole.width(), strip), true};
    const Strip master{QRectF(whole.left(), top + strip + kYearBand, whole.width(), strip), false};
    // The series strip starts at its first year plus the shift, so both strips share the same axis
    // years.
    paintStrip(p, series, plot.series, plot.seriesFirst + plot.shift, shown, kSeriesColour);
    paintStrip(p, master, plot.master, plot.masterFirst, shown, kMasterColour);
    paintStripScale(p, series,
                    plot.shift == 0 ? QStringLiteral("series")
                                    : QStringLiteral("series %1").arg(signedYears(plot.shift)));
    paintStripScale(p, master,
                    plot.masterName.isEmpty() ? QStringLiteral("master") : plot.masterName);
    paintYearTicks(p, series.rect, shown.first, shown.last);
    p.restore();
}

} // namespace viewer
