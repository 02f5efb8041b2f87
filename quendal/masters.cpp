/*
 * Builds the master dating series and what is derived from it. buildMaster takes a biweight mean
 * year by year of the prepared series, and shiftedCorrelation reads a series against that master
 * in place at a given shift. setListedMaster turns the master into the listed chronology by
 * passing it through chronologyIndices, then hands the scaling note it gets back to describeMaster
 * for both the long and the brief description. absentByYear counts the zero widths of each year.
 * No state is kept between calls.
 */
#include "masters.h"

#include "analysis.h"
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quendal {

// For each year from first to last, the non-NaN values of every series except skip go into one
// biweight mean. When depth is given, one count per year is appended to what it already holds, so
// a caller wanting only this master's depth clears it first. indices is made equal to values.
PreparedSeries buildMaster(const std::vector<PreparedSeries>& series, int first, int last, int skip,
                           std::vector<int>* depth) {
    PreparedSeries m;
    m.id = "MASTER";
    m.firstYear = first;
    std::vector<double> v;
    for (int y = first; y <= last; ++y) {
        v.clear();
        for (size_t k = 0; k < series.size(); ++k)
            if (static_cast<int>(k) != skip) {
                const double x = series[k].at(y);
                if (!std::isnan(x))
                    v.push_back(x);
            }
        if (depth)
            depth->push_back(static_cast<int>(v.size()));
        m.values.push_back(biweightMean(v));
    }
    m.indices = m.values;
    return m;
}

double shiftedCorrelation(const PreparedSeries& s, const PreparedSeries& master, int from, int to,
                          int shift, bool spearman, int* pairs) {
    // Outside either span a value is missing and its pair drops out: only the
    // years both cover are read, in place.
    const int lo = std::max({from, s.firstYear, master.firstYear - shift});
    const int hi =
        std::min({to, s.firstYear + static_cast<int>(s.values.size()) - 1,
                  master.firstYear + static_cast<int>(master.values.size()) - 1 - shift});
    // With no shared year, correlation is still called, with no pairs, so the result and pairs
    // come from its own empty case.
    if (hi < lo)
        return correlation(nullptr, nullptr, 0, spearman, pairs);
    return correlation(s.values.data() + (lo - s.firstYear),
                       master.values.data() + (lo + shift - master.firstYear), hi - lo + 1,
                       spearman, pairs);
}

std::vector<double> chronologyIndices(const std::vector<double>& master, const Options& o,
                                      std::string* scaling) {
    std::vector<double> out = master;
    std::string note;
    if (o.logTransform) {
        // Out of logs the indices are ratios again; their mean is above 1 by
        // half the variance of the logs, so they are scaled back to mean 1.
        for (double& v : out)
            v = std::exp(v);
        const double m = mean(out);
        // Skipped when the mean is not positive; the exponentiated values are then left unscaled.
        if (m > 0)
            for (double& v : out)
                v /= m;
        note = "ratios out of logs, scaled to mean 1";
    } else if ((o.arModel && !o.keepArInMaster) || o.firstDifference) {
        // Residuals and differences of ratios are centred on 0: 1 is added.
        // Where that would leave an index below 0 the deviations are scaled
        // down (a change of units that keeps every correlation).
        double lowest = 0;
        for (double v : out)
            if (!std::isnan(v))
                lowest = std::min(lowest, v);
        // The factor shrinks the deviations just enough for the lowest one to land at 0.05.
        // Example: a lowest of -1.9 gives 0.95 / 1.9 = 0.5, and 1 + 0.5 x -1.9 = 0.05. Since
        // lowest starts at 0, only negative values can trigger scaling, and NaN stays NaN through
        // 1 + factor x NaN.
        const double factor = lowest < -0.95 ? 0.95 / -lowest : 1.0;
        for (double& v : out)
            v = 1 + factor * v;
        char text[96];
        // The note reads "1 + deviation", or, once scaled, "1 + deviation x 0.500, so that no
        // index is below 0.05".
        std::snprintf(text, sizeof text, "1 + deviation%s", factor < 1 ? " x " : "");
        note = text;
        if (factor < 1) {
            std::snprintf(text, sizeof text, "%.3f, so that no index is below 0.05", factor);
            note += text;
        }
    } else {
        note = "ratios";
    }
    if (scaling)
        *scaling = note;
    return out;
}

std::string describeMaster(const Options& o, bool brief, const std::string& scaling) {
    // firstDifference is tested before AR modelling, so with both options set the master is named
    // a difference chronology.
    std::string kind = o.firstDifference                ? "difference index chronology"
                       : o.arModel && !o.keepArInMaster ? "residual index chronology"
                                                        : "standard index chronology";
    if (brief)
        return kind + ", mean 1, no data -9999";
    std::string how = o.logTransform ? "log widths" : "widths";
    how += o.splineRigidity == 0 ? " over their mean"
                                 : " over a spline of " + describeSpline(o.splineRigidity);
    if (o.firstDifference)
        how += ", first differences";
    if (o.arModel && !o.keepArInMaster)
        how += ", AR residuals";
    return kind + " (" + how + ", biweight mean; " + scaling + "); no data: -9999";
}

void setListedMaster(AnalysisResult& a, const std::string& job,
                     const std::vector<PreparedSeries>& prepared, const PreparedSeries& full,
                     const Options& o) {
    const int first = full.firstYear,
              last = full.firstYear + static_cast<int>(full.values.size()) - 1;
    a.master.id = job.empty() ? std::string("MASTER") : job + "MDS";
    a.master.firstYear = first;
    if (o.arModel && o.keepArInMaster) {
        // When AR persistence is kept, the master is rebuilt from each series' indices in place of
        // its values, over full's years. a.depth is cleared so that it receives this master's own
        // depth rather than an appended one.
        std::vector<PreparedSeries> kept = prepared;
        for (PreparedSeries& p : kept)
            p.values = p.indices;
        a.depth.clear(); // the depth of the master listed
        a.master.values = buildMaster(kept, first, last, -1, &a.depth).values;
    } else {
        a.master.values = full.values;
    }
    // The note from this one call feeds both the long and the brief description, so the two cannot
    // disagree on the scaling.
    std::string scaling;
    a.master.values = chronologyIndices(a.master.values, o, &scaling);
    a.masterHolds = describeMaster(o, false, scaling);
    a.masterKind = describeMaster(o, true, scaling);
}

std::vector<int> absentByYear(const SeriesSet& dated, int first, size_t years) {
    // A width of exactly 0 counts as an absent ring. Each series' years must lie within [first,
    // first + years), since they are indexed from first without a bound check.
    std::vector<int> absent(years, 0);
    for (const Series& s : dated.series)
        for (int i = 0; i < s.length(); ++i)
            if (s.values[static_cast<size_t>(i)] == 0.0)
                ++absent[static_cast<size_t>(s.firstYear + i - first)];
    return absent;
}

} // namespace quendal
