/*
 * Draws the viewer's graphs with QPainter into any rectangle: segment tiles coloured by
 * correlation, a series over its master with raw widths and sample depth, r and t at each position
 * of an undated series, and the time spans of every series. Each graph places its parts with
 * graphLayout, a fixed title block above a plot rectangle inset by a Room, and maps years and
 * values to pixels through the linear Scale. The geometry functions (segmentsGeometry,
 * timeSpansGeometry, positionsGeometry and the plot areas) are shared by the painters and by the
 * point lookups tileAt, seriesYearAt, positionAt and candidateLabels, so a point is read against
 * the same rectangles that were drawn. Row lists too long for the area are cut to a RowWindow by
 * fitRows and rowWindow, with a strip beside them standing for all rows. The four whole-graph
 * painters save the painter on entry and restore it on exit.
 */
#include "Graphs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>

namespace viewer {

namespace {

// Horizontal inset of the title text inside its block, and the gap before the row names in the
// segment and time-span graphs.
constexpr double kMargin = 8;

// A step of 1, 2 or 5 times a power of ten that gives at most `maxTicks` ticks.
double niceStep(double span, int maxTicks) {
    // The negated test also sends a NaN span to the fallback step of 1, as it does a zero or
    // negative span or no ticks asked for.
    if (!(span > 0) || maxTicks < 1)
        return 1;
    const double raw = span / maxTicks;
    // The step is the first of 1, 2, 5 or 10 times this power not below the raw step. Example:
    // span 200 with 6 ticks gives raw 33.3 and power 10; 10 and 20 are too small, so the step is
    // 50.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    // Reached only when no multiple in the list passed the test above.
    return 10 * power;
}

// A linear map from values to pixels.
struct Scale {
    // Values v0..v1 map onto pixels p0..p1; p1 may lie below p0, as on a value axis where larger
    // values sit higher on the screen.
    double v0 = 0, v1 = 1, p0 = 0, p1 = 1;
    // Straight interpolation. Example: v0 1900, v1 2001, p0 100, p1 1110 maps 1950 to 100 + 50/101
    // × 1010 = 600.
    double operator()(double v) const { return p0 + (v - v0) / (v1 - v0) * (p1 - p0); }
    // The exact reverse of the mapping: with the same scale, pixel 600 gives back 1950.
    double inverse(double p) const { return v0 + (p - p0) / (p1 - p0) * (v1 - v0); }
};

// Years [first, last] across `plot`, each year a band from its left edge.
Scale yearScale(int first, int last, const QRectF& plot) {
    // The right edge stands for last + 1, so the final year gets a full band. Example: years
    // 1900..1999 over 1000 pixels give each year 10 pixels, 1999 filling the last ten.
    return {static_cast<double>(first), static_cast<double>(last + 1), plot.left(), plot.right()};
}
// Values [lo, hi] up `plot`, lo at the bottom.
Scale valueScale(double lo, double hi, const QRectF& plot) {
    // The pixel range runs from bottom to top, so larger values are drawn higher.
    return {lo, hi, plot.bottom(), plot.top()};
}

// One family for every graph; the style hint lets Qt fall back to any sans-serif face when that
// family is absent.
QFont graphFont(double pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    // A size in pixels, not points, so the text keeps its measure whatever the resolution of the
    // device.
    f.setPixelSize(static_cast<int>(std::lround(pixels)));
    f.setBold(bold);
    return f;
}

// The title and a line under it take a fixed block, so that the geometry of
// a graph's parts does not depend on the fonts found.
constexpr double kTitleBlock = 46;

// Room around the plot rectangle, below the title block.
struct Room {
    // Pixels kept free on each side of the plot; the top is counted below the title block.
    double left = 0, top = 0, right = 0, bottom = 0;
};
constexpr double kValueLabels = 70; // value ticks and the axis name turned upright
constexpr double kRightMargin = 16;
constexpr double kYearAxis = 28; // year ticks and their labels

// Where a graph's parts lie: the title block across the top of `area`, and
// the plot rectangle below it inside `room`. Every graph places its parts
// from it.
struct GraphLayout {
    QRectF title; // the title and the line under it
    QRectF plot;
};
// Example: area 800×600 at the origin with room {70, 0, 16, 28} gives the title 800×46 at the top
// and the plot at x 70, y 46, 714 wide and 600 − 28 − 46 = 526 high.
GraphLayout graphLayout(const QRectF& area, Room room) {
    // The plot's top starts below the fixed title block, whatever the fonts actually need.
    const double top = area.top() + kTitleBlock + room.top;
    // Width and height are kept at least 10, so a very small area still gives a usable plot, which
    // may then reach past the area.
    return {QRectF(area.left(), area.top(), area.width(), kTitleBlock),
            QRectF(area.left() + room.left, top,
                   std::max(10.0, area.width() - room.left - room.right),
                   std::max(10.0, area.bottom() - room.bottom - top))};
}

} // namespace

// Tries the asked size, then one pixel smaller at a time, returning the first font the text fits
// at; the returned font is the one to draw the returned text with.
FittedText fitText(const QString& text, double pixels, bool bold, double width) {
    // Smaller down to 9 pixels, then cut with an ellipsis: a line cut short
    // without one could show a wrong figure ("overlap 100" for 1004).
    for (double size = pixels;; size -= 1) {
        // Each try builds a new font and metrics, so a long text at a large size costs one
        // measurement per pixel of shrink.
        const QFont font = graphFont(size, bold);
        const QFontMetricsF fm(font);
        if (fm.horizontalAdvance(text) <= width)
            return {font, text};
        // Example: at 13 pixels the tries are 13, 12, 11, 10 and 9; 9 − 1 falls below 9, so a text
        // still too wide at 9 is elided at 9. A start below 10 elides at once.
        if (size - 1 < 9)
            return {font, fm.elidedText(text, Qt::ElideRight, width)};
    }
}

namespace {

// Leaves the caller's painter with a black pen and the last font set.
void drawTitle(QPainter& p, const GraphLayout& layout, const QString& title,
               const QString& subtitle) {
    p.setPen(Qt::black);
    const QRectF& block = layout.title;
    // The title line is 18 pixels high, 4 below the block's top; with the subtitle's 2-pixel gap
    // and 16-pixel line, 40 of the 46 pixels of the block are used.
    const QRectF r(block.left() + kMargin, block.top() + 4, block.width() - 2 * kMargin, 18);
    const FittedText head = fitText(title, 13, true, r.width());
    p.setFont(head.font);
    // TextDontClip keeps descenders that run past the 18-pixel line visible.
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, head.text);
    if (!subtitle.isEmpty()) {
        const FittedText line = fitText(subtitle, 12, false, r.width());
        p.setFont(line.font);
        p.drawText(QRectF(r.left(), r.bottom() + 2, r.width(), 16),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line.text);
    }
}

// Year ticks along the bottom of `plot` for years [first, last].
void drawYearAxis(QPainter& p, const QRectF& plot, const Scale& x, int first, int last) {
    // Draws in the painter's present transform and clip, with no save, so it leaves an 11-pixel
    // font and a black pen set.
    p.setFont(graphFont(11));
    const QFontMetricsF fm(p.font());
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    // As many ticks as there is room for five-digit labels with 12 pixels between them, and at
    // least 2.
    const int maxTicks = std::max(
        2, static_cast<int>(plot.width() / (fm.horizontalAdvance(QStringLiteral("00000")) + 12)));
    // The step is never below a year, so each tick falls on a whole year.
    const double step = std::max(1.0, niceStep(last - first + 1, maxTicks));
    // Starts at the first multiple of the step at or after the first year and runs to last + 1,
    // the scale's right edge. Example: first 1873 with a step of 20 gives ticks at 1880, 1900 and
    // so on.
    for (double year = std::ceil(first / step) * step; year <= last + 1; year += step) {
        const double px = x(year);
        // Half a pixel of slack so a tick exactly on an edge is still drawn.
        if (px < plot.left() - 0.5 || px > plot.right() + 0.5)
            continue;
        p.drawLine(QPointF(px, plot.bottom()), QPointF(px, plot.bottom() + 4));
        const QString label = QString::number(static_cast<int>(year));
        const double w = fm.horizontalAdvance(label);
        // The label is centred under its tick, its baseline one ascent below the 4-pixel tick
        // mark.
        p.drawText(QPointF(px - w / 2, plot.bottom() + 4 + fm.ascent()), label);
    }
}

// Value ticks along the left of `plot`.
void drawValueAxis(QPainter& p, const QRectF& plot, const Scale& y, int maxTicks, int decimals,
                   const QString& label) {
    // Draws a light grid line across the plot at each value tick as well as the tick and its
    // label.
    p.setFont(graphFont(11));
    const QFontMetricsF fm(p.font());
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.left(), plot.bottom()));
    // The scale's values may run either way, so lo and hi are taken in order.
    const double lo = std::min(y.v0, y.v1), hi = std::max(y.v0, y.v1);
    const double step = niceStep(hi - lo, maxTicks);
    // The tolerance keeps a tick exactly at lo or hi from being lost to rounding. Example: lo
    // −3.15 with a step of 1 starts at −3.
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9; v += step) {
        const double py = y(v);
        p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
        p.drawLine(QPointF(plot.left() + 1, py), QPointF(plot.right(), py));
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(plot.left() - 4, py), QPointF(plot.left(), py));
        // A tick that adds up to a tiny nonzero or negative zero is shown as plain 0.
        const QString text = QString::number(std::fabs(v) < 1e-12 ? 0.0 : v, 'f', decimals);
        // Labels are right-aligned in a 54-pixel box that ends 6 pixels left of the axis, inside
        // the 70 pixels kept for value labels.
        p.drawText(QRectF(plot.left() - 60, py - fm.height() / 2, 54, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, text);
    }
    if (!label.isEmpty()) {
        p.save();
        // The axis name is turned to read upward and centred 48 pixels left of the axis, left of
        // the tick labels.
        p.translate(plot.left() - 48, plot.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-plot.height() / 2, -fm.height(), plot.height(), fm.height()),
                   Qt::AlignCenter, label);
        p.restore();
    }
}

// A line through the values, broken where a value is missing. Drawn as
// separate segments: a wide, smooth pen on one long zig-zag polyline makes the
// painter fill one huge self-crossing outline, hundreds of times slower.
void drawValueLine(QPainter& p, std::span<const double> values, int first, const Scale& x,
                   const Scale& y, int fromYear, int toYear) {
    // At most one line per value, so the reserve avoids reallocation.
    std::vector<QLineF> lines;
    lines.reserve(values.size());
    std::optional<QPointF> last;
    for (size_t i = 0; i < values.size(); ++i) {
        const int year = first + static_cast<int>(i);
        // A missing value or a year outside the shown range ends the run, so no line bridges a
        // gap; a value alone between two gaps draws nothing.
        if (year < fromYear || year > toYear || std::isnan(values[i])) {
            last.reset();
            continue;
        }
        // Each value sits in the middle of its year's band.
        const QPointF at(x(year + 0.5), y(values[i]));
        if (last)
            lines.emplace_back(*last, at);
        last = at;
    }
    if (!lines.empty())
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

// Values in standard units of their own mean and deviation (NaN kept).
std::vector<double> standardised(std::span<const double> v) {
    // Mean over the present values only; NaN values are skipped in both passes.
    double sum = 0, sum2 = 0;
    int n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            sum += x;
            ++n;
        }
    const double mean = n ? sum / n : 0;
    for (double x : v)
        if (!std::isnan(x))
            sum2 += (x - mean) * (x - mean);
    // Sample deviation with n − 1; with fewer than two values it is taken as 0.
    const double sd = n > 1 ? std::sqrt(sum2 / (n - 1)) : 0;
    std::vector<double> out(v.size(), std::nan(""));
    for (size_t i = 0; i < v.size(); ++i)
        if (!std::isnan(v[i]))
            out[i] = sd > 0 ? (v[i] - mean) / sd : 0;
    return out;
}

// The sample depth as a filled step line over `plot`.
void drawDepth(QPainter& p, const QRectF& plot, const Scale& x, int first,
               std::span<const int> depth, int fromYear, int toYear) {
    // Starting at 1 keeps the scale usable for an empty or all-zero depth.
    int most = 1;
    for (int d : depth)
        most = std::max(most, d);
    // 12 percent of headroom above the greatest depth.
    const Scale y = valueScale(0, most * 1.12, plot);
    QPolygonF area;
    // The outline starts on the bottom edge at the first year drawn.
    area << QPointF(x(std::max(first, fromYear)), plot.bottom());
    for (size_t i = 0; i < depth.size(); ++i) {
        const int year = first + static_cast<int>(i);
        if (year < fromYear || year > toYear)
            continue;
        // Two points per year give a flat top across the year's band and a square step at each
        // change.
        area << QPointF(x(year), y(depth[i])) << QPointF(x(year + 1), y(depth[i]));
    }
    // Closes the outline down to the bottom edge at the last point added.
    area << QPointF(area.back().x(), plot.bottom());
    // Steps are square: no smoothing needed, and none is much faster.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kDepthColour, 1));
    p.setBrush(kDepthColour.lighter(145));
    p.drawPolygon(area);
    p.restore();
    // The axis is drawn after the fill, so its grid lines show over the depth; at most 3 ticks and
    // no decimals.
    drawValueAxis(p, plot, y, 3, 0, QStringLiteral("depth"));
}

// The raw widths of the series (at its shift) and of the master on one scale
// from zero, what the master's are written across the top.
void drawWidths(QPainter& p, const QRectF& area, const Scale& x, const SeriesPlot& plot) {
    // The note and both lines share one value scale starting at zero.
    const YearRange years = plot.shown;
    // The series' first year on the axis, at its present shift.
    const int seriesFirst = plot.seriesFirst + plot.shift;
    double most = 0;
    // Only years shown on the axis count toward the highest value, so zooming rescales the panel.
    const auto widest = [&](std::span<const double> values, int first) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int year = first + static_cast<int>(i);
            if (year >= years.first && year <= years.last && !std::isnan(values[i]))
                most = std::max(most, values[i]);
        }
    };
    widest(plot.seriesRaw, seriesFirst);
    widest(plot.masterWidths, plot.masterFirst);
    // With no positive width shown, the scale runs to 1 rather than collapsing.
    if (!(most > 0))
        most = 1;
    // Room above the lines for the note.
    const Scale y = valueScale(0, most * 1.18, area);
    // Decimals follow the range: a greatest width of 0.3 gives 2, of 3 gives 1, and of 12 gives
    // none.
    drawValueAxis(p, area, y, 4, most < 0.5 ? 2 : most < 5 ? 1 : 0, QStringLiteral("width (mm)"));
    p.save();
    // Clipped so lines that reach past the panel stay inside it.
    p.setClipRect(area);
    p.setPen(QPen(kMasterColour, 1.1));
    // The master is drawn before the series, so the series lies on top where they cross.
    drawValueLine(p, plot.masterWidths, plot.masterFirst, x, y, years.first, years.last);
    p.setPen(QPen(kSeriesColour, 1.5));
    drawValueLine(p, plot.seriesRaw, seriesFirst, x, y, years.first, years.last);
    p.setFont(graphFont(11));
    p.setPen(Qt::black);
    const QFontMetricsF fm(p.font());
    // The note is elided to the panel's width less its 6-pixel insets.
    p.drawText(QRectF(area.left() + 6, area.top() + 2, area.width() - 12, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(plot.widthsNote, Qt::ElideRight, area.width() - 12));
    p.restore();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // The frame is drawn after the restore, so the clip no longer cuts it.
    p.drawRect(area);
}

void drawLegendEntry(QPainter& p, QPointF at, const QColor& colour, const QString& text, bool box,
                     double* right) {
    p.setFont(graphFont(11));
    const QFontMetricsF fm(p.font());
    if (box)
        p.fillRect(QRectF(at.x(), at.y() - 8, 18, 10), colour);
    else {
        p.setPen(QPen(colour, 2.5));
        p.drawLine(QPointF(at.x(), at.y() - 3), QPointF(at.x() + 18, at.y() - 3));
    }
    p.setPen(Qt::black);
    p.drawText(QPointF(at.x() + 22, at.y() + 1), text);
    *right = at.x() + 22 + fm.horizontalAdvance(text) + 14;
}

} // namespace

// ---- rows that scroll ---------------------------------------------------------------------

std::optional<int> RowWindow::overviewRowAt(QPointF point) const {
    // Two pixels of slack on each side make the narrow strip easier to hit; above or below it
    // nothing is found.
    if (overview.isEmpty() || total <= 0 || point.x() < overview.left() - 2 ||
        point.x() > overview.right() + 2 || point.y() < overview.top() ||
        point.y() > overview.bottom())
        return std::nullopt;
    // Rows are spread evenly down the strip. Example: a 400-pixel strip of 2000 rows, 100 pixels
    // below its top, gives row 500.
    const int row = static_cast<int>((point.y() - overview.top()) / overview.height() * total);
    // A point on the bottom edge would give `total`, so the row is clamped to the last one.
    return std::clamp(row, 0, total - 1);
}

namespace {

constexpr double kOverviewWidth = 12, kOverviewGap = 10;

// The height of `total` rows in `room` pixels (at least readable, at most
// `tallest`) and how many of them fit.
struct RowFit {
    double height = 0;
    int fit = 0;
};
// Rows share the room evenly, but none is shorter than kReadableRow or taller than `tallest`.
RowFit fitRows(int total, double room, double tallest) {
    if (total <= 0)
        return {};
    // Example: 500 pixels for 10 rows with a tallest of 24 gives 50, cut to 24, so 20 rows fit,
    // more than there are; rowWindow then shows all ten.
    const double height = std::clamp(room / total, kReadableRow, tallest);
    // The small tolerance keeps an exact fit such as 500 / 25 from flooring to 19; at least one
    // row fits even in too little room.
    return {height, std::max(1, static_cast<int>(std::floor(room / height + 1e-6)))};
}

// Clamps the first row, forcing it to 0 when every row fits, and shows as many of the fitting rows
// as remain after it.
RowWindow rowWindow(int total, int fit, int first) {
    RowWindow w;
    w.total = total;
    // The first row may be any row up to the last, so a window near the end can show fewer rows
    // than fit.
    w.first = fit >= total ? 0 : std::clamp(first, 0, std::max(0, total - 1));
    // Example: 100 rows, 30 fitting and a first row of 90 show rows 90..99, ten in all.
    w.shown = std::min(fit, total - w.first);
    return w;
}

// Every row in the strip: each pixel line in the colour of the most telling
// (highest `rank`, an index into `colours`) of the rows it stands for, so
// that one flagged row among thousands still shows; the rows shown framed.
void drawOverview(QPainter& p, const RowWindow& w, const std::function<int(int)>& rank,
                  const std::vector<QColor>& colours) {
    // Nothing is drawn when every row fits, as the strip rectangle is then left empty.
    if (w.overview.isEmpty() || w.total <= 0)
        return;
    const QRectF& strip = w.overview;
    // One fill per pixel line of the strip; with fewer rows than lines a row covers several lines.
    const int lines = std::max(1, static_cast<int>(strip.height()));
    const double perLine = static_cast<double>(w.total) / lines;
    for (int i = 0; i < lines; ++i) {
        const int lo = std::min(w.total - 1, static_cast<int>(std::floor(i * perLine)));
        const int hi = std::clamp(static_cast<int>(std::ceil((i + 1) * perLine)), lo + 1, w.total);
        int most = 0;
        // `rank` must return an index inside `colours`; the highest among the line's rows sets its
        // colour.
        for (int row = lo; row < hi; ++row)
            most = std::max(most, rank(row));
        // The extra hundredth of a pixel keeps faint gaps from showing between neighbouring fills.
        p.fillRect(QRectF(strip.left(), strip.top() + i * strip.height() / lines, strip.width(),
                          strip.height() / lines + 0.01),
                   colours[static_cast<size_t>(most)]);
    }
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(strip);
    p.setPen(Qt::black);
    p.setFont(graphFont(10));
    p.drawText(QRectF(strip.center().x() - 20, strip.top() - 16, 40, 14),
               Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("all"));
    // The rows in the view are framed in proportion to their place among all rows.
    const double y0 = strip.top() + strip.height() * w.first / w.total;
    const double y1 = strip.top() + strip.height() * (w.first + w.shown) / w.total;
    // At least 4 pixels high, so the frame still shows when a few rows are in view out of
    // thousands.
    const QRectF marked(strip.left() - 3, y0, strip.width() + 6, std::max(4.0, y1 - y0));
    // White under black, so the frame shows over any colour in the strip.
    p.setPen(QPen(Qt::white, 3));
    p.drawRect(marked);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawRect(marked);
}

// The rows shown when not all are, for the title: ", series 41-80 of 2000".
QString rowsShown(const RowWindow& w, const QString& what) {
    // Empty when every row is shown, so the title then has no range.
    if (w.showsAll())
        return {};
    // Rows are counted from 1 for the reader. Example: first 40, 40 shown of 2000 gives ", series
    // 41-80 of 2000".
    return QStringLiteral(", %1 %2-%3 of %4")
        .arg(what)
        .arg(w.first + 1)
        .arg(w.first + w.shown)
        .arg(w.total);
}

} // namespace

// ---- segment tiles -------------------------------------------------------------------------

QRectF SegmentsGeometry::cell(int row, int column) const {
    // Rows are placed relative to the window's first row, so a row outside the window gives a
    // rectangle outside the grid.
    return QRectF(grid.left() + column * cellWidth, grid.top() + (row - window.first) * cellHeight,
                  cellWidth, cellHeight);
}

namespace {
// The series' names on the left, the segments' years turned upright above
// the tiles, the colour scale on the right.
constexpr double kSegmentNames = 90, kSegmentYears = 70, kSegmentScale = 120;
// Names take the left room, upright segment years the room above, and the colour scale the room on
// the right.
GraphLayout segmentsLayout(const QRectF& area) {
    return graphLayout(area,
                       {kMargin + kSegmentNames, kSegmentYears, kMargin + kSegmentScale, kMargin});
}
} // namespace

// Fits the rows to the room, cuts them to a window, then takes the strip's width from the room
// before sizing the cells, so the tiles never run under the strip.
SegmentsGeometry segmentsGeometry(const SegmentGrid& grid, const QRectF& whole, int firstRow) {
    SegmentsGeometry g;
    g.rows = static_cast<int>(grid.rows.size());
    g.columns = static_cast<int>(grid.columns.size());
    QRectF room = segmentsLayout(whole).plot;
    // Tiles are at most 24 pixels high.
    const RowFit fit = fitRows(g.rows, room.height(), 24.0);
    g.window = rowWindow(g.rows, fit.fit, firstRow);
    if (!g.window.showsAll())
        room.setWidth(std::max(10.0, room.width() - kOverviewWidth - kOverviewGap));
    // Cells are 2 to 64 pixels wide. Example: 600 pixels for 40 columns gives 15; 400 columns give
    // 1.5, raised to 2, so the grid runs 800 pixels, past the room.
    g.cellWidth = g.columns ? std::clamp(room.width() / g.columns, 2.0, 64.0) : 0;
    g.cellHeight = fit.height;
    g.grid =
        QRectF(room.left(), room.top(), g.cellWidth * g.columns, g.cellHeight * g.window.shown);
    double right = g.grid.right();
    if (!g.window.showsAll()) {
        g.window.overview =
            QRectF(g.grid.right() + kOverviewGap, room.top(), kOverviewWidth, room.height());
        right = g.window.overview.right();
    }
    // The colour scale stands 24 pixels right of the grid or of the strip, and is at most 260
    // pixels tall.
    g.legend = QRectF(right + 24, room.top(), 16, std::min(room.height(), 260.0));
    return g;
}

// The height at which every row gets kReadableRow pixels below the title block, the year labels
// and the bottom margin; never less than `height`.
double segmentsHeightForAll(const SegmentGrid& grid, double height) {
    const double needed = kTitleBlock + kSegmentYears + kMargin +
                          static_cast<double>(grid.rows.size()) * kReadableRow;
    return std::max(height, std::ceil(needed));
}

std::optional<TileIndex> tileAt(const SegmentsGeometry& g, QPointF point) {
    // QRectF::contains takes in the right and bottom edges, so the bounds are checked again below.
    if (!g.grid.contains(point) || g.cellWidth <= 0 || g.cellHeight <= 0)
        return std::nullopt;
    const int column = static_cast<int>((point.x() - g.grid.left()) / g.cellWidth);
    // Rows count from the window's first row, as in SegmentsGeometry::cell.
    const int row = g.window.first + static_cast<int>((point.y() - g.grid.top()) / g.cellHeight);
    // A point on the grid's right or bottom edge gives one column or row past the end, and nothing
    // is found.
    if (row < g.window.first || row >= g.window.first + g.window.shown || column < 0 ||
        column >= g.columns)
        return std::nullopt;
    return TileIndex{row, column};
}

// Letters stacked one above another must each fit the tile's width, and together, with a pixel
// between them, its height.
std::optional<QFont> stackedTileLetterFont(const QString& letters, QSizeF tile) {
    const double width = tile.width() - 4, height = tile.height() - 2;
    const auto n = static_cast<double>(letters.size());
    // Starts at the tile's height, at most 12, and shrinks one pixel at a time down to 7; below
    // that no font is given.
    for (double size = std::min(12.0, std::floor(tile.height())); size >= 7; size -= 1) {
        const QFont font = graphFont(size, true);
        const QFontMetricsF fm(font);
        double widest = 0;
        for (const QChar c : letters)
            widest = std::max(widest, fm.horizontalAdvance(c));
        if (widest <= width && n * fm.capHeight() + (n - 1) <= height)
            return font;
    }
    return std::nullopt;
}

std::optional<QFont> tileLetterFont(const QString& letters, QSizeF tile) {
    // Inside the heavy frame (up to 2 pixels each side).
    const double width = tile.width() - 4, height = tile.height() - 2;
    for (double size = std::min(12.0, std::floor(tile.height())); size >= 7; size -= 1) {
        const QFont font = graphFont(size, true);
        const QFontMetricsF fm(font);
        if (fm.horizontalAdvance(letters) <= width && fm.capHeight() <= height)
            return font;
    }
    return std::nullopt;
}

// Paints the whole segments graph: the title, series names, upright segment years, tiles, the
// highlighted tile, the strip and the colour scale, from the geometry segmentsGeometry gives for
// this area and first row.
void paintSegments(QPainter& p, const QRectF& area, const Results& results, const SegmentGrid& grid,
                   std::optional<TileIndex> highlighted, int firstRow) {
    p.save();
    // Tiles are axis-aligned rectangles, so smoothing is switched off for crisp edges.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, Qt::white);
    // The same geometry tileAt reads, so a point taken with the same area and first row falls on
    // the tile drawn there.
    const SegmentsGeometry g = segmentsGeometry(grid, area, firstRow);
    const RowWindow& w = g.window;
    drawTitle(p, segmentsLayout(area),
              QStringLiteral("Correlation by segment with the master") +
                  rowsShown(w, QStringLiteral("series")),
              QStringLiteral("Critical level r = %1.  A: r below it.  B: r higher at "
                             "another position within 10 years.")
                  .arg(figure(results.critical, 4)));

    // The names' size follows the row height: 4 pixels less, kept between 7 and 12.
    p.setFont(graphFont(std::clamp(g.cellHeight - 4, 7.0, 12.0)));
    QFontMetricsF fm(p.font());
    // Series names.
    p.setPen(Qt::black);
    for (int row = w.first; row < w.first + w.shown; ++row) {
        const QRectF c = g.cell(row, 0);
        // The grid's rows hold indices into results.series, so a row of the graph need not be the
        // series of the same number.
        const QString& id =
            results.series[static_cast<size_t>(grid.rows[static_cast<size_t>(row)])].id;
        // Names are elided at 86 pixels, inside the 90 pixels kept for them, and end 4 pixels
        // before the grid.
        p.drawText(QRectF(area.left() + kMargin, c.top(), g.grid.left() - area.left() - kMargin - 4,
                          c.height()),
                   Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(id, Qt::ElideRight, 86));
    }
    // Segment years, turned upright when the tiles are narrow.
    p.setFont(graphFont(11));
    fm = QFontMetricsF(p.font());
    // Upright labels are one text line wide, so only every nth column is labelled. Example: a
    // 14-pixel line on 4-pixel tiles labels every fourth column.
    const double labelEvery =
        std::max(1.0, std::ceil((fm.height() + 2) / std::max(g.cellWidth, 1.0)));
    for (int column = 0; column < g.columns; column += static_cast<int>(labelEvery)) {
        const SegmentColumn& c = grid.columns[static_cast<size_t>(column)];
        const QRectF cell = g.cell(w.first, column);
        const QString label = QStringLiteral("%1-%2").arg(c.first).arg(c.last);
        p.save();
        // Turned about a point 4 pixels above the grid and centred on the column, so the years
        // read upward from the grid.
        p.translate(cell.center().x() + fm.ascent() / 2 - 2, g.grid.top() - 4);
        p.rotate(-90);
        p.drawText(QPointF(0, 0), label);
        p.restore();
    }
    // The tiles.
    for (int row = w.first; row < w.first + w.shown; ++row)
        for (int column = 0; column < g.columns; ++column) {
            // A row with no segment in that column leaves the cell white.
            const Segment* s = grid.cell(results, row, column);
            if (s == nullptr)
                continue;
            const QRectF c = g.cell(row, column).adjusted(0.5, 0.5, -0.5, -0.5);
            const QColor colour = correlationColour(s->r, results.critical);
            p.fillRect(c, colour);
            // A tile with no r is hatched grey over its colour.
            if (std::isnan(s->r))
                p.fillRect(c, QBrush(QColor(0xB0, 0xB0, 0xB0), Qt::BDiagPattern));
            if (s->flagged()) {
                // A heavy frame and the letters: visible without telling the colours apart.
                p.setPen(QPen(Qt::black, std::max(1.0, std::min(2.0, g.cellHeight / 8))));
                p.drawRect(c.adjusted(1, 1, -1, -1));
                // Letters on one line first, stacked letters next; a tile that fits neither keeps
                // only its frame and colour.
                if (const auto letters = tileLetterFont(s->flag, c.size())) {
                    p.setFont(*letters);
                    p.setPen(textColourOn(colour));
                    p.drawText(c, Qt::AlignCenter | Qt::TextDontClip, s->flag);
                } else if (const auto stacked = stackedTileLetterFont(s->flag, c.size())) {
                    // Narrow tiles (short segments, many of them): one letter
                    // above the other, each centred on its cap height.
                    p.setFont(*stacked);
                    p.setPen(textColourOn(colour));
                    const QFontMetricsF fm(*stacked);
                    const double n = static_cast<double>(s->flag.size());
                    // The first baseline starts at the top of the centred stack. Example: two
                    // letters with a cap height of 8 make a 17-pixel stack, so the first baseline
                    // lies 8.5 − 8 pixels above the centre.
                    double baseline = c.center().y() - (n * fm.capHeight() + (n - 1)) / 2;
                    for (const QChar letter : s->flag) {
                        baseline += fm.capHeight();
                        p.drawText(
                            QPointF(c.center().x() - fm.horizontalAdvance(letter) / 2, baseline),
                            QString(letter));
                        baseline += 1;
                    }
                }
            }
        }
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.grid);
    // A highlighted tile outside the rows in view is not drawn.
    if (highlighted && highlighted->row >= w.first && highlighted->row < w.first + w.shown &&
        highlighted->column < g.columns) {
        const QRectF c = g.cell(highlighted->row, highlighted->column);
        p.setPen(QPen(Qt::white, 3));
        // A white frame inside a black one, so the highlight shows on any tile colour.
        p.drawRect(c.adjusted(-1, -1, 1, 1));
        p.setPen(QPen(Qt::black, 1.5));
        p.drawRect(c.adjusted(-2.5, -2.5, 2.5, 2.5));
    }
    // Every series in the strip: the rows with a flagged segment stand out.
    const std::vector<QColor> overviewColours{
        kMissingColour, correlationColour((1 + results.critical) / 2, results.critical),
        correlationColour(kScaleLow, results.critical)};
    drawOverview(
        p, w,
        [&](int row) {
            const SeriesEntry& s =
                results.series[static_cast<size_t>(grid.rows[static_cast<size_t>(row)])];
            int rank = 0;
            for (const Segment& seg : s.segments)
                rank = std::max(rank, seg.flagged() ? 2 : std::isnan(seg.r) ? 0 : 1);
            return rank;
        },
        overviewColours);
    // The scale, with the critical level marked across it.
    const QRectF bar = g.legend;
    const Scale y = valueScale(kScaleLow, 1.0, bar);
    // One pixel row of colour per line, each sampled at the value at its middle.
    for (int i = 0; i < static_cast<int>(bar.height()); ++i) {
        const double v = y.inverse(bar.bottom() - i - 0.5);
        p.fillRect(QRectF(bar.left(), bar.bottom() - i - 1, bar.width(), 1),
                   correlationColour(v, results.critical));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(bar);
    p.setFont(graphFont(11));
    fm = QFontMetricsF(p.font());
    // The tolerance lets the steps of 0.2 reach the tick at 1 when their sum falls a little short
    // of it.
    for (double v = kScaleLow; v <= 1.0001; v += 0.2) {
        const double py = y(v);
        p.drawLine(QPointF(bar.right(), py), QPointF(bar.right() + 3, py));
        p.drawText(QPointF(bar.right() + 5, py + fm.ascent() / 2 - 1),
                   QString::number(std::fabs(v) < 1e-9 ? 0.0 : v, 'f', 1));
    }
    // The critical level is marked only when it lies on the scale.
    if (results.critical >= kScaleLow && results.critical <= 1) {
        const double py = y(results.critical);
        p.setPen(QPen(Qt::black, 2.5));
        p.drawLine(QPointF(bar.left() - 5, py), QPointF(bar.right() + 3, py));
    }
    p.setPen(Qt::black);
    p.drawText(QPointF(bar.left() - 4, bar.top() - 6), QStringLiteral("r"));
    p.drawText(QRectF(bar.left() - 8, bar.bottom() + 4, 110, 3 * fm.height()),
               Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("bar: critical\n%1").arg(figure(results.critical, 4)));
    p.restore();
}

// ---- a series over its master ---------------------------------------------------------------

namespace {
// Room around the series graph's plot, shared by its painting and the year
// under the cursor.
constexpr Room kSeriesRoom{kValueLabels, 0, kRightMargin, kYearAxis};
} // namespace

// Reads the plot with the same layout the painter uses. Example: years 1900..1999 on a 1000-pixel
// plot, 250 pixels right of its left, give 1925; at a shift of 5 that is the series' year 1920.
std::optional<int> seriesYearAt(const SeriesPlot& plot, const QRectF& area, double x) {
    const QRectF whole = graphLayout(area, kSeriesRoom).plot;
    const double left = whole.left(), right = whole.right();
    // The right edge itself is excluded, so the year found is never past the last shown.
    if (x < left || x >= right || plot.shown.last < plot.shown.first)
        return std::nullopt;
    const double span = plot.shown.last + 1 - plot.shown.first;
    // The shift is taken off, so the year is the series' own stated year.
    return plot.shown.first + static_cast<int>(std::floor((x - left) / (right - left) * span)) -
           plot.shift;
}

// The same plot rectangle the series graph is drawn in.
QRectF seriesPlotArea(const QRectF& area) {
    return graphLayout(area, kSeriesRoom).plot;
}

// A title block laid out as for the series graph, for graphs drawn elsewhere.
void paintGraphTitle(QPainter& p, const QRectF& area, const QString& title,
                     const QString& subtitle) {
    drawTitle(p, graphLayout(area, kSeriesRoom), title, subtitle);
}

// Years band-wise across the plot, as the graphs in this document draw them.
void paintYearTicks(QPainter& p, const QRectF& plot, int first, int last) {
    drawYearAxis(p, plot, yearScale(first, last, plot), first, last);
}

// Greedy from the first label: each is drawn only when it starts at least `gap` after the right
// edge of the last one drawn. Example: lefts 0, 10 and 40, each 20 wide, with a gap of 4: the
// first is drawn, the second starts before 24 and is dropped, the third is drawn.
std::vector<bool> labelsClearOfEachOther(const std::vector<QRectF>& labels, double gap) {
    std::vector<bool> drawn(labels.size(), false);
    double clearFrom = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].left() >= clearFrom) {
            drawn[i] = true;
            clearFrom = labels[i].right() + gap;
        }
    return drawn;
}

// Splits the plot into the legend row, the main panel of standardised indices, and below it
// optionally the raw widths and the depth; every panel shares one year scale taken from the main
// panel.
void paintSeriesOverMaster(QPainter& p, const QRectF& area, const SeriesPlot& plot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(area, Qt::white);
    const GraphLayout layout = graphLayout(area, kSeriesRoom);
    drawTitle(p, layout, plot.title, plot.statistics);
    // The legend's row, the lines, and the depth below them.
    const QRectF& whole = layout.plot;
    // The legend row sits 14 pixels into the plot, above the main panel.
    const double legendRow = whole.top() + 14;
    const double available = whole.bottom() - legendRow - 10;
    // A reference of a library states no depth by year: the series take its place.
    const bool depth = !plot.depth.empty();
    const bool widths = !plot.seriesRaw.empty();
    // Shares of the room below the legend: main 0.46, widths 0.32 and depth the rest with both;
    // 0.56 and 0.44 with widths alone; 0.76 with depth alone; all of it with neither.
    const double mainShare = widths ? (depth ? 0.46 : 0.56) : 0.76;
    // Example with both and 500 pixels available: main 230, widths 150 after the 10-pixel gap, and
    // the depth what is left.
    const QRectF main(whole.left(), legendRow + 8, whole.width(),
                      std::max(10.0, depth || widths ? available * mainShare : available - 8));
    const QRectF widthsArea(whole.left(), main.bottom() + 10, main.width(),
                            widths ? std::max(10.0, available * (depth ? 0.32 : 0.44) - 10) : 0);
    const double belowWidths = widths ? widthsArea.bottom() : main.bottom();
    // Computed even when there is no depth; it is only drawn when there is one.
    const QRectF depthArea(whole.left(), belowWidths + 10, main.width(),
                           std::max(10.0, whole.bottom() - belowWidths - 10));
    const YearRange years = plot.shown;
    // All panels have main's left and width, so this one scale serves them all.
    const Scale x = yearScale(years.first, years.last, main);

    // Each line is put in its own standard units, so series and master compare whatever their raw
    // scales.
    const std::vector<double> series = standardised(plot.series);
    const std::vector<double> master = standardised(plot.master);
    // The axis reaches at least ±3 and at most ±6, plus 5 percent. Example: values within ±2 give
    // ±3.15; a spike of 9 gives ±6.3 and the spike is clipped.
    double extreme = 3;
    for (double v : series)
        if (!std::isnan(v))
            extreme = std::max(extreme, std::fabs(v));
    for (double v : master)
        if (!std::isnan(v))
            extreme = std::max(extreme, std::fabs(v));
    extreme = std::min(extreme, 6.0) * 1.05;
    const Scale y = valueScale(-extreme, extreme, main);

    drawValueAxis(p, main, y, 6, 0, QStringLiteral("standard units"));
    p.save();
    // Clipped so bands and lines that run past the panel stay inside it.
    p.setClipRect(main);
    // Flagged segments and the chosen one, where the series now stands.
    p.setFont(graphFont(11, true));
    // Overlapping segments at a whole-series zoom: a letter only where it fits.
    const QFontMetricsF flagMetrics(p.font());
    std::vector<QRectF> flagLabels;
    for (const FlaggedSpan& f : plot.flagged)
        flagLabels.emplace_back(x(f.first + plot.shift) + 2, main.top() + 2,
                                flagMetrics.horizontalAdvance(f.flag), flagMetrics.height());
    // Labels that would overlap an earlier drawn one are left out, but every band is still shaded.
    const std::vector<bool> labelled = labelsClearOfEachOther(flagLabels);
    for (size_t i = 0; i < plot.flagged.size(); ++i) {
        const FlaggedSpan& f = plot.flagged[i];
        const QRectF band(x(f.first + plot.shift), main.top(),
                          x(f.last + plot.shift + 1) - x(f.first + plot.shift), main.height());
        QColor shade = kFlagColour;
        shade.setAlpha(70);
        p.fillRect(band, shade);
        p.setPen(kFlagColour.darker(160));
        if (labelled[i])
            p.drawText(flagLabels[i], Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, f.flag);
    }
    // The chosen segment is framed with a dashed line, inset a pixel top and bottom.
    if (plot.focus) {
        const QRectF band(x(plot.focus->first + plot.shift), main.top() + 1,
                          x(plot.focus->last + plot.shift + 1) - x(plot.focus->first + plot.shift),
                          main.height() - 2);
        p.setPen(QPen(Qt::black, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(band);
    }
    // Rings edited: a dashed line through the year, its mark at the foot.
    for (const auto& [year, mark] : plot.edits) {
        // The middle of the edited year's band, at the shifted position.
        const double at =
            x(year + plot.shift) + (x(year + plot.shift + 1) - x(year + plot.shift)) / 2;
        p.setPen(QPen(QColor(0x6A, 0x1B, 0x9A), 1.4, Qt::DashLine));
        p.drawLine(QPointF(at, main.top()), QPointF(at, main.bottom()));
        p.setPen(QColor(0x6A, 0x1B, 0x9A));
        p.drawText(QRectF(at + 3, main.bottom() - 20, 200, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   mark);
    }
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    // The zero line of standard units, drawn before the data lines so they lie over it.
    p.drawLine(QPointF(main.left(), y(0)), QPointF(main.right(), y(0)));
    p.setPen(QPen(kMasterColour, 1.3));
    p.setBrush(Qt::NoBrush);
    drawValueLine(p, master, plot.masterFirst, x, y, years.first, years.last);
    p.setPen(QPen(kSeriesColour, 1.8));
    // The series starts at its first year plus the shift, so a shift moves the whole line along
    // the axis.
    drawValueLine(p, series, plot.seriesFirst + plot.shift, x, y, years.first, years.last);
    p.restore();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(main);

    // Each entry writes where the next starts into `at`.
    double at = main.left();
    drawLegendEntry(p, QPointF(at, legendRow), kMasterColour,
                    plot.masterName.isEmpty() ? QStringLiteral("master") : plot.masterName, false,
                    &at);
    drawLegendEntry(p, QPointF(at, legendRow), kSeriesColour,
                    plot.shift == 0
                        ? QStringLiteral("series at its stated dates")
                        : QStringLiteral("series shifted %1 years").arg(signedYears(plot.shift)),
                    false, &at);
    // The flag swatch is shown only when a segment is flagged.
    if (!plot.flagged.empty()) {
        QColor shade = kFlagColour;
        shade.setAlpha(110);
        drawLegendEntry(p, QPointF(at, legendRow), shade, QStringLiteral("flagged segments"), true,
                        &at);
    }

    if (widths)
        drawWidths(p, widthsArea, x, plot);
    if (depth) {
        drawDepth(p, depthArea, x, plot.depthFirst, plot.depth, years.first, years.last);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(depthArea);
    }
    // The year axis goes under the lowest panel drawn.
    drawYearAxis(p, depth ? depthArea : widths ? widthsArea : main, x, years.first, years.last);
    p.restore();
}

// ---- positions of an undated series --------------------------------------------------------

namespace {
// The extra 14 pixels at the top leave a line under the title for the stated position's name.
GraphLayout positionsLayout(const QRectF& area) {
    // A line under the title for the stated position's name.
    return graphLayout(area, {kValueLabels, 14, kRightMargin, kYearAxis + 2});
}
} // namespace

QRectF positionsPlotArea(const QRectF& area) {
    return positionsLayout(area).plot;
}

namespace {
// The axis runs from the first to the last position tried; this relies on the points being in
// order. With no points it spans 0..1.
Scale positionScale(const PositionPlot& plot, const QRectF& plotArea) {
    const int first = plot.points.empty() ? 0 : plot.points.front().first;
    const int last = plot.points.empty() ? 1 : plot.points.back().first;
    return yearScale(first, last, plotArea);
}
} // namespace

// Finds the position under `x`: a candidate mark within 5 pixels wins, otherwise the year under
// `x` clamped to the positions tried.
std::optional<int> positionAt(const PositionPlot& plot, const QRectF& area, double x) {
    const QRectF plotArea = positionsPlotArea(area);
    // Nothing is found with no points or off the plot to the left or right.
    if (plot.points.empty() || x < plotArea.left() || x > plotArea.right())
        return std::nullopt;
    const Scale sx = positionScale(plot, plotArea);
    // The band under `x`; at the right edge this is one past the last position and is clamped
    // below.
    const int year = static_cast<int>(std::floor(sx.inverse(x)));
    // The nearest candidate within a few pixels wins, so that a mark is easy to
    // hit; at equal distance, the better ranked.
    std::optional<int> nearest;
    double best = 5;
    for (const CandidateMark& c : plot.candidates)
        if (const double d = std::fabs(sx(c.first + 0.5) - x);
            d < best || (!nearest && d <= best)) {
            nearest = c.first;
            best = d;
        }
    if (nearest)
        return nearest;
    // Away from any mark, the year under the pointer, kept within the positions tried.
    return std::clamp(year, plot.points.front().first, plot.points.back().first);
}

namespace {

// The two panels of the positions graph and their scales, for the painting
// and the labels alike.
struct PositionsGeometry {
    // The layout the title and plot come from.
    GraphLayout layout;
    // The r panel on top, the t panel below it.
    QRectF rArea, tArea;
    // One year scale for both panels and a value scale for each.
    Scale x, yr, yt;
};
PositionsGeometry positionsGeometry(const PositionPlot& plot, const QRectF& area) {
    PositionsGeometry g;
    g.layout = positionsLayout(area);
    const QRectF& whole = g.layout.plot;
    // Each panel takes 48 percent of the plot, with 4 percent between them.
    g.rArea = QRectF(whole.left(), whole.top(), whole.width(), whole.height() * 0.48);
    g.tArea = QRectF(whole.left(), whole.top() + whole.height() * 0.52, whole.width(),
                     whole.height() * 0.48);
    g.x = positionScale(plot, whole);
    // Ranges start at 0..0.2 for r and 0..2 for t and grow to take in every present value, so a
    // flat or empty plot still has a span.
    double rLo = 0, rHi = 0.2, tLo = 0, tHi = 2;
    for (const PositionPoint& pt : plot.points) {
        if (!std::isnan(pt.r)) {
            rLo = std::min(rLo, pt.r);
            rHi = std::max(rHi, pt.r);
        }
        if (!std::isnan(pt.t)) {
            tLo = std::min(tLo, pt.t);
            tHi = std::max(tHi, pt.t);
        }
    }
    // Room above the highest point for a candidate's mark and number, in
    // pixels, so that the number fits above its mark at any size.
    auto withRoom = [](double lo, double hi, const QRectF& panel) {
        // The room is a fifth of the panel, at least 32 pixels. Example: a 200-pixel panel keeps
        // 40 pixels free, so hi is raised by a quarter of the span (40 / 160).
        const double room = std::max(0.2 * panel.height(), 32.0);
        const double below = std::max(panel.height() - room, 1.0);
        return valueScale(lo, hi + (hi - lo) * room / below, panel);
    };
    // 0.05 below the lowest r and 0.5 below the lowest t keep the line off the panel's bottom
    // edge.
    g.yr = withRoom(rLo - 0.05, rHi, g.rArea);
    g.yt = withRoom(tLo - 0.5, tHi, g.tArea);
    return g;
}

// One font for measuring labels and for drawing them, so the boxes fit their text.
QFont candidateFont() {
    return graphFont(11, true);
}

// A candidate's mark: the tip of its triangle, on the line.
std::optional<QPointF> candidateMark(const PositionPlot& plot, const PositionsGeometry& g,
                                     PositionsPanel panel, int first) {
    // A candidate is found among the points by its first year; none is found for a year not tried.
    const auto it = std::find_if(plot.points.begin(), plot.points.end(),
                                 [&](const PositionPoint& pt) { return pt.first == first; });
    if (it == plot.points.end())
        return std::nullopt;
    const double value = panel == PositionsPanel::R ? it->r : it->t;
    // A position with no value in this panel has no mark.
    if (std::isnan(value))
        return std::nullopt;
    const Scale& y = panel == PositionsPanel::R ? g.yr : g.yt;
    // The mark lies on the line at the middle of the position's band.
    return QPointF(g.x(first + 0.5), y(value));
}

constexpr double kMarkHeight = 11; // the triangle above the line

} // namespace

std::vector<CandidateLabel> candidateLabels(const PositionPlot& plot, const QRectF& area,
                                            PositionsPanel which) {
    // The same geometry the painter uses, so the boxes lie where the marks are drawn.
    const PositionsGeometry g = positionsGeometry(plot, area);
    const QRectF& panel = which == PositionsPanel::R ? g.rArea : g.tArea;
    const QFontMetricsF fm(candidateFont());
    // Each label starts over its own mark; labels that would touch become one
    // label over the middle of their marks, until none touch.
    struct Group {
        std::vector<int> ranks;
        double xSum = 0;
        int marks = 0;
        double top = 0; // of the highest mark
    };
    std::vector<Group> groups;
    for (const CandidateMark& c : plot.candidates)
        if (const auto at = candidateMark(plot, g, which, c.first))
            groups.push_back({{c.rank}, at->x(), 1, at->y() - kMarkHeight});
    auto textOf = [](const Group& group) {
        QStringList parts;
        for (int rank : group.ranks)
            parts << QString::number(rank);
        return parts.join(QStringLiteral(", "));
    };
    auto boxOf = [&](const Group& group) {
        // The box is the text plus 6 pixels, at most the panel's width less 2.
        const double width = std::min(fm.horizontalAdvance(textOf(group)) + 6, panel.width() - 2);
        const double height = fm.height();
        // Centred on the mean of the group's marks, then pushed inside the panel.
        const double centre = std::clamp(group.xSum / group.marks, panel.left() + 1 + width / 2,
                                         panel.right() - 1 - width / 2);
        // Just above the highest mark of the group, kept inside the panel's top and bottom.
        const double top = std::clamp(group.top - 1 - height, panel.top() + 1,
                                      std::max(panel.top() + 1, panel.bottom() - 1 - height));
        return QRectF(centre - width / 2, top, width, height);
    };
    // Each pass merges the first touching pair it finds and starts again; a pass with no merge
    // ends it. Each merge removes a group, so there are fewer merges than candidates.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < groups.size() && !merged; ++i)
            for (size_t j = i + 1; j < groups.size() && !merged; ++j)
                if (boxOf(groups[i]).intersects(boxOf(groups[j]))) {
                    Group& into = groups[i];
                    into.ranks.insert(into.ranks.end(), groups[j].ranks.begin(),
                                      groups[j].ranks.end());
                    // Ranks are sorted, so a merged label reads "1, 3" whatever order the groups
                    // met in. Example: marks at x 100 and 110 whose boxes overlap become one label
                    // "1, 3" centred at 105.
                    std::sort(into.ranks.begin(), into.ranks.end());
                    into.xSum += groups[j].xSum;
                    into.marks += groups[j].marks;
                    into.top = std::min(into.top, groups[j].top);
                    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
    }
    std::vector<CandidateLabel> labels;
    for (const Group& group : groups)
        labels.push_back({textOf(group), group.ranks, boxOf(group)});
    return labels;
}

// Paints the r panel above the t panel on one year axis, each with the stated position dashed, the
// chosen one shaded, the line, the candidates' marks and their merged rank labels.
void paintPositions(QPainter& p, const QRectF& area, const PositionPlot& plot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(area, Qt::white);
    const PositionsGeometry g = positionsGeometry(plot, area);
    drawTitle(p, g.layout, plot.title,
              QStringLiteral("r and t at every position tried, by the first year it gives the "
                             "series; numbers: the report's ranks"));
    const Scale& x = g.x;
    // r with two decimals, t in whole numbers.
    drawValueAxis(p, g.rArea, g.yr, 5, 2, QStringLiteral("r"));
    drawValueAxis(p, g.tArea, g.yt, 5, 0, QStringLiteral("t"));

    // The member pointer picks r or t from each point, so one body draws both panels.
    auto drawPanel = [&](const QRectF& panel, const Scale& y, double PositionPoint::*value,
                         const QColor& colour, PositionsPanel which) {
        p.save();
        p.setClipRect(panel);
        // The stated position and the chosen one.
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1, Qt::DashLine));
        // The stated position is drawn through the middle of its band.
        p.drawLine(QPointF(x(plot.statedFirst + 0.5), panel.top()),
                   QPointF(x(plot.statedFirst + 0.5), panel.bottom()));
        // The word is written only in the r panel, as the line runs through both.
        if (which == PositionsPanel::R) {
            p.setFont(graphFont(11));
            p.setPen(QColor(0x50, 0x50, 0x50));
            p.drawText(QPointF(x(plot.statedFirst + 0.5) + 4, panel.top() + 12),
                       QStringLiteral("stated"));
        }
        if (plot.chosen) {
            QColor band = kSeriesColour;
            band.setAlpha(60);
            // The chosen band reaches a pixel past each side and is at least 3 pixels wide, so it
            // shows on a crowded axis.
            p.fillRect(QRectF(x(*plot.chosen) - 1, panel.top(),
                              std::max(3.0, x(*plot.chosen + 1) - x(*plot.chosen) + 2),
                              panel.height()),
                       band);
        }
        QPainterPath path;
        bool open = false;
        for (const PositionPoint& pt : plot.points) {
            const double v = pt.*value;
            // A missing value breaks the path; the next present value starts a new piece.
            if (std::isnan(v)) {
                open = false;
                continue;
            }
            const QPointF at(x(pt.first + 0.5), y(v));
            if (open)
                path.lineTo(at);
            else
                path.moveTo(at);
            open = true;
        }
        p.setPen(QPen(colour, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // The candidates' marks, and their ranks apart from one another.
        for (const CandidateMark& c : plot.candidates) {
            const auto at = candidateMark(plot, g, which, c.first);
            if (!at)
                continue;
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(kCandidateColour);
            QPolygonF triangle;
            // The tip stands 2 pixels above the point, the base kMarkHeight above it and 10 pixels
            // wide; candidateLabels places the labels above that base.
            triangle << *at + QPointF(0, -2) << *at + QPointF(-5, -kMarkHeight)
                     << *at + QPointF(5, -kMarkHeight);
            p.drawPolygon(triangle);
        }
        p.setFont(candidateFont());
        const QFontMetricsF fm(p.font());
        // Labels go on a translucent white box so they stay readable over the line.
        for (const CandidateLabel& label : candidateLabels(plot, area, which)) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 210));
            p.drawRect(label.box);
            p.setPen(Qt::black);
            // Too many ranks for the panel's width end in a visible ellipsis.
            p.drawText(label.box, Qt::AlignCenter,
                       fm.elidedText(label.text, Qt::ElideRight, label.box.width()));
        }
        p.restore();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(panel);
    };
    drawPanel(g.rArea, g.yr, &PositionPoint::r, kSeriesColour, PositionsPanel::R);
    drawPanel(g.tArea, g.yt, &PositionPoint::t, kTColour, PositionsPanel::T);
    // The year axis is drawn only under the t panel, which is the lower one.
    if (!plot.points.empty())
        drawYearAxis(p, g.tArea, x, plot.points.front().first, plot.points.back().first);
    p.restore();
}

// ---- time spans ------------------------------------------------------------------------------

namespace {
// The series' names on the left; the bars, and the depth below them.
constexpr double kSpanNames = 100, kSpanTallest = 22, kSpanGap = 8, kDepthGap = 10;
// Names on the left, year labels below; the legend uses the title block, so no top room is kept.
GraphLayout timeSpansLayout(const QRectF& area) {
    return graphLayout(area, {kSpanNames, 0, kRightMargin, kYearAxis});
}
// The depth takes 22 percent of the height, between 30 and 120 pixels. Example: 400 gives 88; 1000
// gives 120.
double depthHeightIn(double height) {
    return std::clamp(height * 0.22, 30.0, 120.0);
}
} // namespace

QRectF TimeSpansGeometry::row(int series) const {
    return QRectF(bars.left(), bars.top() + (series - window.first) * rowHeight, bars.width(),
                  rowHeight);
}

// Gives the depth its share, lets it shrink so more rows fit at a readable height, then fits the
// rows to what is left and places the strip beside them.
TimeSpansGeometry timeSpansGeometry(const Results& results, const QRectF& area, int firstRow) {
    TimeSpansGeometry g;
    const QRectF whole = timeSpansLayout(area).plot;
    const int total = static_cast<int>(results.series.size());
    // The depth gives up to half its height so that a few rows more need no scrolling.
    double depthHeight = depthHeightIn(whole.height());
    // What remains for the depth once every row has kReadableRow pixels.
    const double spare = whole.height() - kSpanGap - kDepthGap - total * kReadableRow;
    // The depth shrinks to make room, but never below half its share. Example: a share of 120 and
    // 90 pixels spare give 90; 40 spare give 60.
    if (spare < depthHeight)
        depthHeight = std::clamp(spare, depthHeight / 2, depthHeight);
    // The rows' room is at least 10 pixels.
    const double room = std::max(10.0, whole.height() - kSpanGap - depthHeight - kDepthGap);
    const RowFit fit = fitRows(total, room, kSpanTallest);
    g.rowHeight = fit.height;
    g.window = rowWindow(total, fit.fit, firstRow);
    double width = whole.width();
    // When not all rows fit, the bars and depth narrow by the strip and its gap.
    if (!g.window.showsAll())
        width = std::max(10.0, width - kOverviewWidth - kOverviewGap);
    g.bars = QRectF(whole.left(), whole.top() + kSpanGap, width, room);
    // The depth has the bars' left and width, so one year scale serves both.
    g.depth = QRectF(whole.left(), g.bars.bottom() + kDepthGap, width, depthHeight);
    if (!g.window.showsAll())
        g.window.overview =
            QRectF(g.bars.right() + kOverviewGap, g.bars.top(), kOverviewWidth, room);
    return g;
}

// The height at which every row gets kReadableRow pixels and the depth its largest share.
double timeSpansHeightForAll(const Results& results, double height) {
    // The depth takes at most 120 pixels; a lower graph gives it less.
    const double rows = static_cast<double>(results.series.size()) * kReadableRow;
    // A huge height makes depthHeightIn give its 120-pixel cap; one pixel more is added on top.
    const double needed =
        kTitleBlock + kYearAxis + kSpanGap + rows + kDepthGap + depthHeightIn(1e9) + 1;
    return std::max(height, std::ceil(needed));
}

// Paints the legend in the title block, one bar per series in view on a common axis, the strip of
// all series, and the master's depth below with the year axis.
void paintTimeSpans(QPainter& p, const QRectF& area, const Results& results, int firstRow) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, Qt::white);
    const GraphLayout layout = timeSpansLayout(area);
    const TimeSpansGeometry g = timeSpansGeometry(results, area, firstRow);
    const RowWindow& w = g.window;
    // No subtitle: the legend takes its line.
    drawTitle(p, layout, QStringLiteral("Time spans") + rowsShown(w, QStringLiteral("series")), {});
    const QColor datedColour = kSeriesColour.lighter(150);
    const QColor undatedFill = kUndatedColour.lighter(170);
    // The legend under the title: what each colour is.
    {
        double at = layout.title.left() + kMargin;
        // The legend's baseline falls 38 pixels into the title block, where a subtitle line would
        // be.
        const double baseline = layout.title.top() + 38;
        drawLegendEntry(p, QPointF(at, baseline), datedColour, QStringLiteral("dated series"), true,
                        &at);
        // The undated swatch is drawn by hand, a fill and a dashed frame, as drawLegendEntry makes
        // only plain ones.
        p.fillRect(QRectF(at, baseline - 8, 18, 10), QBrush(undatedFill));
        p.setPen(QPen(kUndatedColour, 1.5, Qt::DashLine));
        p.drawRect(QRectF(at, baseline - 8, 18, 10));
        double skip = 0;
        // A transparent box only places the text over the hand-drawn swatch and gives where the
        // next entry starts.
        drawLegendEntry(p, QPointF(at, baseline), Qt::transparent,
                        QStringLiteral("undated, at its stated years"), true, &skip);
        at = skip;
        drawLegendEntry(p, QPointF(at, baseline), kFlagColour, QStringLiteral("flagged segment"),
                        true, &at);
        drawLegendEntry(p, QPointF(at, baseline), kDepthColour.lighter(145),
                        QStringLiteral("sample depth (below)"), true, &at);
        // The ends of the timbers, when any series tells its own.
        const bool ends =
            std::any_of(results.series.begin(), results.series.end(),
                        [](const SeriesEntry& s) { return s.sapwood || s.waneyEdge; });
        if (ends) {
            // Hatched swatch first, then a transparent entry for its text.
            p.fillRect(QRectF(at, baseline - 8, 18, 10), QBrush(kSapwoodColour, Qt::BDiagPattern));
            drawLegendEntry(p, QPointF(at, baseline), Qt::transparent, QStringLiteral("sapwood"),
                            true, &at);
            p.fillRect(QRectF(at + 8, baseline - 10, 3, 14), Qt::black);
            drawLegendEntry(p, QPointF(at, baseline), Qt::transparent, QStringLiteral("waney edge"),
                            true, &at);
        }
    }
    // All rows share the overall years, so bars line up by year.
    const YearRange years = overallYears(results);
    const Scale x = yearScale(years.first, years.last, g.bars);
    p.setFont(graphFont(std::clamp(g.rowHeight - 4, 7.0, 12.0)));
    const QFontMetricsF fm(p.font());
    const double nameRight = g.bars.left() - 6;
    for (int i = w.first; i < w.first + w.shown; ++i) {
        const SeriesEntry& s = results.series[static_cast<size_t>(i)];
        const QRectF row = g.row(i);
        // The bar fills the middle 64 percent of its row.
        const QRectF bar(x(s.first), row.top() + row.height() * 0.18, x(s.last + 1) - x(s.first),
                         row.height() * 0.64);
        if (s.dated) {
            p.fillRect(bar, datedColour);
        } else {
            // A dashed outline: its years are only what the file states.
            p.fillRect(bar, undatedFill);
            p.setPen(QPen(kUndatedColour, 1.5, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(bar);
        }
        for (const Segment& seg : s.segments)
            if (seg.flagged()) {
                // Flagged segments cover the bar at their own years.
                const QRectF flagged(x(seg.first), bar.top(), x(seg.last + 1) - x(seg.first),
                                     bar.height());
                p.fillRect(flagged, kFlagColour);
                p.setPen(QPen(kFlagColour.darker(170), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(flagged); // overlapping segments stay apart
            }
        // The end the timber keeps: its sapwood rings hatched, its waney edge a closing bar.
        if (s.sapwood && *s.sapwood > 0) {
            // The last `sapwood` rings, never before the series' first year. Example: 1800..1900
            // with 20 sapwood rings hatches 1881..1900.
            const int from = std::max(s.first, s.last - *s.sapwood + 1);
            p.fillRect(QRectF(x(from), bar.top(), x(s.last + 1) - x(from), bar.height()),
                       QBrush(kSapwoodColour, Qt::BDiagPattern));
        }
        // A 3-pixel bar at the end of the last year, 90 percent of the row high.
        if (s.waneyEdge)
            p.fillRect(
                QRectF(x(s.last + 1) - 1.5, row.top() + row.height() * 0.05, 3, row.height() * 0.9),
                Qt::black);
        // Undated names take the undated colour, like their bars.
        p.setPen(s.dated ? QColor(Qt::black) : kUndatedColour);
        p.drawText(QRectF(area.left() + kMargin, row.top(), nameRight - area.left() - kMargin,
                          row.height()),
                   Qt::AlignRight | Qt::AlignVCenter,
                   fm.elidedText(s.id, Qt::ElideRight, nameRight - area.left() - kMargin));
    }
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(g.bars);
    // Every series in the strip: undated and flagged ones stand out.
    drawOverview(p, w,
                 [&](int row) {
                     const SeriesEntry& s = results.series[static_cast<size_t>(row)];
                     // An undated series ranks 2, above a flagged one at 1, so it keeps its colour
                     // in the strip when both share a line.
                     if (!s.dated)
                         return 2;
                     return s.flaggedCount() > 0 ? 1 : 0;
                 },
                 {datedColour, kFlagColour, kUndatedColour});
    // The depth is the master's, starting at the master's first year.
    drawDepth(p, g.depth, x, results.master.first, results.master.depth, years.first, years.last);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(g.depth);
    // The year axis goes under the depth, the lowest part of the graph.
    drawYearAxis(p, g.depth, x, years.first, years.last);
    p.restore();
}

} // namespace viewer
