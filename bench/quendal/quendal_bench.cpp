// Times the whole analysis (preparation, masters, segments, shifts, undated
// placements, sign agreement and t-values, chronology signal) on data of known
// size, and the text of the results file apart. Prints the best of a few runs.
#include "analysis.h"
#include "readers.h"
#include "results_json.h"
#include "SplitMix.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

using namespace quendal;

namespace {

// Series of one site: a common signal times each tree's growth curve and noise.
SeriesSet generated(int count, int years, int undatedCount, SeriesSet* undated) {
    Random rnd{7};
    std::vector<double> climate(static_cast<size_t>(years));
    double prev = 0;
    for (double& c : climate)
        c = prev = 0.3 * prev + rnd.normal();
    auto tree = [&](const std::string& id, int first, int length) {
        Series s;
        s.id = id;
        s.firstYear = 1500 + first;
        const double a = 1.5 + 2 * rnd.uniform(), b = 0.01 + 0.02 * rnd.uniform();
        double own = 0;
        for (int i = 0; i < length; ++i) {
            own = 0.5 * own + 0.22 * rnd.normal();
            s.values.push_back(
                std::round(100 * (a * std::exp(-b * i) + 0.5) *
                           std::exp(0.3 * climate[static_cast<size_t>(first + i)] + own)) /
                100);
        }
        return s;
    };
    SeriesSet set;
    set.fileName = "generated";
    for (int k = 0; k < count; ++k)
        set.series.push_back(tree("G" + std::to_string(k), 0, years));
    undated->fileName = "generated";
    for (int k = 0; k < undatedCount; ++k)
        undated->series.push_back(tree("U" + std::to_string(k), 100 + 50 * k, 150));
    return set;
}

double bestSeconds(const std::function<void()>& work, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

Options windowOptions() {
    Options o;
    o.logTransform = true;
    o.arModel = true;
    o.keepArInMaster = true;
    return o;
}

void timeRun(const char* name, const RunSetup& base, int runs) {
    for (const bool window : {false, true}) {
        RunSetup run = base;
        run.options = window ? windowOptions() : Options{};
        int flagged = 0;
        AnalysisResult last;
        const double s = bestSeconds(
            [&] {
                AnalysisResult a = analyse(run);
                flagged = 0;
                for (const SeriesResult& r : a.series)
                    flagged += r.flaggedCount();
                last = std::move(a);
            },
            runs);
        size_t bytes = 0;
        const double json = bestSeconds([&] { bytes = resultsJson(run, last).size(); }, runs);
        std::printf("%-34s %-22s %4d series %6d rings  %8.3f s  (%d segments flagged)"
                    "  results file %7.3f s %6zu kB\n",
                    name, window ? "log, AR, spline 32" : "spline 32",
                    static_cast<int>(run.dated.series.size()), run.dated.totalRings(), s, flagged,
                    json, bytes / 1024);
    }
}

RunSetup fromFile(const std::string& path, const std::string& undatedPath = {}) {
    RunSetup run;
    run.job = "BENCH";
    run.dated = readSeriesFile(path, inspectText(loadFile(path), path).format);
    if (!undatedPath.empty())
        run.undated = readSeriesFile(undatedPath, FileFormat::Tucson01);
    return run;
}

} // namespace

int main() {
    timeRun("samples test2.rwl + test.rwl",
            fromFile(std::string(QUENDAL_SAMPLES_DIR) + "/test2.rwl",
                     std::string(QUENDAL_SAMPLES_DIR) + "/test.rwl"),
            5);
    timeRun("co021.rwl", fromFile(std::string(QUENDAL_DATA_DIR) + "/co021.rwl"), 5);
    timeRun("ca533.rwl", fromFile(std::string(QUENDAL_DATA_DIR) + "/ca533.rwl"), 5);
    RunSetup big;
    big.job = "BENCH";
    SeriesSet undated;
    big.dated = generated(200, 500, 4, &undated);
    big.undated = undated;
    timeRun("generated 200 x 500 years + 4", big, 2);
    return 0;
}
