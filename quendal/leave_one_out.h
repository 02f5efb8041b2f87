// The robust (biweight) master of all series and, for each series, the master
// of all the others, year by year, without a pass over the other series for
// each one: the values of a year are sorted once, with prefix sums of the
// powers of their deviations, so that the median, the MAD and every step of
// the biweight iteration of the others come from binary searches. Each is the
// same iteration as biweightMean() on the other values, from the same start
// and to the same stop; only the rounding of its sums differs. (Not a shortcut
// from the full master's weights: that would keep a trace of the series in
// its own master.)
// Pure computation: any thread may call it; it uses the machine's cores itself.
#pragma once

#include "detrend.h"

#include <vector>

namespace quendal {

// For each position j of the sorted (NaN-free) values, the biweight mean of
// all the values but the one at j.
std::vector<double> biweightsWithoutEach(const std::vector<double>& sorted);

class LeaveOneOutMasters {
public:
    LeaveOneOutMasters(const std::vector<PreparedSeries>& series, int firstYear, int lastYear);

    // The master of all the series but `skip` over the years [from, to]: in the
    // years where that series has no value it is the master of all.
    PreparedSeries masterWithout(int skip, int from, int to) const;

    int first = 0;
    std::vector<double> center; // the master of all series, from `first`
    std::vector<int> depth;     // series with a value in each year

private:
    std::vector<int> seriesFirst_;
    std::vector<std::vector<double>> without_; // each series' own years: master of the others
};

} // namespace quendal
