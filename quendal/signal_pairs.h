// The sum of the correlations of every pair of index series in a window, for
// rbar, without a pass over each pair where many series share the years they
// have values in: the pairs within a large group of such series, or between
// two, come from the sums of their standardised values (sum over pairs of
// z_i z_j). Every other pair (series of different spans) comes from sums over
// the years both have, taken for tiles of series at once as products of their
// rows (prefix sums give the rest for unbroken runs), a small fraction of a
// pass over each pair; still one term for each pair, as Pearson's r over each
// pair's own years has no shortcut past that.
// Pure computation: any thread; it may use the machine's cores itself.
#pragma once

#include "crossdate.h"

#include <vector>

namespace quendal {

struct PairCorrelationSum {
    double sum = 0; // of Pearson's r of the pairs used
    long pairs = 0; // with at least max(minCommon, 3) years in common, neither constant there
};
PairCorrelationSum correlationsOfAllPairs(const std::vector<YearSpan>& series, int from, int to,
                                          int minCommon);

} // namespace quendal
