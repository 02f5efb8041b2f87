// The crossdating analysis: series prepared as the options say (detrend.h),
// the master dating series (masters.h), segment correlations of each dated
// series with the master of all the others (segments.h), the placements of the
// undated series (placement.h), and the pair statistics and signal of the
// chronology (crossdate.h) added to the result. Pure computation: any thread
// may call these functions; they share no state.
#pragma once

#include "crossdate.h"
#include "detrend.h"
#include "masters.h"
#include "proposals.h"
#include "run_setup.h"

#include <string>
#include <vector>

namespace quendal {

inline constexpr int kShiftRange = 10; // years each way every segment is tried
// Flag B needs the best other position to clear the critical level and to beat
// the stated dates by at least this much: sampling noise moves r by a few
// hundredths from one position to the next, a misdating by far more.
inline constexpr double kClearGain = 0.10;
// A whole series whose best r at every position within kShiftRange years stays
// below this fits nowhere there. Calibrated on long series of twelve data-bank
// files moved 15 to 141 years off their dates (bench/quendal/
// misplaced_calibration): 346 of 380 fall below, and 3 of 95 at their true
// dates, series that correlate poorly anyway.
inline constexpr double kFitsWellWithin = 0.25;

// One segment of a dated series against the master of the other series. Flags:
// A (belowCritical) when r at the stated dates is below the critical level;
// B (betterElsewhere) when another position within kShiftRange years has r at or
// above the critical level and at least kClearGain higher than at the stated dates.
struct SegmentResult {
    int start = 0, end = 0;
    double r = kMissing; // at the stated dates; NaN when not checked
    int pairs = 0;
    std::string notChecked;       // why the segment was not checked; empty when it was
    bool belowCritical = false;   // flag A
    bool betterElsewhere = false; // flag B
    bool flagged = false;         // A or B
    int bestShift = 0;            // years to add to the dates for the highest r (0: as dated)
    double bestR = kMissing;      // r at bestShift
    std::vector<double> shifted;  // r at shifts -kShiftRange..+kShiftRange; NaN: too few pairs

    // "", "A", "B" or "AB".
    std::string flag() const;
};

struct YearNote {
    int year;
    double seriesZ, masterZ;
};

struct SeriesResult {
    std::string id;
    int firstYear = 0, lastYear = 0;
    int arOrder = 0;
    double r = kMissing; // whole series with its master
    int pairs = 0;
    int bestShift = 0; // whole series, within +-kShiftRange
    double bestShiftR = kMissing;
    // No position within kShiftRange fits well (bestShiftR below
    // kFitsWellWithin): the series may be misplaced by more than that.
    bool fitsNowhereWithin = false;
    std::vector<SegmentResult> segments;
    std::vector<int> absentYears;
    std::vector<YearNote> divergent; // year-to-year changes against the master's
    std::vector<YearNote> outliers;  // values far from the series' own mean
    std::vector<double> raw;         // the widths as read, from firstYear
    std::vector<double> index;       // the prepared values correlated, from firstYear
    // The master of all the other series, which this series is compared
    // with, in the series' own years (from firstYear; in all other years it is
    // the master): index values and width chronology. `pair` holds the
    // statistics at the dated position.
    std::vector<double> othersIndex, othersWidths;
    PairStatistics pair;
    std::vector<Proposal> proposals; // edits that would fix the dating (proposals.h)
    int flaggedCount() const;
};

struct Placement {
    int firstYear = 0;
    int adjustment = 0; // from the stated first year
    double r = kMissing, t = kMissing;
    int overlap = 0;
    PairStatistics pair; // all statistics at this position (r, t, overlap the same)
    DatingProbability probability;
};

// Flag of a placement: the best position stands clearly ahead when its r is
// significant (99%) over its overlap and its t exceeds that of every other
// position tried by at least this much.
inline constexpr double kClearLeadT = 2.0;

struct UndatedResult {
    std::string id;
    int statedFirst = 0, length = 0;
    int arOrder = 0;
    bool tooShort = false;       // shorter than a segment: not placed
    int positionsTried = 0;      // overlap of a segment or more, ending by the current year
    std::vector<Placement> best; // highest correlations first
    Placement second;            // the highest t of the positions other than best[0]
    bool clearlyAhead = false;   // best[0] stands clearly ahead of every other position
    Placement atStated;          // overlap 0 when the stated years miss the master
    PairStatistics pair;         // at the stated years, whatever the overlap
    // The positions in `best` in the order the report and the results file
    // list them (by correlation or by adjustment, as the options say); a
    // position's rank is its place in `best` plus one.
    std::vector<int> listed;
    std::vector<double> raw;   // the widths as read, from statedFirst
    std::vector<double> index; // the prepared values correlated, from statedFirst
    // With a chronology as the master: the segments at the stated years against it.
    std::vector<SegmentResult> statedSegments;
};

// A series that can take part in no statistic, and why.
struct UnusableSeries {
    std::string id;
    std::string reason;
    bool undated = false;
};

// Why a series cannot take part in any statistic (no measured ring, a single
// ring, every ring absent, every measured ring of one width); empty when it can.
std::string unusableReason(const Series& series);
// The set without its unusable series, which are appended to `left`.
SeriesSet usableSeries(const SeriesSet& set, bool undated, std::vector<UnusableSeries>* left);

struct AnalysisResult {
    std::vector<UnusableSeries> unusable; // left out of everything below
    Series master;           // listed and saved: index units, mean near 1 (see chronologyIndices)
    std::string masterHolds; // what the master's values are, for its heading and file
    std::string masterKind;  // the same in brief, for the compact file's header line
    std::vector<int> depth;  // series in each year of the master
    std::vector<int> absentByYear;
    double critical = 0;            // flagging level for segments
    std::vector<int> segmentStarts; // the columns of the segment table
    std::vector<SeriesResult> series;
    std::vector<UndatedResult> undated;
    int currentYear = 0;                // no undated placement ends after it
    double intercorrelation = kMissing; // mean of the series' correlations with their masters
    // What the undated series are placed against, from master.firstYear: the
    // robust mean of the prepared series and the width chronology.
    std::vector<double> masterIndex, masterWidths;
    SignalStrength signal;               // rbar and EPS of the whole chronology
    std::vector<SignalStrength> running; // the same by segment
};

// `currentYear` bounds the undated placements (no outer ring after it); the
// first form takes it from the clock.
AnalysisResult analyse(const RunSetup& run);
AnalysisResult analyse(const RunSetup& run, int currentYear);
int currentCalendarYear();

} // namespace quendal
