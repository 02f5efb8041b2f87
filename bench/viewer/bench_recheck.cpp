// How long the crossdating view takes to re-check a set after one edit: a
// ring inserted in one series, then the whole analysis made again (segments,
// flags, best shifts, whole-series statistics, the masters, the proposals)
// and read into the view's results through the results file's text, as the
// window does it. Goals: under 100 ms for 35 series, under 1 s for 350.
// Usage: bench_recheck [edits] [file.rwl ...]   (default 5 edits; with no
// files co021 from the tests' data and a generated set of 350 series).
// BENCH_STAGES=1 in the environment prints the CPU time of each stage too.
#include "SeriesEdits.h"
#include "SplitMix.h"
#include "Workbench.h"
#include "readers.h"
#include "results_json.h"

#include <QElapsedTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// CPU time in ms of all threads of the process (the analysis runs on all
// cores): what the work costs whatever else the machine runs at the time.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// 350 series of 150-500 years over 700 years, with a common signal and a ring
// of each fifth series one year out, so that flags and proposals have work.
quendal::SeriesSet generated(int count) {
    Random random{20261214};
    const int first = 1300, years = 700;
    std::vector<double> signal(years);
    for (double& s : signal)
        s = random.normal();
    quendal::SeriesSet set;
    set.fileName = "generated";
    for (int k = 0; k < count; ++k) {
        quendal::Series s;
        s.id = "G" + std::to_string(k);
        const int n = random.between(150, 500);
        s.firstYear = first + random.between(0, years - n);
        double noise = 0;
        for (int i = 0; i < n; ++i) {
            noise = 0.5 * noise + 0.5 * random.normal();
            const double trend = 1.5 * std::exp(-i / 120.0) + 0.5;
            s.values.push_back(
                std::round(trend *
                           std::exp(0.25 * signal[static_cast<size_t>(s.firstYear + i - first)] +
                                    0.2 * noise) *
                           100) /
                100);
        }
        if (k % 5 == 0) // a ring left out in the middle
            s.values.erase(s.values.begin() + n / 2), ++s.firstYear;
        set.series.push_back(std::move(s));
    }
    return set;
}

void bench(const std::string& name, quendal::SeriesSet set, int edits) {
    quendal::RunSetup run;
    run.dated = std::move(set);
    viewer::EditHistory history(run.dated, 0.01);
    std::vector<double> analyse, whole, cpuAnalyse, cpuWhole;
    for (int e = 0; e < edits; ++e) {
        const quendal::Series& s =
            history.current().series[static_cast<size_t>(e * 7) % history.current().series.size()];
        viewer::SeriesEdit edit;
        edit.kind = e % 2 ? viewer::SeriesEdit::Kind::Delete : viewer::SeriesEdit::Kind::Insert;
        edit.series = s.id;
        edit.year = s.firstYear + s.length() / 2;
        QElapsedTimer t;
        t.start();
        history.apply(edit);
        run.dated = history.current();
        QElapsedTimer a;
        a.start();
        double cpu = cpuMs();
        const quendal::AnalysisResult analysis = quendal::analyse(run);
        analyse.push_back(static_cast<double>(a.nsecsElapsed()) / 1e6);
        cpuAnalyse.push_back(cpuMs() - cpu);
        (void)analysis;
        t.restart();
        cpu = cpuMs();
        history.apply(edit.kind == viewer::SeriesEdit::Kind::Insert
                          ? viewer::SeriesEdit{viewer::SeriesEdit::Kind::Absent, s.id, edit.year}
                          : edit);
        run.dated = history.current();
        const viewer::Rechecked r = viewer::recheck(run);
        whole.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        cpuWhole.push_back(cpuMs() - cpu);
        if (!r.results) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), qPrintable(r.error));
            std::exit(1);
        }
        if (std::getenv("BENCH_STAGES")) { // where the re-check's CPU time goes
            double c = cpuMs();
            const quendal::AnalysisResult again = quendal::analyse(run);
            const double analysed = cpuMs() - c;
            c = cpuMs();
            const std::string text = quendal::resultsJson(run, again);
            const double written = cpuMs() - c;
            c = cpuMs();
            const viewer::LoadedResults read = viewer::parseResults(
                QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                QStringLiteral("(bench)"));
            std::printf("  CPU ms: analysis %.0f, results text written %.0f (%zu bytes), read "
                        "into the view's results %.0f\n",
                        analysed, written, text.size(), cpuMs() - c);
        }
    }
    for (auto* v : {&analyse, &whole, &cpuAnalyse, &cpuWhole})
        std::sort(v->begin(), v->end());
    auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("%-20s %4zu series %7d rings  medians of %d edits, ms:  analysis %.1f (CPU "
                "%.1f)  edit re-checked and read %.1f (CPU %.1f), slowest %.1f\n",
                name.c_str(), run.dated.series.size(), run.dated.totalRings(), edits,
                median(analyse), median(cpuAnalyse), median(whole), median(cpuWhole), whole.back());
}

} // namespace

int main(int argc, char** argv) {
    const int edits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            try {
                const std::string text = quendal::loadFile(argv[i]);
                const quendal::FileInspection seen = quendal::inspectText(text, argv[i]);
                bench(argv[i], quendal::parseSeries(text, argv[i], seen.format), edits);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        }
        return 0;
    }
    bench("co021",
          quendal::readSeriesFile(QUENDAL_DATA_DIR "/co021.rwl", quendal::FileFormat::Tucson01),
          edits);
    bench("generated", generated(350), edits);
    return 0;
}
