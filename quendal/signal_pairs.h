// The sum of the correlations of every pair of index series in a window, for
// rbar, without a pass over each pair where series share the years they have
// values in: the pairs within a group of such series, or between two groups,
// come from the sums of their standardised values (sum over pairs of z_i z_j).
// Pairs of series that share their years with no other are taken one by one.
// Pure computation: any thread.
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
