// An undated series at every position against the master that overlaps it
// by a segment or more and ends by the current year: the ten highest
// correlations, the position with the next highest t, and whether the best
// stands clearly ahead. Pure computation: any thread.
#pragma once

#include "analysis.h"

namespace quendal {

UndatedResult placeUndated(const Series& raw, const PreparedSeries& prepared,
                           const PreparedSeries& master, const Options& options, int currentYear);

} // namespace quendal
