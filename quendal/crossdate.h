// Crossdating statistics of the sign-agreement and t-value tradition, and the
// signal of a chronology: Gleichlaeufigkeit (GLK), t after Baillie and Pilcher
// (TBP), t after Hollstein (THO), rbar and the expressed population signal
// (EPS). Plain functions on plain values: any thread may call them; nothing is
// shared.
//
// Which values each statistic uses:
//   r, t        the index values, i.e. what the segment correlations use (the
//               series after the options' preparation against the robust
//               master); Pearson or Spearman as the options say.
//   GLK         the raw ring widths of the series against the width
//               chronology of the master (mean relative width per year).
//   TBP, THO    the same raw widths and width chronology, each transformed on
//               its own before the pairs are taken (their transforms remove
//               the age trend themselves).
//   rbar, EPS   the index values of the dated series (Pearson always: the
//               EPS formula assumes it).
// Missing rings (NaN) drop out of every pair. Absent rings (0) drop out too
// when the options omit them from the correlations; otherwise GLK counts an
// absent ring as a fall to zero, and the log transforms of TBP and THO give it
// half the narrowest ring of its series (never a logarithm of zero).
//
// The results file holds every input of pairStatistics(): a series' `raw` and
// `index` from its `first`, and the master it is compared with (the file's
// `master` `index` and `widths` from its `first`; for a dated series
// masterOfOthers() of that and the series' `others`), so a program that reads
// the file computes the figures the report prints, at any other position too.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace quendal {

// Values of consecutive years from `first`; NaN marks a missing value.
struct YearSpan {
    int first = 0;
    std::span<const double> values;

    int last() const { return first + static_cast<int>(values.size()) - 1; }
    double at(int year) const; // NaN outside the span
};

// One series as the pair statistics take it. `raw` and `index` start in the
// same year and have the same length (index NaN where the preparation gave no
// value).
struct PairSeries {
    int first = 0;
    std::span<const double> raw;   // ring widths as read: 0 absent, NaN missing
    std::span<const double> index; // the values correlated
};

// The master a series is compared with: the robust mean of the index values
// (`index`) and the width chronology (`widths`), both from `first`.
struct PairMaster {
    int first = 0;
    std::span<const double> index;
    std::span<const double> widths;
};

// A master held by value.
struct MasterValues {
    int first = 0;
    std::vector<double> index, widths;
    PairMaster view() const { return {first, index, widths}; }
};
// The master of all the series but one: `master` with the years `others`
// covers taken from `others`. (The results file gives a dated series' master
// of the others in the series' own years only; in every other year it is the
// master itself.)
MasterValues masterOfOthers(const PairMaster& master, const PairMaster& others);

struct PairOptions {
    bool spearman = false;  // r by ranks
    bool omitAbsent = true; // absent rings left out of every statistic
};

// Significance of a GLK over n intervals: 0 none, 1 at 95%, 2 at 99%, 3 at
// 99.9% (one-sided, normal approximation with standard deviation 1/(2 sqrt n)).
int glkLevel(double glkPercent, int intervals);
// "", "*", "**", "***" for the levels 0..3.
const char* glkMark(int level);

struct GlkResult {
    double percent = NAN; // NaN with no interval
    int intervals = 0;
    int level = 0;
};
// Gleichlaeufigkeit of two aligned series of n values: the share of the
// intervals i-1 -> i where both have both values in which they change the
// same way; an interval where either stays level counts one half.
GlkResult gleichlaeufigkeit(const double* x, const double* y, int n);

// Transforms of one series before TBP and THO (NaN where undefined).
// Baillie-Pilcher: ln(100 x_i / mean(x_{i-2} .. x_{i+2})); needs all five.
std::vector<double> bailliePilcherTransform(std::span<const double> widths, bool omitAbsent);
// Hollstein: 100 ln(x_i / x_{i-1}); needs both.
std::vector<double> hollsteinTransform(std::span<const double> widths, bool omitAbsent);

// Everything reported for one series placed `shift` years from its own dates
// (its year y against the master's year y + shift).
struct PairStatistics {
    int overlap = 0;  // years with both index values: the pairs of r
    double r = NAN;   // index values
    double t = NAN;   // of r over `overlap`
    GlkResult glk;    // raw widths
    double tbp = NAN; // t of the Baillie-Pilcher transforms
    int tbpPairs = 0;
    double tho = NAN; // t of the Hollstein transforms
    int thoPairs = 0;
};
// The chance that a position's r came about by chance (match.h says how).
struct DatingProbability {
    double effective = NAN; // pairs
    double p = NAN, pCorrected = NAN;
    int beside = 0; // years to the stronger position p was judged beside (0: none)
};
PairStatistics pairStatistics(const PairSeries& series, const PairMaster& master, int shift,
                              const PairOptions& options);

// Widths divided by the mean width of the series (NaN where not used); all
// NaN when the series has no level to compare with.
std::vector<double> relativeWidths(std::span<const double> widths, bool omitAbsent);

// The width chronology: each series' widths divided by the mean of its
// widths, averaged year by year over the series with a value, leaving out
// series `skip` (-1: none). NaN where no series has a value.
std::vector<double> widthChronology(const std::vector<YearSpan>& rawSeries, int first, int last,
                                    int skip, bool omitAbsent);
// The year sums behind it, from `first`: the chronology without one series is
// its relative widths taken out of them, with no pass over the others.
struct WidthSums {
    int first = 0;
    std::vector<double> sum;
    std::vector<int> count;
    std::vector<double> chronology() const;
};
WidthSums widthSums(const std::vector<YearSpan>& rawSeries, int first, int last, int skip,
                    bool omitAbsent);

// Starts (multiples of `lag`) of the windows of `length` years that fit in
// [first, last]: the segments of the segment correlations.
std::vector<int> segmentStarts(int first, int last, int length, int lag);

// rbar and EPS of index series over the years [from, to]: rbar is the mean
// Pearson correlation of every pair of series with at least `minCommon` years
// in common there, N the mean number of series with a value per year, and
// EPS = N rbar / (1 + (N - 1) rbar).
struct SignalStrength {
    int first = 0, last = 0;
    double rbar = NAN;
    double eps = NAN;
    double depth = NAN; // N
    int pairs = 0;      // pairs of series used
};
SignalStrength signalStrength(const std::vector<YearSpan>& indexSeries, int from, int to,
                              int minCommon);
// The same in windows of `length` years lagged by `lag` (the segments of the
// segment correlations), each pair needing `minCommon` years in the window.
std::vector<SignalStrength> runningSignal(const std::vector<YearSpan>& indexSeries, int first,
                                          int last, int length, int lag, int minCommon);

inline constexpr double kEpsThreshold = 0.85; // windows below it are named

} // namespace quendal
