// Dating an undated series against every reference of a library, with a
// dating probability that allows for what makes a high correlation likely by
// chance: the persistence of tree-ring series and the number of positions
// tried. Pure computation: any thread.
//
// For each position (the series' first ring in a given year against a given
// reference) with a segment's length of overlap or more and no ring after the
// current year:
//   p           one-sided p-value of r over the effective number of pairs
//               n' = n / (1 + 2 sum_k a_k b_k), a_k and b_k the
//               autocorrelations of the two index series at lags 1..20
//               (Bartlett's variance of r between persistent series; never
//               above n). With lag 1 alone (the AR(1) form
//               n (1 - a b) / (1 + a b)) chance matches of spline indices
//               came out about twice as often as p says.
//               A position within kBesideYears years of a stronger
//               one (lower p) in the same reference is not a hypothesis of
//               its own: a true match correlates at the shifts next to it
//               through the persistence of the reference, so its p is that
//               of what it adds to the stronger one, the partial correlation
//               given the stronger position, over one pair fewer (and never
//               below its own p). The same holds beside the strongest
//               position of each other year in any other reference: a
//               neighbouring site's chronology, whose signal is the same, a
//               year off a true match in another reference.
//   p_corrected the chance that one of the M positions tried, over all
//               references, reaches that p by chance: 1 - (1 - p)^M
// Positions are ranked by p (the same order as p_corrected, finer where it
// rounds to 0 or 1).
#pragma once

#include "crossdate.h"
#include "library.h"
#include "options.h"
#include "series.h"

#include <cmath>
#include <string>
#include <vector>

namespace quendal {

// The best match stands clearly ahead when its corrected p is below this,
// its t exceeds by kClearLeadT (analysis.h) the t of every position, in any
// reference, that dates the series to other years, and the measures of the
// raw widths agree: GLK significant at 95% and TBP and THO at kSupportT or
// more. (A chance match of the index values at a reference's thin start came
// out far ahead with GLK below 50%, TBP 0.28 and THO 0.80.)
inline constexpr double kClearlyAheadP = 0.01;
inline constexpr double kSupportT = 3.5;
// Why the widths do not support `pair` (empty when they do).
std::string unsupportedBy(const PairStatistics& pair);

// Effective number of pairs for n pairs of two series with the
// autocorrelations a and b (lags 1, 2, ...; the shorter list decides how many
// lags); never more than n, nor fewer than 3.
double effectivePairs(int pairs, const std::vector<double>& a, const std::vector<double>& b);
// One-sided p-value of r over `pairs` effective pairs.
double datingP(double r, double pairs);
// The chance that the least of `trials` p-values is p or less.
double correctedP(double p, long trials);
// Correlation of x and y once z is held fixed, from r(x,y), r(x,z), r(y,z);
// NaN when z explains x or y entirely.
double partialCorrelation(double rxy, double rxz, double ryz);

struct AnalysisResult;
struct Placement;
struct UndatedResult;

// The dating probability of each listed position of a run's undated series
// against the run's own master: the same p and corrected p as against a
// library of that master alone, M being the positions the run tried.
void datingProbabilities(const AnalysisResult& analysis, UndatedResult& series, bool spearman);

// One position of a series against one reference.
struct LibraryPosition {
    int reference = 0; // in Library::references
    int first = 0;     // the series' first ring in this year
    int overlap = 0;   // pairs of r
    double r = NAN, t = NAN;
    double effective = NAN; // pairs
    double p = NAN;
    // Years to the stronger position p was judged beside (0: judged alone),
    // and its reference (-1: none).
    int beside = 0;
    int besideReference = -1;
};

// Every position of the prepared series `index` (from `first`) against every
// reference, with p (not yet corrected, each beside its stronger neighbour)
// unless `pValues` is false. `acf` are the series' autocorrelations
// (autocorrelations()).
std::vector<LibraryPosition> allPositions(int first, const std::vector<double>& index,
                                          const std::vector<double>& acf, const Library& library,
                                          const Options& options, int currentYear,
                                          bool pValues = true);

struct LibraryMatch {
    int reference = 0;
    int first = 0, last = 0; // years the series spans at this position
    int shift = 0;           // first minus the series' stated first year
    PairStatistics pair;     // r, t, overlap, GLK, TBP, THO
    double effective = NAN;
    double p = NAN, pCorrected = NAN;
    int beside = 0;           // as LibraryPosition::beside
    int besideReference = -1; // as LibraryPosition::besideReference
};

struct SeriesMatches {
    std::string id;
    int statedFirst = 0, length = 0;
    bool tooShort = false;          // shorter than a segment: not matched
    std::string unusable;           // why it cannot be matched at all (unusableReason())
    long positionsTried = 0;        // M
    std::vector<LibraryMatch> best; // ranked, best first
    // The position of highest t that dates the series to other years than
    // best[0] (reference -1: none).
    LibraryMatch rival;
    bool clearlyAhead = false;
};

// `keep` ranked matches of one series.
SeriesMatches matchSeries(const Series& series, const Library& library, const Options& options,
                          int currentYear, int keep = 10);

// A skipped or repaired file of the library and why, in one line.
std::string fileNote(const LibrarySkipped& file);
// The ranked table as text, ending in a line break.
std::string matchTable(const Library& library, const std::vector<SeriesMatches>& matches);
// The JSON document (docs/match.schema.json), ending in a line break.
std::string matchJson(const Library& library, const std::vector<SeriesMatches>& matches);

} // namespace quendal
