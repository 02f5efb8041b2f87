/*
 * Builds the felling results of one run, or nothing when neither the dated nor the undated series
 * carries sapwood or a waney edge. The sapwood model comes from the environment, and any reason
 * its choice was refused goes into `modelProblem`. Each usable dated series is estimated at its
 * own last year. Two or more of them are also combined as one group. Each undated series that has
 * a best match is then placed at that position and estimated.
 */
#include "felling_run.h"

#include "analysis.h"
#include "run_setup.h"

#include <algorithm>

namespace quendal {

std::optional<RunFelling> runFelling(const RunSetup& run, const AnalysisResult* analysis) {
    auto any = [](const SeriesSet& set) {
        return std::any_of(set.series.begin(), set.series.end(), carriesTimberEnd);
    };
    if (!any(run.dated) && !(run.undated && any(*run.undated)))
        return std::nullopt;
    RunFelling f;
    f.model = sapwoodModelFromEnvironment(&f.modelProblem);
    std::vector<TimberEnd> group;
    // A dated set that is a chronology gives no timbers, so `dated` stays empty and no group is
    // formed.
    if (!run.dated.isChronology())
        for (const Series& s : run.dated.series) {
            if (!unusableReason(s).empty()) // in no part of the report either
                continue;
            RunFelling::Timber t{timberEndOf(s, s.lastYear()), s.firstYear, false, {}};
            t.estimate = estimateFelling(t.end, f.model);
            group.push_back(t.end);
            f.dated.push_back(std::move(t));
        }
    // Combining needs at least two timbers and at least one of them with sapwood or a waney edge.
    // Timbers without either still take part once the group qualifies.
    if (group.size() > 1 && std::any_of(group.begin(), group.end(), [](const TimberEnd& t) {
            return t.sapwood || t.waneyEdge;
        }))
        f.group = combineFelling(group, f.model);
    if (run.undated && analysis)
        for (const UndatedResult& u : analysis->undated) {
            if (u.best.empty())
                continue;
            const auto s = std::find_if(run.undated->series.begin(), run.undated->series.end(),
                                        [&](const Series& x) { return x.id == u.id; });
            if (s == run.undated->series.end() || !carriesTimberEnd(*s))
                continue;
            const int first = u.best.front().firstYear;
            // The last ring's year follows from the best position. For example, first 1500 and
            // length 120 give 1619.
            RunFelling::Timber t{timberEndOf(*s, first + u.length - 1), first, true, {}};
            t.estimate = estimateFelling(t.end, f.model);
            f.undated.push_back(std::move(t));
        }
    return f;
}

} // namespace quendal
