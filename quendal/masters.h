// The master dating series: the robust mean of the prepared series, a
// series' correlation with it at any shift, and the master as the report
// lists and the program saves it (index units, what it holds in words).
// Pure computation: any thread.
#pragma once

#include "detrend.h"

#include <string>
#include <vector>

namespace quendal {

// The robust master of the prepared series, leaving out `skip` (or none: -1).
PreparedSeries buildMaster(const std::vector<PreparedSeries>& series, int first, int last, int skip,
                           std::vector<int>* depth = nullptr);

// Correlation of `series` moved by `shift` years against `master` over the
// years [from, to] of the series' own dates.
double shiftedCorrelation(const PreparedSeries& series, const PreparedSeries& master, int from,
                          int to, int shift, bool spearman, int* pairs = nullptr);

// The master's values as a chronology in index units with a mean near 1,
// whatever the preparation: log indices taken back out of logs and scaled to
// mean 1; values centred on 0 (AR residuals, differences) moved to centre on 1.
// NaN stays NaN. `scaling` receives how, in a few words.
std::vector<double> chronologyIndices(const std::vector<double>& master, const Options& options,
                                      std::string* scaling = nullptr);
// One line on what those values are, for the report and the saved file, or
// its brief form for the compact file's header.
std::string describeMaster(const Options& options, bool brief, const std::string& scaling);

struct AnalysisResult;

// The master the report lists and the program saves, into `analysis`
// (master, masterHolds, masterKind): `full`, the robust mean of the prepared
// series, in index units; with AR modelling it may keep the persistence, and
// then its own depth replaces analysis.depth.
void setListedMaster(AnalysisResult& analysis, const std::string& job,
                     const std::vector<PreparedSeries>& prepared, const PreparedSeries& full,
                     const Options& options);
// The absent rings of the series in each of `years` years from `first`.
std::vector<int> absentByYear(const SeriesSet& dated, int first, size_t years);

} // namespace quendal
