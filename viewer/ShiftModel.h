// The statistics of a series moved along its master, as the report computes
// them: the viewer hands the values of the results file to quendal's own pair
// statistics, so the two can never disagree.
// Pure functions: any thread.
#pragma once

#include "GraphModels.h"
#include "Results.h"

#include "crossdate.h"

#include <QString>

#include <optional>
#include <vector>

namespace viewer {

// The master a series of the results is compared with: for a dated series the
// master of all the others, for an undated one the chronology's. Put together
// when asked (the file gives the others in the series' own years only), so
// that the results hold each series over its own years rather than every
// series over the master's whole span.
quendal::MasterValues masterFor(const Results& results, const SeriesEntry& series);

// r, t, GLK, TBP, THO and the overlap of `series` with its year y against the
// master's year y + shift.
quendal::PairStatistics statisticsAtShift(const Results& results, const SeriesEntry& series,
                                          int shift);

// The same for the years [first, last] of the series (its own dates) only:
// a segment of it, as the segment correlations take it.
quendal::PairStatistics statisticsOfYears(const Results& results, const SeriesEntry& series,
                                          int first, int last, int shift);

// "shift +3   r 0.452   t 8.12   GLK 63.1% **   TBP 5.21   THO 4.90   overlap 302 years"
QString statisticsLine(const quendal::PairStatistics& s, int shift);

// The shifts that still leave at least one year of the series over the
// master; the stated dates (shift 0) are always allowed.
struct ShiftLimits {
    int lowest = 0, highest = 0;
    int clamp(int shift) const {
        return shift == 0 ? 0 : shift < lowest ? lowest : shift > highest ? highest : shift;
    }
};
ShiftLimits shiftLimits(const Results& results, const SeriesEntry& series);

// r and t of an undated series at every position the analysis tries: each
// first year that leaves at least the segment length (or the whole series,
// when shorter) over the master.
std::vector<PositionPoint> positionsTried(const Results& results, const SeriesEntry& series);

// What the series graph shows: `series` over its master moved by `shift`, its
// flagged segments, and segment `focusSegment` (an index into its segments)
// outlined with its own r. `atShift` is statisticsAtShift(results, series,
// shift), which the view keeps rather than working out at each paint. The
// axis spans the segment with room around it when `aroundFocus`, else the
// whole series and master. `masterName` names a library's reference; empty:
// "its master".
SeriesPlot seriesPlot(const Results& results, const SeriesEntry& series, int shift,
                      const quendal::PairStatistics& atShift, std::optional<int> focusSegment,
                      bool aroundFocus, const QString& masterName);

// The master's widths beside a series' raw widths. The results file holds
// the master's width chronology (for a dated series that of the others): each
// series' widths over its own mean width, averaged by year. Multiplied by
// `seriesMean`, the mean width of the series as the chronology takes it, it
// lies on the series' scale in mm. All NaN when the series has no mean width.
struct MasterWidths {
    int first = 0;
    std::vector<double> widths; // mm, from `first`
    double seriesMean = 0;      // NaN when the series has none
};
MasterWidths masterWidthsBeside(const Results& results, const SeriesEntry& series);

// Zoom and pan of the years on the axis. At least kFewestYears are shown and
// never more than `limits`; the years stay inside `limits`.
inline constexpr int kFewestYears = 10;
// `shown` zoomed by `factor` (below 1: closer) so that `year` (a position on
// the axis, fractions of a year allowed) stays where it is.
YearRange zoomYears(YearRange shown, double year, double factor, YearRange limits);
// `shown` moved by `years` (later when positive).
YearRange panYears(YearRange shown, int years, YearRange limits);

// The positions graph of an undated series: r and t at every position tried,
// the report's candidates and the stated years. `series` is its entry in
// Results::series.
PositionPlot positionPlot(const Results& results, const Undated& undated,
                          const SeriesEntry& series);

} // namespace viewer
