// The results file: everything the report says, as JSON that other programs
// (and the window's viewer) read. Written on the program's one thread after
// the report; plain functions.
//
// Layout 1 (docs/results.schema.json describes every key). Key names are
// fixed once published: later layouts add keys, never rename them. Missing
// values are null. Arrays of years (`raw`, `index`, `values`, `depth`,
// `widths`) hold one value per year from their `first`.
#pragma once

#include "outputs.h"

#include <string>

namespace quendal {

struct AnalysisResult;
struct RunSetup;

inline constexpr int kResultsLayout = 1;

// The document, UTF-8 (text from the files that is not UTF-8 is read as
// Latin-1), ending in a line break.
// `when` is the time in the report's headings: with the job, the title and
// the report's file it names the run, so that a viewer can tell the results of
// another run beside a report.
std::string resultsJson(const RunSetup& run, const AnalysisResult& analysis,
                        const std::string& when = {});

} // namespace quendal
