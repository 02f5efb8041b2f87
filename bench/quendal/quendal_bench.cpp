// Times the whole analysis (preparation, masters, segments, shifts, undated
// placements, sign agreement and t-values, chronology signal) on data of known
// size, and the text of the results file apart: the bundled samples, two data
// bank files, a generated site and a generated archive of ragged spans.
// Prints the best of a few runs.
// With series counts as arguments (quendal_bench 500 2000 5000) it times
// generated sites of that many series instead, all of 400 years and then of
// mixed spans (--same or --mixed for one kind only), in wall and CPU time (the
// CPU time of every thread: on a busy machine the steadier figure), and the
// growth from one count to the next.
#include "analysis.h"
#include "readers.h"
#include "results_json.h"
#include "SplitMix.h"

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>

using namespace quendal;

namespace {

// Series of one site: a common signal times each tree's growth curve and noise.
// With `ragged`, each tree covers 100 to 600 of the years, starting anywhere
// (an archive of many sites' spans rather than one site's). With `mixed`, each
// tree starts in the first 150 years and runs 250 to 400 (one site's trees
// cored at different ages).
enum class Spans { Same, Ragged, Mixed };
SeriesSet generated(int count, int years, int undatedCount, SeriesSet* undated,
                    Spans spans = Spans::Same) {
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
    for (int k = 0; k < count; ++k) {
        if (spans == Spans::Same) {
            set.series.push_back(tree("G" + std::to_string(k), 0, years));
            continue;
        }
        if (spans == Spans::Mixed) {
            const int first = rnd.between(0, 150), length = rnd.between(250, 400);
            set.series.push_back(
                tree("G" + std::to_string(k), first, std::min(length, years - first)));
            continue;
        }
        const int length = std::min(years, 100 + static_cast<int>(500 * rnd.uniform()));
        const int first = static_cast<int>((years - length + 1) * rnd.uniform());
        set.series.push_back(tree("G" + std::to_string(k), first, length));
    }
    undated->fileName = "generated";
    for (int k = 0; k < undatedCount; ++k)
        undated->series.push_back(tree("U" + std::to_string(k), 100 + 50 * k, 150));
    return set;
}

// The CPU time of every thread of the process (std::clock is that on Linux;
// on Windows it is wall time).
double cpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The best of `runs` in wall time.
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
        double cpu = 1e9;
        const double s = bestSeconds(
            [&] {
                const double c0 = cpuSeconds();
                AnalysisResult a = analyse(run);
                cpu = std::min(cpu, cpuSeconds() - c0);
                flagged = 0;
                for (const SeriesResult& r : a.series)
                    flagged += r.flaggedCount();
                last = std::move(a);
            },
            runs);
        size_t bytes = 0;
        const double json = bestSeconds([&] { bytes = resultsJson(run, last).size(); }, runs);
        std::printf("%-34s %-22s %4d series %7d rings  %8.3f s (CPU %7.3f s)  (%d segments "
                    "flagged)  results file %7.3f s %6zu kB\n",
                    name, window ? "log, AR, spline 32" : "spline 32",
                    static_cast<int>(run.dated.series.size()), run.dated.totalRings(), s, cpu,
                    flagged, json, bytes / 1024);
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

// The analysis of generated sites of `counts` series, both option sets; the
// best of `runs` in wall and in CPU time. Same spans: 400 years each; mixed:
// starts over 150 years, 250 to 400 years long, within 550 years.
void timeCounts(const std::vector<int>& counts, Spans spans, int runs) {
    double prevCpu[2] = {0, 0};
    int prevCount = 0;
    const bool mixed = spans == Spans::Mixed;
    for (const int count : counts) {
        RunSetup base;
        base.job = "BENCH";
        SeriesSet undated;
        base.dated = generated(count, mixed ? 550 : 400, 0, &undated, spans);
        for (const bool window : {false, true}) {
            RunSetup run = base;
            run.options = window ? windowOptions() : Options{};
            double wall = 1e9, cpu = 1e9;
            for (int i = 0; i < runs; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                const double c0 = cpuSeconds();
                const AnalysisResult a = analyse(run);
                cpu = std::min(cpu, cpuSeconds() - c0);
                wall = std::min(
                    wall,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            char growth[64] = "";
            if (prevCount > 0)
                std::snprintf(growth, sizeof growth, "  CPU x%.2f for x%.2f the series",
                              cpu / prevCpu[window], static_cast<double>(count) / prevCount);
            std::printf("generated %5d %-22s %-18s  wall %8.3f s  CPU %8.3f s%s\n", count,
                        mixed ? "of mixed spans" : "x 400 years",
                        window ? "log, AR, spline 32" : "spline 32", wall, cpu, growth);
            std::fflush(stdout);
            prevCpu[window] = cpu;
        }
        prevCount = count;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::vector<int> counts;
        bool same = true, mixed = true;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--same" || arg == "--mixed") {
                same = arg == "--same";
                mixed = !same;
                continue;
            }
            const int n = std::atoi(argv[i]);
            if (n < 2) {
                std::fprintf(stderr, "usage: quendal_bench [--same|--mixed] [series count ...] "
                                     "(each 2 or more)\n");
                return 2;
            }
            counts.push_back(n);
        }
        if (same)
            timeCounts(counts, Spans::Same, 2);
        if (mixed)
            timeCounts(counts, Spans::Mixed, 2);
        return 0;
    }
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
    RunSetup archive;
    archive.job = "BENCH";
    SeriesSet none;
    archive.dated = generated(600, 4600, 0, &none, Spans::Ragged);
    timeRun("generated 600 over 4,600 years", archive, 2);
    return 0;
}
