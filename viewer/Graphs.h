// Drawing of the viewer's graphs with QPainter: the same calls paint the
// screen and the PNG, SVG and PDF exports. Each graph takes plain data and a
// rectangle; the geometry functions tell the widgets what lies under the mouse.
// Called on the thread that owns the paint device (the UI thread for widgets).
#pragma once

#include "GraphModels.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

class QPainter;

namespace viewer {

// A line of a graph's text in `width` pixels: its font (at most `pixels` high)
// and the text, whole or ending in a visible ellipsis, never silently cut.
struct FittedText {
    QFont font;
    QString text;
};
FittedText fitText(const QString& text, double pixels, bool bold, double width);

// ---- segment tiles ------------------------------------------------------------------

struct TileIndex {
    int row = 0, column = 0;
    bool operator==(const TileIndex&) const = default;
};

// The rows of a tall graph that fit its area, from `first`: the rest are
// reached by scrolling (or on further pages), and the strip beside them shows
// every row with the shown ones marked.
struct RowWindow {
    int first = 0, shown = 0, total = 0;
    QRectF overview; // the strip of all rows; empty when every row is shown
    bool showsAll() const { return first == 0 && shown >= total; }
    // The row the strip shows at height `y`; none off the strip.
    std::optional<int> overviewRowAt(QPointF point) const;
};

// No row is drawn lower than this: the names stay readable (11 px type).
inline constexpr double kReadableRow = 15;

struct SegmentsGeometry {
    QRectF grid; // the tiles shown
    double cellWidth = 0, cellHeight = 0;
    QRectF legend; // the colour scale
    int rows = 0, columns = 0;
    RowWindow window;
    // A tile of a row of the grid (from 0 over all rows, shown or not).
    QRectF cell(int row, int column) const;
};
// Where the tiles and the scale lie when the graph fills `area` from grid row
// `firstRow`, as many rows as fit at a readable height.
SegmentsGeometry segmentsGeometry(const SegmentGrid& grid, const QRectF& area, int firstRow = 0);
std::optional<TileIndex> tileAt(const SegmentsGeometry& geometry, QPointF point);
// The height at which the graph shows every row, at least `height`.
double segmentsHeightForAll(const SegmentGrid& grid, double height);

// The font of a flagged tile's letters ("A", "B", "AB") that fits them inside
// `tile`; none when the tile is too small for them to be read (its heavy frame
// still tells it is flagged).
std::optional<QFont> tileLetterFont(const QString& letters, QSizeF tile);
// The same letters in a tile too narrow for them side by side: the font that
// fits them one above the other (a gap of a pixel between), or none.
std::optional<QFont> stackedTileLetterFont(const QString& letters, QSizeF tile);

void paintSegments(QPainter& painter, const QRectF& area, const Results& results,
                   const SegmentGrid& grid, std::optional<TileIndex> highlighted, int firstRow = 0);

// ---- a series over its master ---------------------------------------------------------

void paintSeriesOverMaster(QPainter& painter, const QRectF& area, const SeriesPlot& plot);
// Which labels (rectangles, in order from the left) are drawn so that none
// overprints another: each that starts `gap` clear of the last one drawn.
std::vector<bool> labelsClearOfEachOther(const std::vector<QRectF>& labels, double gap = 3);
// The series' own (stated) year drawn at `x`; none off the years shown.
std::optional<int> seriesYearAt(const SeriesPlot& plot, const QRectF& area, double x);
// The rectangle of the series graph's lines and panels when it fills `area`.
QRectF seriesPlotArea(const QRectF& area);

// Parts of the series graph for graphs drawn beside it (the skeleton plot):
// its title block across the top of `area`, and year ticks for the years
// [first, last] across `plot`, below its bottom edge.
void paintGraphTitle(QPainter& painter, const QRectF& area, const QString& title,
                     const QString& subtitle);
void paintYearTicks(QPainter& painter, const QRectF& plot, int first, int last);

// ---- positions of an undated series ---------------------------------------------------

// The plot area of the positions graph (the same for r and t) and the first
// year under `x`, when it is over the plot.
QRectF positionsPlotArea(const QRectF& area);
std::optional<int> positionAt(const PositionPlot& plot, const QRectF& area, double x);
void paintPositions(QPainter& painter, const QRectF& area, const PositionPlot& plot);

// A number over the candidates' marks in a panel of the positions graph.
struct CandidateLabel {
    QString text;           // the ranks: "3", or "1, 2" for marks too close for one each
    std::vector<int> ranks; // ascending
    QRectF box;             // inside the panel, apart from every other label
};
enum class PositionsPanel { R, T };
// Where the candidates' numbers go in one panel when the graph fills `area`.
std::vector<CandidateLabel> candidateLabels(const PositionPlot& plot, const QRectF& area,
                                            PositionsPanel panel);

// ---- time spans -------------------------------------------------------------------------

struct TimeSpansGeometry {
    QRectF bars;  // the rows shown
    QRectF depth; // the sample depth below them
    double rowHeight = 0;
    RowWindow window;
    QRectF row(int series) const; // a row (a series' index), shown or not
};
TimeSpansGeometry timeSpansGeometry(const Results& results, const QRectF& area, int firstRow = 0);
double timeSpansHeightForAll(const Results& results, double height);

void paintTimeSpans(QPainter& painter, const QRectF& area, const Results& results,
                    int firstRow = 0);

// The first row of each page that together show all `total` rows, where a
// page from row `first` shows the rows of `windowFrom(first)`.
template <typename WindowFrom>
std::vector<int> pageStarts(int total, const WindowFrom& windowFrom) {
    std::vector<int> starts;
    for (int first = 0; first < total;) {
        starts.push_back(first);
        first += std::max(1, windowFrom(first).shown);
    }
    if (starts.empty())
        starts.push_back(0);
    return starts;
}

} // namespace viewer
