// Each dated series and its segments against its master: the correlation
// at the stated dates and at every shift within kShiftRange years, the flags,
// why a segment could not be checked, and the problem years. Pure
// computation: any thread.
#pragma once

#include "analysis.h"

namespace quendal {

// `raw` as read, `prepared` from it; `analysis` gives the critical level.
SeriesResult checkSeries(const Series& raw, const PreparedSeries& prepared,
                         const PreparedSeries& master, const AnalysisResult& analysis,
                         const Options& options);

} // namespace quendal
