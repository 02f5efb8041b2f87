// The viewer's models that need no statistics, as plain functions of the report
// and the results: the report's outline, the tile colours, the tile grid and
// what a tile says, the data of the series and positions graphs, the list of
// the report's candidates and the span of years. The widgets show what these
// (and ShiftModel.h's) return; Graphs.h draws them.
// Pure functions: any thread.
#pragma once

#include "Results.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace viewer {

// ---- the report's outline -------------------------------------------------------

struct OutlineEntry {
    int part = 0;  // 1..8
    QString title; // "Part 5: Correlation by segment of each series with master"
    int line = 0;  // of the heading, from 0
};
// The part headings of a report's text, in their order.
std::vector<OutlineEntry> reportOutline(const QString& text);

// ---- colours ----------------------------------------------------------------------
// Chosen to stay apart for the common forms of colour blindness (red-green of
// either kind, and blue-yellow): the diverging orange-purple scale for r, and
// the Okabe-Ito colours for lines and marks.

inline const QColor kSeriesColour{0x00, 0x72, 0xB2};    // blue
inline const QColor kMasterColour{0x30, 0x30, 0x30};    // near black
inline const QColor kFlagColour{0xE6, 0x9F, 0x00};      // orange
inline const QColor kSapwoodColour{0x00, 0x5A, 0x32};   // dark green, hatched over the bar
inline const QColor kCandidateColour{0xD5, 0x5E, 0x00}; // vermillion
inline const QColor kTColour{0x00, 0x9E, 0x73};         // bluish green
inline const QColor kDepthColour{0x99, 0x99, 0x99};     // grey
inline const QColor kMissingColour{0xE8, 0xE8, 0xE8};   // light grey
// Undated series in the time spans: apart from the dated blue and the flag
// orange for every form of colour blindness above.
inline const QColor kUndatedColour{0x6A, 0x3D, 0x9A}; // dark violet

// The lowest r the tile scale tells apart; anything lower has its colour.
inline constexpr double kScaleLow = -0.2;

// The colour of a tile with correlation r: purples at and above the critical
// level (darker the higher), oranges below it (darker the lower), so that the
// critical level is where the hue changes. NaN (not checked) is light grey.
QColor correlationColour(double r, double critical);
// Black or white, whichever reads better on `background`.
QColor textColourOn(const QColor& background);

// ---- the segment tiles ------------------------------------------------------------

struct SegmentColumn {
    int first = 0, last = 0;
};
// Rows are the dated series (indices into Results::series, in the file's
// order); columns the segments that occur, by their first year.
struct SegmentGrid {
    std::vector<int> rows;
    std::vector<SegmentColumn> columns;
    // The segment of a row's series in a column; null where the series has none.
    const Segment* cell(const Results& results, int row, int column) const;
};
SegmentGrid segmentGrid(const Results& results);

// What hovering a tile tells: the series, the years, r and its flags, and the
// best shift and its r where one was tried.
QString segmentDescription(const SeriesEntry& series, const Segment& segment, double critical);

// Signed years as the report writes shifts: "+2", "-1", "0".
QString signedYears(int years);
// A figure for the screen: two decimals, "-" for NaN.
QString figure(double value, int decimals = 2);

// ---- the time spans ---------------------------------------------------------------

// The first and last year over the master and every series (dated and not).
struct YearRange {
    int first = 0, last = 0;
    int years() const { return last - first + 1; }
};
YearRange overallYears(const Results& results);

// ---- a series over its master ---------------------------------------------------------

struct FlaggedSpan {
    int first = 0, last = 0; // the series' own years
    QString flag;
};

struct SeriesPlot {
    QString title;       // the series and what is shown
    QString statistics;  // one line of figures at the current shift
    int seriesFirst = 0; // stated first year
    std::span<const double> series;
    int masterFirst = 0;
    std::vector<double> master; // put together for the plot: see masterFor()
    int depthFirst = 0;
    std::span<const int> depth;
    int shift = 0; // years added to the series' dates
    std::vector<FlaggedSpan> flagged;
    std::optional<FlaggedSpan> focus; // a segment to outline (the series' own years)
    YearRange shown;                  // years on the axis
    QString masterName;               // in the legend; empty: "master"
    // Rings edited in the viewer (the series' own years) and a mark for each.
    std::vector<std::pair<int, QString>> edits;
    // Raw widths in a panel under the indices, when `seriesRaw` is not empty:
    // the series' as read (mm, from seriesFirst) and the master's widths on the
    // same scale (from masterFirst), with a line that says what the master's are.
    std::span<const double> seriesRaw;
    std::vector<double> masterWidths;
    QString widthsNote;
};
// The years to show: the master and the series at its shift, or a segment with
// room around it when `focus` is given.
YearRange seriesPlotYears(const SeriesPlot& plot, bool aroundFocus);

// ---- positions of an undated series ---------------------------------------------------

struct PositionPoint {
    int first = 0; // first year of the series at this position
    double r = 0, t = 0;
};
struct CandidateMark {
    int first = 0; // year the candidate gives the series
    int rank = 0;  // the report's
    bool operator==(const CandidateMark&) const = default;
};
struct PositionPlot {
    QString title;
    std::vector<PositionPoint> points;     // by first year
    std::vector<CandidateMark> candidates; // the report's, in its order
    std::optional<int> chosen;             // first year shown below
    int statedFirst = 0;
};

// The report's candidates for an undated series as the list beside the
// positions graph shows them: "1. 1001-1060   +1000 r 0.452 t 8.1".
// With the dating probability where the file gives it: "... p corr. 2.1e-05",
// and "beside +1" for a position judged beside a stronger one.
QStringList candidateLines(const Undated& undated);
// The tip of a candidate's line: its p and what "beside" means for it.
QString candidateTip(const Candidate& candidate);

} // namespace viewer
