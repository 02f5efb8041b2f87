/*
 * Turns the values of a results file into what the series, positions and shift views show. Every
 * statistic goes through quendal's pairStatistics with the master that masterFor assembles, so the
 * views get the same numbers the report does. pairSeries and pairOptions hold no state; they are
 * rebuilt from the entry and the results on each call. The zoom and pan helpers share keepInside,
 * so a range never leaves its limits and keeps its length where it fits.
 */
#include "ShiftModel.h"

#include "stats.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// The spans point into `s`'s vectors, so the entry must outlive the PairSeries built here.
quendal::PairSeries pairSeries(const SeriesEntry& s) {
    return {s.first, std::span<const double>(s.raw), std::span<const double>(s.index)};
}

quendal::PairOptions pairOptions(const Results& results) {
    return {results.spearman, results.omitAbsent};
}

} // namespace

quendal::MasterValues masterFor(const Results& results, const SeriesEntry& series) {
    const quendal::PairMaster whole{results.master.first,
                                    std::span<const double>(results.master.index),
                                    std::span<const double>(results.master.widths)};
    // An entry with no master values of its own is compared with the whole chronology, copied as
    // it stands. Otherwise masterOfOthers combines the chronology with the entry's values, which
    // the file gives over the series' own years only.
    if (series.masterIndex.empty() && series.masterWidths.empty())
        return {whole.first, results.master.index, results.master.widths};
    return quendal::masterOfOthers(whole,
                                   {series.masterFirst, std::span<const double>(series.masterIndex),
                                    std::span<const double>(series.masterWidths)});
}

quendal::PairStatistics statisticsAtShift(const Results& results, const SeriesEntry& series,
                                          int shift) {
    return quendal::pairStatistics(pairSeries(series), masterFor(results, series).view(), shift,
                                   pairOptions(results));
}

quendal::PairStatistics statisticsOfYears(const Results& results, const SeriesEntry& series,
                                          int first, int last, int shift) {
    // The years are clamped to the series first. A range wholly outside it returns a default
    // PairStatistics. Example: series 1800-1900, asked 1790-1810, gives first 1800, offset 0 and
    // count 11.
    first = std::max(first, series.first);
    last = std::min(last, series.last);
    if (last < first)
        return {};
    const size_t offset = static_cast<size_t>(first - series.first);
    const size_t count = static_cast<size_t>(last - first + 1);
    const quendal::PairSeries part{first,
                                   std::span<const double>(series.raw).subspan(offset, count),
                                   std::span<const double>(series.index).subspan(offset, count)};
    return quendal::pairStatistics(part, masterFor(results, series).view(), shift,
                                   pairOptions(results));
}

QString statisticsLine(const quendal::PairStatistics& s, int shift) {
    // The seven-argument arg fills %1 to %7 and the last arg fills %8 with the overlap. A NaN GLK
    // percentage prints "-", and a zero GLK level adds no mark.
    return QStringLiteral("shift %1   r %2   t %3   GLK %4%5   TBP %6   THO %7   overlap %8 years")
        .arg(signedYears(shift), figure(s.r, 3), figure(s.t, 2),
             std::isnan(s.glk.percent) ? QStringLiteral("-")
                                       : QString::number(s.glk.percent, 'f', 1) + QLatin1Char('%'),
             s.glk.level ? QLatin1Char(' ') + QLatin1String(quendal::glkMark(s.glk.level))
                         : QString(),
             figure(s.tbp, 2), figure(s.tho, 2))
        .arg(s.overlap);
}

ShiftLimits shiftLimits(const Results& results, const SeriesEntry& series) {
    const quendal::MasterValues m = masterFor(results, series);
    const int mLast = m.first + static_cast<int>(m.index.size()) - 1;
    // Year y of the series lands on y + shift: the last year on the master's
    // first at the lowest shift, the first on the master's last at the highest.
    ShiftLimits limits{m.first - series.last, mLast - series.first};
    // A reversed range falls back to the stated dates only.
    if (limits.lowest > limits.highest)
        limits = {0, 0};
    return limits;
}

std::vector<PositionPoint> positionsTried(const Results& results, const SeriesEntry& series) {
    const quendal::MasterValues m = masterFor(results, series);
    const int length = series.last - series.first + 1;
    const int mLast = m.first + static_cast<int>(m.index.size()) - 1;
    // A segment length of zero or less means the whole series must overlap.
    const int minOverlap =
        results.segmentLength > 0 ? std::min(results.segmentLength, length) : length;
    std::vector<PositionPoint> out;
    if (length <= 0 || m.index.empty())
        return out;
    // Only r and t are drawn: the same pairs and the same correlation as
    // pairStatistics, without the width statistics it also works out over the
    // whole master at every position.
    std::vector<double> a(static_cast<size_t>(length)), b(static_cast<size_t>(length));
    // `start` is the year the series' first ring is placed on. At the lowest start its last
    // minOverlap years lie over the master's first years; at the highest its first minOverlap
    // years lie over the master's last. Example: master 1700-2000, series of 100 years, segment
    // 50: starts 1650 to 1951, 302 positions.
    for (int start = m.first - length + minOverlap; start <= mLast - minOverlap + 1; ++start) {
        for (int i = 0; i < length; ++i) {
            const long j = static_cast<long>(start) + i - m.first;
            a[static_cast<size_t>(i)] = series.index[static_cast<size_t>(i)];
            // Years off the master are NaN, so correlation leaves them out of the pairs and the
            // overlap it reports.
            b[static_cast<size_t>(i)] = j < 0 || j >= static_cast<long>(m.index.size())
                                            ? std::nan("")
                                            : m.index[static_cast<size_t>(j)];
        }
        int overlap = 0;
        const double r =
            quendal::correlation(a.data(), b.data(), length, results.spearman, &overlap);
        PositionPoint p{start, std::nan(""), std::nan("")};
        // Gaps inside the master can leave fewer pairs than required; such a position keeps NaN r
        // and t but is still listed, so the points stay one per year.
        if (overlap >= minOverlap) {
            p.r = r;
            p.t = quendal::tValue(r, overlap);
        }
        out.push_back(p);
    }
    return out;
}

SeriesPlot seriesPlot(const Results& results, const SeriesEntry& s, int shift,
                      const quendal::PairStatistics& atShift, std::optional<int> focusSegment,
                      bool aroundFocus, const QString& masterName) {
    SeriesPlot plot;
    quendal::MasterValues m = masterFor(results, s);
    plot.title = QStringLiteral("%1 (%2-%3%4) over %5")
                     .arg(s.id)
                     .arg(s.first)
                     .arg(s.last)
                     .arg(s.dated ? QString() : QStringLiteral(" stated, undated"),
                          masterName.isEmpty() ? QStringLiteral("its master") : masterName);
    plot.masterName = masterName;
    plot.statistics = statisticsLine(atShift, shift);
    plot.seriesFirst = s.first;
    plot.series = s.index;
    plot.masterFirst = m.first;
    // The master's first year is stored before its values are moved out of `m`.
    plot.master = std::move(m.index);
    plot.depthFirst = results.master.first;
    // The depth shown is always the whole chronology's, not the master of the others.
    plot.depth = results.master.depth;
    plot.shift = shift;
    for (const Segment& seg : s.segments)
        if (seg.flagged())
            plot.flagged.push_back({seg.first, seg.last, seg.flag});
    // An index outside the segments is ignored, as if no segment were focused.
    if (focusSegment && *focusSegment >= 0 && *focusSegment < static_cast<int>(s.segments.size())) {
        const Segment& seg = s.segments[static_cast<size_t>(*focusSegment)];
        plot.focus = FlaggedSpan{seg.first, seg.last, seg.flag};
        const quendal::PairStatistics inSegment =
            statisticsOfYears(results, s, seg.first, seg.last, shift);
        plot.statistics += QStringLiteral("      segment %1-%2: r %3")
                               .arg(seg.first)
                               .arg(seg.last)
                               .arg(figure(inSegment.r, 3));
    }
    plot.shown = seriesPlotYears(plot, aroundFocus);
    return plot;
}

MasterWidths masterWidthsBeside(const Results& results, const SeriesEntry& series) {
    const quendal::MasterValues m = masterFor(results, series);
    MasterWidths out{m.first, std::vector<double>(m.widths.size(), std::nan("")), std::nan("")};
    // The chronology divides each series by the mean its own relativeWidths
    // takes (absent rings left out or not, as the run did): the same mean here.
    const std::vector<double> relative = quendal::relativeWidths(series.raw, results.omitAbsent);
    for (size_t i = 0; i < relative.size(); ++i)
        if (relative[i] > 0 && series.raw[i] > 0) {
            // relativeWidths gives raw width over the series' mean, so raw divided by relative
            // recovers that mean. Example: raw 2.0 and relative 0.8 give 2.5. The first ring where
            // both are positive is used.
            out.seriesMean = series.raw[i] / relative[i];
            break;
        }
    if (std::isnan(out.seriesMean))
        return out;
    for (size_t i = 0; i < m.widths.size(); ++i)
        out.widths[i] = m.widths[i] * out.seriesMean;
    return out;
}

namespace {
// `shown` moved (its length kept) to lie inside `limits` as far as it fits.
YearRange keepInside(YearRange shown, YearRange limits) {
    const int years = std::min(shown.years(), limits.years());
    // Example: limits 1700-2000 and shown 1990-2019 (30 years) give first 1971, so 1971-2000. A
    // range longer than the limits shrinks to them.
    const int first = std::clamp(shown.first, limits.first, limits.last - years + 1);
    return {first, first + years - 1};
}
} // namespace

YearRange zoomYears(YearRange shown, double year, double factor, YearRange limits) {
    const int years = shown.years();
    const int most = std::max(limits.years(), kFewestYears);
    int wanted = static_cast<int>(std::lround(years * factor));
    // Each step changes something, however small the factor's effect.
    if (factor < 1 && wanted >= years)
        wanted = years - 1;
    if (factor > 1 && wanted <= years)
        wanted = years + 1;
    wanted = std::clamp(wanted, kFewestYears, most);
    // `at` is where `year` falls in the range as a fraction. Keeping it gives the same fraction
    // after the zoom. Example: shown 1800-1899, year 1850, factor 0.5: wanted 50, at 0.5, first
    // 1825, so 1825-1874.
    const double at = (year - shown.first) / years;
    const int first = static_cast<int>(std::lround(year - at * wanted));
    return keepInside({first, first + wanted - 1}, limits);
}

YearRange panYears(YearRange shown, int years, YearRange limits) {
    // A pan past either limit stops at it with the length kept.
    return keepInside({shown.first + years, shown.last + years}, limits);
}

PositionPlot positionPlot(const Results& results, const Undated& undated,
                          const SeriesEntry& series) {
    PositionPlot plot;
    plot.title = QStringLiteral("%1: positions over the master").arg(undated.id);
    plot.points = positionsTried(results, series);
    for (const Candidate& c : undated.candidates)
        plot.candidates.push_back({c.first, c.rank});
    plot.statedFirst = series.first;
    return plot;
}

} // namespace viewer
