#include "placement.h"

#include "masters.h"
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace quendal {

UndatedResult placeUndated(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                           const Options& o, int currentYear) {
    UndatedResult u;
    u.id = raw.id;
    u.statedFirst = raw.firstYear;
    u.length = raw.length();
    u.arOrder = p.arOrder;
    // A position is judged over a segment's length at least: a few rings
    // correlate highly somewhere by chance alone.
    const int minOverlap = o.segmentLength;
    if (u.length < minOverlap) {
        u.tooShort = true;
        return u;
    }
    const int mFirst = master.firstYear;
    const int mLast = master.firstYear + static_cast<int>(master.values.size()) - 1;
    const int lastStart = std::min(mLast - minOverlap + 1, currentYear - u.length + 1);
    std::vector<Placement> all;
    for (int start = mFirst - u.length + minOverlap; start <= lastStart; ++start) {
        Placement pl;
        pl.firstYear = start;
        pl.adjustment = start - u.statedFirst;
        pl.r = shiftedCorrelation(p, master, p.firstYear, raw.lastYear(), start - p.firstYear,
                                  o.spearman, &pl.overlap);
        // Years in common of the two spans; the pairs correlated may be fewer
        // (missing and omitted rings, the start of the AR model).
        const int common = std::min(start + u.length - 1, mLast) - std::max(start, mFirst) + 1;
        if (common < minOverlap || pl.overlap < minimumSegmentPairs(o) || std::isnan(pl.r))
            continue;
        pl.t = tValue(pl.r, pl.overlap);
        if (start == u.statedFirst)
            u.atStated = pl;
        all.push_back(pl);
    }
    u.positionsTried = static_cast<int>(all.size());
    std::sort(all.begin(), all.end(),
              [](const Placement& x, const Placement& y) { return x.r > y.r; });
    if (!all.empty()) {
        const Placement& top = all.front();
        for (size_t i = 1; i < all.size(); ++i)
            if (std::isnan(u.second.t) || all[i].t > u.second.t)
                u.second = all[i];
        u.clearlyAhead = top.r >= criticalCorrelation(top.overlap, 0.99) &&
                         (all.size() == 1 || top.t - u.second.t >= kClearLeadT);
    }
    if (all.size() > 10)
        all.resize(10);
    u.best = all;
    return u;
}

} // namespace quendal
