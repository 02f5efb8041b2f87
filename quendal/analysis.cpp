#include "analysis.h"

#include "stats.h"

namespace quendal {

AnalysisResult analyse(const RunSetup& run) {
    AnalysisResult a;
    const SeriesSet& d = run.dated;
    a.master.id = run.job.empty() ? std::string("MASTER") : run.job + "MDS";
    a.master.firstYear = d.firstYear();
    const int years = d.lastYear() - d.firstYear() + 1;
    std::vector<double> means;
    for (const Series& s : d.series)
        means.push_back(mean(s.values));
    for (int y = 0; y < years; ++y) {
        std::vector<double> v;
        for (size_t k = 0; k < d.series.size(); ++k) {
            const double x = d.series[k].at(a.master.firstYear + y);
            if (!std::isnan(x) && means[k] > 0)
                v.push_back(x / means[k]);
        }
        a.depth.push_back(static_cast<int>(v.size()));
        a.master.values.push_back(biweightMean(v));
    }
    return a;
}

} // namespace quendal
