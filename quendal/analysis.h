// The crossdating analysis. Pure computation on the series read: any thread,
// no shared state.
#pragma once

#include "dialogue.h"

#include <vector>

namespace quendal {

struct AnalysisResult {
    Series master;          // master dating series, one value per year
    std::vector<int> depth; // number of series in each year of the master
};

AnalysisResult analyse(const RunSetup& run);

} // namespace quendal
