// The felling dates of one run: its dated series as one group of timbers
// felled together, and each undated series at its best position. The report
// and the results file both take them from here. Plain functions, the
// program's one thread.
#pragma once

#include "felling.h"

#include <optional>
#include <string>
#include <vector>

namespace quendal {

struct AnalysisResult;
struct RunSetup;

struct RunFelling {
    SapwoodModel model;
    std::string modelProblem; // why the environment's choice of model was not taken
    struct Timber {
        TimberEnd end;
        int first = 0; // first ring's year
        bool undated = false;
        FellingEstimate estimate;
    };
    std::vector<Timber> dated; // every dated series, in file order
    // Of `dated`, when two or more and one of them counts sapwood or has a waney edge.
    std::optional<GroupFelling> group;
    std::vector<Timber> undated; // undated series at their best position
};

// Empty when no series of the run counts sapwood or has a waney edge.
std::optional<RunFelling> runFelling(const RunSetup& run, const AnalysisResult* analysis);

} // namespace quendal
