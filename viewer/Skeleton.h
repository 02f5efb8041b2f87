// The skeleton plot of a series over its master: narrow rings marked with
// lines whose length grows with how much narrower they are than their
// neighbours, the series' marks above the years, the master's below them, so
// that rings narrow in both meet across the axis. The rule is a plain function
// the tests call; the drawing takes plain data. Pure functions (the painting on
// the paint device's thread).
#pragma once

#include "GraphModels.h"
#include "Results.h"

#include <QRectF>
#include <QString>

#include <span>
#include <vector>

class QPainter;

namespace viewer {

// The relative-growth rule. Ring i is compared with the mean m of its two
// neighbours: its narrowness is 1 - w[i] / m. A ring at least 30% narrower is
// marked 1, each further 5% one more, up to 10 for a ring a quarter as wide as
// its neighbours or less (an absent ring: 10). Narrower by less, wider rings,
// the first and last ring, and rings next to a missing one (NaN) get 0; so do
// rings whose neighbours are both absent. One mark per value.
inline constexpr double kSkeletonFrom = 0.30; // narrowness of a mark of 1
inline constexpr double kSkeletonStep = 0.05; // narrowness per unit of the mark
inline constexpr int kSkeletonLongest = 10;
std::vector<int> skeletonMarks(std::span<const double> widths);

struct SkeletonPlot {
    QString title;
    QString note; // what the marks mean and what the master is
    int seriesFirst = 0;
    std::vector<int> series; // marks from seriesFirst (the series' own years)
    int masterFirst = 0;
    std::vector<int> master;
    int shift = 0; // years added to the series' dates
    YearRange shown;
    QString masterName; // empty: "master"
    int common = 0;     // years marked in both at this shift
    int seriesMarked = 0;
};

// The skeleton of `series` (its raw widths) over its master's width chronology
// at `shift`, over the years `shown`.
SkeletonPlot skeletonPlot(const Results& results, const SeriesEntry& series, int shift,
                          YearRange shown, const QString& masterName);

// The rectangle holding the strips when the plot fills `area`: its left and
// right edges are those of the series graph, so the years stay in place when
// the view changes between the two.
QRectF skeletonPlotArea(const QRectF& area);
void paintSkeleton(QPainter& painter, const QRectF& area, const SkeletonPlot& plot);

} // namespace viewer
