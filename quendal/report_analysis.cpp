#include "analysis.h"
#include "report.h"

namespace quendal {

void writeAnalysisPart(std::ostream& out, const RunSetup& run, const AnalysisResult*, int part,
                       const std::string& when) {
    out << report_detail::heading(run, part, when) << "\n  Not yet computed.\n";
}

void writeSummaryOfAnalysis(std::ostream&, const RunSetup&, const AnalysisResult*) {}

void writeDescriptiveExtras(std::ostream&, const RunSetup&, const AnalysisResult*) {}

} // namespace quendal
