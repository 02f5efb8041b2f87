// The cases the "misplaced by more than ten years" rule is calibrated on: a
// few long series of each of twelve data-bank files, at their dates and moved
// 15, 23, 57 and 141 years, each run through the whole analysis. Prints, for
// thresholds around kFitsWellWithin, how many moved series fall below (are
// told) and how many at their dates do, and what the moved ones got before
// the rule: whole-series hints within ten years and B flags.
#include "analysis.h"
#include "run_setup.h"
#include "readers.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace quendal;

namespace {

struct Case {
    int offset;
    double bestWithin; // best whole-series r within kShiftRange
    bool hint;         // a whole-series shift within kShiftRange
    int bFlags;
    bool told;
};

} // namespace

int main() {
    const std::string rwl = QUENDAL_DATA_DIR;
    const std::string hard = QUENDAL_DATA_DIR "/../databank-hard";
    const std::vector<std::string> files = {
        rwl + "/co021.rwl",    rwl + "/ca533.rwl",   rwl + "/wa082.rwl",     rwl + "/TTHH_raw.rwl",
        hard + "/ne004.rwl",   hard + "/nc023.rwl",  hard + "/japa013x.rwl", hard + "/germ5.rwl",
        hard + "/russ001.rwl", hard + "/che421.rwl", hard + "/nm576.rwl",    hard + "/ausl009.rwl"};
    std::vector<Case> cases;
    for (const std::string& file : files) {
        RunSetup base;
        const std::string text = loadFile(file);
        base.dated = parseSeries(text, file, inspectText(text, file).format);
        const int n = static_cast<int>(base.dated.series.size());
        int picked = 0;
        for (int k = 0; k < n && picked < 8; k += std::max(1, n / 8)) {
            if (base.dated.series[static_cast<size_t>(k)].length() < 80)
                continue;
            ++picked;
            for (int offset : {0, 15, -23, 57, -141}) {
                RunSetup run = base;
                run.dated.series[static_cast<size_t>(k)].firstYear += offset;
                const AnalysisResult a = analyse(run, 2026);
                for (const SeriesResult& s : a.series) {
                    if (s.id != base.dated.series[static_cast<size_t>(k)].id)
                        continue;
                    int b = 0;
                    for (const SegmentResult& g : s.segments)
                        b += g.betterElsewhere;
                    cases.push_back(
                        {offset, s.bestShiftR, s.bestShift != 0, b, s.fitsNowhereWithin});
                }
            }
        }
    }
    int moved = 0, atDates = 0, hints = 0, flagged = 0, told = 0, toldAtDates = 0;
    for (const Case& c : cases) {
        (c.offset ? moved : atDates)++;
        if (c.offset) {
            hints += c.hint;
            flagged += c.bFlags > 0;
            told += c.told;
        } else {
            toldAtDates += c.told;
        }
    }
    std::printf("%d series moved, %d at their dates\n", moved, atDates);
    std::printf("moved: %d with a whole-series shift within %d years, %d with B flags\n", hints,
                kShiftRange, flagged);
    std::printf(
        "told (best r within %d years below %.2f): %d of %d moved, %d of %d at their dates\n",
        kShiftRange, kFitsWellWithin, told, moved, toldAtDates, atDates);
    for (double t : {0.15, 0.20, 0.25, 0.30, 0.35}) {
        int m = 0, d = 0;
        for (const Case& c : cases)
            if (!(c.bestWithin >= t))
                (c.offset ? m : d)++;
        std::printf("  below %.2f: %3d of %d moved, %2d of %d at their dates\n", t, m, moved, d,
                    atDates);
    }
}
