// The analysis options the dialogue sets. A plain value.
#pragma once

#include <string>

namespace quendal {

enum class MasterFileFormat { Compact, TwoColumns, None };

struct Options {
    int segmentLength = 50;
    int lag = 25;
    bool arModel = false;        // prewhiten each series with an AR model (order by AIC)
    bool keepArInMaster = false; // the master that is listed and saved keeps its persistence
    int splineRigidity = 32; // years at 50% response; negative: percent of series length; 0: none
    bool logTransform = false;
    bool firstDifference = false;
    bool omitAbsent = true; // absent rings left out of the correlations
    bool spearman = false;
    double criticalLevel = 0; // 0: the 99% level for the segment length
    MasterFileFormat masterFormat = MasterFileFormat::Compact;
    unsigned parts = 0xff; // bit k: part k+1 of the report
    bool listMeasurements = false;
    bool listUndatedByCorrelation = true; // otherwise by adjustment

    bool wantsPart(int part) const { return (parts >> (part - 1)) & 1u; }
};

// Pairs a correlation over a segment, or over any position judged like one,
// needs: half a segment and ten at least. Fewer correlate highly by chance alone.
inline int minimumSegmentPairs(const Options& o) {
    return o.segmentLength / 2 > 10 ? o.segmentLength / 2 : 10;
}

inline constexpr int kReportParts = 8;
inline const char* const kPartNames[kReportParts] = {
    "Title page, options selected, summary, absent rings by series",
    "Histogram of time spans",
    "Master series with sample depth and absent rings by year",
    "Bar plot of Master Dating Series",
    "Correlation by segment of each series with Master",
    "Potential problems: low correlation, divergent year-to-year changes, absent rings, outliers",
    "Descriptive statistics",
    "Undated series - adjustments for highest correlations"};

// Short texts for tables and the report.
std::string describeSpline(int rigidity);
std::string describeParts(unsigned parts);
std::string describeCritical(const Options& o);

} // namespace quendal
