// What one run is: the answers of the dialogue (job, title, the series read,
// the report's file, the options) as a plain value, so that the analysis, the
// report and the results file need nothing of the questions that gave it.
#pragma once

#include "options.h"
#include "series.h"

#include <optional>
#include <string>
#include <vector>

namespace quendal {

inline constexpr const char* kProgramVersion = "1.01";

struct RunSetup {
    std::string job; // at most five characters
    std::string title;
    SeriesSet dated;
    std::optional<SeriesSet> undated;
    std::string reportPath;
    Options options;
    // Files named in a format no file can be read in: no analysis, and the
    // report says why.
    std::vector<std::string> unreadable;
    // Files beside the report this run does not write, and why (an input, or
    // a file that is not an earlier output of the kind); the report says so.
    std::vector<std::string> keptBeside;
    // Ids of dated series kept out of the master (a choice made in the
    // viewer; the program keeps none out): still checked, against the master
    // of the rest, and adding nothing to it, its depth or its signal.
    std::vector<std::string> outOfMaster;
};

} // namespace quendal
