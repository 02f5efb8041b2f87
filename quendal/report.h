// The report file and the master dating series file. Called on the program's
// one thread after the dialogue.
#pragma once

#include "run_setup.h"
#include "outputs.h"

#include <ostream>
#include <string>
#include <vector>

namespace quendal {

struct AnalysisResult; // analysis.h; null until the analysis has run
struct GlkResult;      // crossdate.h
struct PairStatistics; // crossdate.h

// Writes the parts of the report the options ask for. `when` is the run's
// date and time as it appears in the headings.
void writeReport(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis,
                 const std::string& when);

// The parts that need the crossdating analysis (report_analysis.cpp); with
// no analysis they say it was not computed.
void writeAnalysisPart(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis,
                       int part, const std::string& when);
void writeSummaryOfAnalysis(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis);
void writeDescriptiveExtras(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis);
// Part 7's sign agreement, t-values and chronology signal (report_crossdate.cpp).
void writeCrossdateStatistics(std::ostream& out, const RunSetup& run, const AnalysisResult& a);

// After the parts: the felling dates of series that count their sapwood or keep
// their waney edge (report_felling.cpp); nothing when none does.
void writeFellingSection(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis);

// Shared by the report parts.
namespace report_detail {
std::string heading(const RunSetup& run, int part, const std::string& when);
// Width of the sequence-number column for `count` series: three digits, more
// when the count needs them, so that the columns after it stay aligned.
int seqWidth(size_t count);
#if defined(__GNUC__)
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string fmt(const char* format, ...);
#endif
// Columns GLK %, TBP, THO of one pair (report_crossdate.cpp).
std::string pairColumnsHeader();
std::string pairColumns(const PairStatistics& pair);
std::string glkText(const GlkResult& glk);
std::string tText(double t);
std::string pairSummary(const PairStatistics& pair); // "GLK 71.2%**, TBP 4.10, THO 3.95"
} // namespace report_detail

} // namespace quendal
