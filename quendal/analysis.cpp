#include "analysis.h"

#include "leave_one_out.h"
#include "match.h"
#include "parallel.h"
#include "placement.h"
#include "segments.h"
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quendal {

namespace {

// Adds to a finished analysis the width chronologies, the pair statistics of
// each dated series against the master of the others and of each position of
// the undated series, their dating probabilities and listing order, and the
// chronology's signal (whole span: pairs with a segment's length in common;
// windows: as many years as a segment correlation needs). `dated` are the
// series the master was built from, the dated series of the analysis in the
// same order (or a chronology); those marked in `outOfMaster` (by index, when
// given) add nothing to it.
void addCrossdateStatistics(AnalysisResult& a, const Options& o, const SeriesSet& dated,
                            const std::vector<bool>& outOfMaster) {
    const auto out = [&](size_t k) { return k < outOfMaster.size() && outOfMaster[k]; };
    const PairOptions pairOptions{o.spearman, o.omitAbsent};
    const int first = a.master.firstYear, last = a.master.lastYear();
    std::vector<YearSpan> raw;
    for (size_t k = 0; k < dated.series.size(); ++k) {
        const Series& s = dated.series[k];
        raw.push_back({s.firstYear, out(k) ? std::span<const double>() : s.values});
    }
    // The width chronology without each series in turn: its own relative
    // widths taken out of the year sums (in other years it is the master's).
    const WidthSums sums = widthSums(raw, first, last, -1, o.omitAbsent);
    a.masterWidths = sums.chronology();

    // With a chronology as the master the series checked are not part of it:
    // the master of the others is the master.
    const bool inMaster = !dated.isChronology();
    // Series apart on the cores: each writes only its own result.
    parallelFor(a.series.size(), [&](size_t k) {
        SeriesResult& r = a.series[k];
        const std::vector<double> relative =
            inMaster && !out(k) && k < dated.series.size()
                ? relativeWidths(dated.series[k].values, o.omitAbsent)
                : std::vector<double>();
        r.othersWidths.assign(static_cast<size_t>(r.lastYear - r.firstYear + 1), NAN);
        for (size_t i = 0; i < r.othersWidths.size(); ++i) {
            const long y = static_cast<long>(r.firstYear) + static_cast<long>(i) - first;
            if (y < 0 || y >= static_cast<long>(sums.sum.size()))
                continue;
            const size_t u = static_cast<size_t>(y);
            const double own = i < relative.size() ? relative[i] : NAN;
            if (std::isnan(own))
                r.othersWidths[i] = a.masterWidths[u];
            else if (sums.count[u] > 1)
                r.othersWidths[i] = (sums.sum[u] - own) / (sums.count[u] - 1);
        }
        const MasterValues others = masterOfOthers({first, a.masterIndex, a.masterWidths},
                                                   {r.firstYear, r.othersIndex, r.othersWidths});
        r.pair = pairStatistics({r.firstYear, r.raw, r.index}, others.view(), 0, pairOptions);
    });
    // In the series' order, after the parallel loop; those out of the master
    // add nothing to its signal.
    std::vector<YearSpan> index;
    for (size_t k = 0; k < a.series.size(); ++k)
        if (!(inMaster && out(k)))
            index.push_back({a.series[k].firstYear, a.series[k].index});

    const PairMaster master{first, a.masterIndex, a.masterWidths};
    for (UndatedResult& u : a.undated) {
        const PairSeries series{u.statedFirst, u.raw, u.index};
        for (Placement& p : u.best) {
            p.pair = pairStatistics(series, master, p.firstYear - u.statedFirst, pairOptions);
        }
        datingProbabilities(a, u, o.spearman);
        u.pair = pairStatistics(series, master, 0, pairOptions);
        if (u.atStated.overlap > 0)
            u.atStated.pair = u.pair;
        u.listed.resize(u.best.size());
        for (size_t i = 0; i < u.best.size(); ++i)
            u.listed[i] = static_cast<int>(i);
        if (!o.listUndatedByCorrelation)
            std::stable_sort(u.listed.begin(), u.listed.end(), [&u](int x, int y) {
                return u.best[static_cast<size_t>(x)].adjustment <
                       u.best[static_cast<size_t>(y)].adjustment;
            });
    }

    a.signal = signalStrength(index, first, last, o.segmentLength);
    a.running = runningSignal(index, first, last, o.segmentLength, o.lag, minimumSegmentPairs(o));
}

// One series checked against its master: the whole series and its segments,
// the edits that would fix its dating, and what the results file needs to
// compute its statistics again (its values and its master in its years).
SeriesResult checkedAgainst(const Series& s, const PreparedSeries& p, const PreparedSeries& master,
                            const AnalysisResult& a, const Options& o) {
    SeriesResult r = checkSeries(s, p, master, a, o);
    r.proposals = proposeEdits(s, r, master, o);
    r.raw = s.values;
    r.index = p.values;
    for (int y = s.firstYear; y <= s.lastYear(); ++y)
        r.othersIndex.push_back(master.at(y));
    return r;
}

} // namespace

std::string unusableReason(const Series& s) {
    int measured = 0, absent = 0;
    double width = kMissing;
    bool varies = false;
    for (double v : s.values) {
        if (std::isnan(v))
            continue;
        ++measured;
        if (v == 0.0) {
            ++absent;
            continue;
        }
        if (std::isnan(width))
            width = v;
        else if (v != width)
            varies = true;
    }
    if (measured == 0)
        return "no measured rings";
    if (measured == 1)
        return "a single ring";
    if (absent == measured)
        return "every ring absent";
    if (!varies) {
        char text[80];
        std::snprintf(text, sizeof text, "every measured ring %.3f wide: nothing to correlate",
                      width);
        return text;
    }
    return {};
}

SeriesSet usableSeries(const SeriesSet& set, bool undated, std::vector<UnusableSeries>* left) {
    SeriesSet out = set;
    out.series.clear();
    for (const Series& s : set.series) {
        std::string why = unusableReason(s);
        if (why.empty())
            out.series.push_back(s);
        else if (left)
            left->push_back({s.id, std::move(why), undated});
    }
    return out;
}

int currentCalendarYear() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &now);
#else
    ::localtime_r(&now, &tm);
#endif
    return tm.tm_year + 1900;
}

AnalysisResult analyse(const RunSetup& run) {
    return analyse(run, currentCalendarYear());
}

AnalysisResult analyse(const RunSetup& run, int currentYear) {
    const Options& o = run.options;
    AnalysisResult a;
    a.currentYear = currentYear;
    a.critical = o.criticalLevel > 0 ? o.criticalLevel : criticalCorrelation(o.segmentLength, 0.99);
    // From here on only the series that can take part: every statistic below,
    // the pair statistics included, sees the same sets in the same order.
    RunSetup usable = run;
    usable.dated = usableSeries(run.dated, false, &a.unusable);
    if (run.undated)
        usable.undated = usableSeries(*run.undated, true, &a.unusable);
    const SeriesSet& d = usable.dated;
    const int first = d.firstYear(), last = d.lastYear();
    a.segmentStarts = segmentStarts(first, last, o.segmentLength, o.lag);

    std::vector<PreparedSeries> prepared(d.series.size());
    parallelFor(prepared.size(), [&](size_t k) { prepared[k] = prepareSeries(d.series[k], o); });
    // Series kept out of the master add no value to its years; their own
    // prepared values stay for their checks.
    std::vector<bool> outOfMaster(d.series.size(), false);
    std::vector<PreparedSeries> inMaster = prepared;
    for (size_t k = 0; k < d.series.size(); ++k)
        for (const std::string& id : run.outOfMaster)
            if (d.series[k].id == id && !d.isChronology()) {
                outOfMaster[k] = true;
                inMaster[k].values.assign(inMaster[k].values.size(), kMissing);
                inMaster[k].indices.assign(inMaster[k].indices.size(), kMissing);
            }
    // Each series' master of the others is the robust mean of the others,
    // found without a pass over them for each one.
    const LeaveOneOutMasters table(inMaster, first, last);
    PreparedSeries full;
    full.id = "MASTER";
    full.firstYear = first;
    full.values = table.center;
    full.indices = table.center;
    a.depth = table.depth;

    setListedMaster(a, run.job, inMaster, full, o);
    a.absentByYear = absentByYear(d, first, a.depth.size());

    // A chronology is a master on its own: nothing of it to leave out, and the
    // series checked against it are the undated ones, at their stated years.
    // Otherwise each dated series against the master of all the others.
    const bool chronology = d.isChronology();
    std::vector<Series> checkedSeries;
    if (chronology) {
        if (!d.series.front().depth.empty())
            a.depth = d.series.front().depth;
        if (usable.undated)
            checkedSeries = usable.undated->series;
        if (!checkedSeries.empty()) {
            SeriesSet spans;
            spans.series = checkedSeries;
            a.segmentStarts =
                segmentStarts(spans.firstYear(), spans.lastYear(), o.segmentLength, o.lag);
        }
    }
    const std::vector<Series>& checked = chronology ? checkedSeries : d.series;
    a.series.resize(checked.size());
    parallelFor(checked.size(), [&](size_t k) {
        const Series& s = checked[k];
        if (chronology) {
            a.series[k] = checkedAgainst(s, prepareSeries(s, o), full, a, o);
            return;
        }
        // The master of all the others, with room for the shifted positions.
        const int from = std::max(first, s.firstYear - kShiftRange);
        const int to = std::min(last, s.lastYear() + kShiftRange);
        a.series[k] = checkedAgainst(s, prepared[k],
                                     table.masterWithout(static_cast<int>(k), from, to), a, o);
    });
    double sumR = 0;
    int nR = 0;
    for (const SeriesResult& r : a.series)
        if (!std::isnan(r.r)) {
            sumR += r.r;
            ++nR;
        }
    a.intercorrelation = nR ? sumR / nR : kMissing;

    a.masterIndex = full.values;
    if (usable.undated)
        for (const Series& s : usable.undated->series) {
            const PreparedSeries p = prepareSeries(s, o);
            a.undated.push_back(placeUndated(s, p, full, o, currentYear));
            a.undated.back().raw = s.values;
            a.undated.back().index = p.values;
            if (d.isChronology()) // its segments at the years the file states
                a.undated.back().statedSegments = checkSeries(s, p, full, a, o).segments;
        }
    addCrossdateStatistics(a, run.options, d, outOfMaster);
    return a;
}

} // namespace quendal
