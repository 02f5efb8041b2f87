// Times dating against a library: 1,000 references of 500 years (files of
// one generated site each, sharing a climate signal in their years) against a
// 200-year series, the read of the library from its cache included. Goal:
// under 2 s. Prints the first read (which builds the cache) apart, and the
// best of a few runs of the rest.
#include "library.h"
#include "master_file.h"
#include "match.h"
#include "SplitMix.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace quendal;

namespace {

double seconds(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int references = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int years = 500, length = 200;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quendal-match-bench-" + std::to_string(references));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    // A climate over 2,500 years; each reference a stretch of it with its own noise.
    Random rnd{11};
    std::vector<double> climate(2500);
    double prev = 0;
    for (double& c : climate)
        c = prev = 0.4 * prev + rnd.normal();
    for (int k = 0; k < references; ++k) {
        Series s;
        s.id = "R" + std::to_string(k);
        const int start = rnd.between(0, 2500 - years);
        s.firstYear = start + 1;
        for (int i = 0; i < years; ++i)
            s.values.push_back(
                std::round(100 * std::exp(0.3 * climate[static_cast<size_t>(start + i)] +
                                          0.3 * rnd.normal())) /
                100);
        std::ofstream(dir / (s.id + ".rwl"), std::ios::binary) << compactText(s);
    }
    Series undated;
    undated.id = "UNDATED";
    undated.firstYear = 1;
    for (int i = 0; i < length; ++i)
        undated.values.push_back(
            std::round(
                100 * std::exp(0.3 * climate[static_cast<size_t>(1200 + i)] + 0.3 * rnd.normal())) /
            100);

    Options o;
    Library lib;
    const double build = seconds([&] { lib = loadLibrary(dir.string(), o); });
    std::printf("library of %zu references of %d years (%d files read, %zu not used): first read "
                "%.3f s\n",
                lib.references.size(), years, lib.filesRead, lib.skipped.size(), build);
    double best = 1e9, bestRead = 0, bestMatch = 0;
    SeriesMatches m;
    for (int run = 0; run < 3; ++run) {
        double read = 0, match = 0;
        read = seconds([&] { lib = loadLibrary(dir.string(), o); });
        match = seconds([&] { m = matchSeries(undated, lib, o, 2025); });
        if (read + match < best) {
            best = read + match;
            bestRead = read;
            bestMatch = match;
        }
    }
    std::printf("a %d-year series: cached read %.3f s + matching %.3f s (%ld positions) = %.3f s "
                "(goal < 2 s)%s\n",
                length, bestRead, bestMatch, m.positionsTried, best,
                lib.filesRead == 0 ? "" : "  [cache not used!]");
    if (!m.best.empty())
        std::printf("best: %s at %d, r %.3f, corrected p %.2g%s\n",
                    lib.references[static_cast<size_t>(m.best.front().reference)].file.c_str(),
                    m.best.front().first, m.best.front().pair.r, m.best.front().pCorrected,
                    m.clearlyAhead ? ", clearly ahead" : "");
    std::filesystem::remove_all(dir);
    return best < 2.0 ? 0 : 1;
}
