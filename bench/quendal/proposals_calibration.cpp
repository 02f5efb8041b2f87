// Calibration of the proposed edits on real files: errors made at random
// years of random series (a ring left out, a false ring), each file analysed
// again with its error; the table gives the share whose proposal has the
// right kind within 5 years of the truth, by file, kind and series length,
// and the proposals on the untouched files (there should be none).
//
// usage: proposals_calibration [cases per file] [--margin years] [--log-ar] [file ...]
// (default 60 cases in each real file of tests/data/rwl, at least 50 years
// from either end of the series)
#include "analysis.h"
#include "proposal_cases.h"
#include "readers.h"
#include "SplitMix.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using namespace quendal;

namespace {

// Holds the counts for one table row. Each add records one error case, and printRow shows each
// count as a share of cases.
struct Tally {
    int cases = 0, located = 0, flagged = 0, proposed = 0, inRange = 0;
    void add(bool isFlagged, bool isProposed, bool isLocated, bool isInRange) {
        ++cases;
        flagged += isFlagged;
        proposed += isProposed;
        located += isLocated;
        inRange += isInRange;
    }
};

// Rows with no cases are skipped, which also avoids dividing by zero. For example, 60 cases with
// 54 located print 90.0% in the locatd column.
void printRow(const std::string& name, const Tally& t) {
    if (t.cases == 0)
        return;
    std::printf("  %-28s %5d  %5.1f%%  %5.1f%%  %5.1f%%  %5.1f%%\n", name.c_str(), t.cases,
                100.0 * t.flagged / t.cases, 100.0 * t.proposed / t.cases,
                100.0 * t.located / t.cases, 100.0 * t.inRange / t.cases);
}

// The bins are half-open, so a series of exactly 150 years goes to "length 150-299".
const char* lengthBin(int length) {
    if (length < 100)
        return "length  < 100";
    if (length < 150)
        return "length 100-149";
    if (length < 300)
        return "length 150-299";
    return "length >= 300";
}

// Splits at the last slash of either kind; a path without one is returned whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    int perFile = 60;
    // The margin kept from the series' ends: an error in the last or first
    // few years moves too few rings to be seen (one segment by default).
    int margin = 50;
    bool logAr = false; // the window's preparation: logs and AR models
    std::vector<std::string> files;
    // A first argument made only of digits sets the cases per file, and --margin takes the next
    // argument. Any other argument is a file.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--margin" && i + 1 < argc)
            margin = std::atoi(argv[++i]);
        else if (arg == "--log-ar")
            logAr = true;
        else if (i == 1 && arg.find_first_not_of("0123456789") == std::string::npos)
            perFile = std::atoi(arg.c_str());
        else
            files.push_back(arg);
    }
    // With no files given, five files from QUENDAL_DATA_DIR are used.
    if (files.empty())
        for (const char* name :
             {"co021.rwl", "ca533.rwl", "wa082.rwl", "TTHH_raw.rwl", "cana326_error.rwl"})
            files.push_back(std::string(QUENDAL_DATA_DIR) + "/" + name);

    std::map<std::string, Tally> byFile, byKind, byLength;
    // long150 is tallied on its own because it spans two length bins.
    Tally all, long150; // the aim: 90% located on series of 150 years or more
    int untouchedProposals = 0, untouchedFlagged = 0, untouchedSeries = 0, othersProposals = 0;
    std::vector<std::string> misses;
    const auto t0 = std::chrono::steady_clock::now();
    // The fixed seed draws the same cases on every run with the same files and arguments.
    Random rnd{26};
    for (const std::string& path : files) {
        RunSetup run;
        run.job = "CAL";
        // One flag turns on both the log transform and AR modeling.
        run.options.logTransform = run.options.arModel = logAr;
        try {
            run.dated = readSeriesFile(path, inspectText(loadFile(path), path).format);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            return 1;
        }
        const std::string name = baseName(path);
        // Each file is analysed once as it is. proposalsBefore keeps each series' proposal count
        // so that proposals newly caused in other series can be found.
        const AnalysisResult untouched = analyse(run, 2026);
        std::map<std::string, size_t> proposalsBefore;
        for (const SeriesResult& s : untouched.series) {
            ++untouchedSeries;
            untouchedFlagged += s.flaggedCount() > 0;
            untouchedProposals += static_cast<int>(s.proposals.size());
            proposalsBefore[s.id] = s.proposals.size();
            for (const Proposal& p : s.proposals)
                std::printf("untouched %s %s: %s %d (%d-%d) r %.3f -> %.3f\n", name.c_str(),
                            s.id.c_str(), p.kindName(), p.year, p.from, p.to, p.rBefore, p.rAfter);
        }
        // A candidate must leave at least 20 years between the margins (length >= 2 * margin + 20,
        // which is 120 at margin 50) and must have a result in the untouched analysis.
        std::vector<size_t> candidates;
        for (size_t k = 0; k < run.dated.series.size(); ++k)
            if (run.dated.series[k].length() >= 2 * margin + 20 &&
                resultOf(untouched, run.dated, k))
                candidates.push_back(k);
        // The loop does nothing for a file where no series qualifies.
        for (int n = 0; n < perFile && !candidates.empty(); ++n) {
            ErrorCase c;
            c.series = candidates[static_cast<size_t>(
                rnd.between(0, static_cast<int>(candidates.size()) - 1))];
            const Series& s = run.dated.series[c.series];
            // Insert and delete are equally likely. The fraction is drawn between 0.3 and 0.7 and
            // handed to withError as part of the case.
            c.kind = rnd.uniform() < 0.5 ? Proposal::Kind::Insert : Proposal::Kind::Delete;
            c.fraction = 0.3 + 0.4 * rnd.uniform();
            // A measured ring: a missing one cannot be left out or split.
            do
                c.year = rnd.between(s.firstYear + margin, s.lastYear() - margin);
            while (!(s.at(c.year) > 0));
            // Each case edits a fresh copy of the run, so errors never pile up across cases.
            RunSetup edited = run;
            edited.dated = withError(run.dated, c);
            const AnalysisResult a = analyse(edited, 2026);
            const SeriesResult* r = resultOf(a, edited.dated, c.series);
            // A case whose series has no result after the edit is skipped and not tallied.
            if (!r)
                continue;
            // A series other than the edited one that gains proposals over the baseline adds the
            // gain to othersProposals, and all its proposals are printed.
            for (const SeriesResult& o : a.series)
                if (&o != r && o.proposals.size() > proposalsBefore[o.id]) {
                    othersProposals += static_cast<int>(o.proposals.size() - proposalsBefore[o.id]);
                    std::printf("other %s %s (error in %s):", name.c_str(), o.id.c_str(),
                                s.id.c_str());
                    for (const Proposal& p : o.proposals)
                        std::printf(" %s %d r %.3f -> %.3f", p.kindName(), p.year, p.rBefore,
                                    p.rAfter);
                    std::printf("\n");
                }
            // ok feeds the located column. inRange below asks instead for the same kind with the
            // true year between from and to, inclusive.
            const bool ok = located(r->proposals, c);
            // Setting CAL_VERBOSE to any value prints every proposal of each case with its gain in
            // r.
            if (std::getenv("CAL_VERBOSE"))
                for (const Proposal& p : r->proposals)
                    std::printf(
                        "case %s %s len %d truth %s %d: %s %d (%d-%d) r %.3f -> %.3f gain %.3f\n",
                        name.c_str(), s.id.c_str(), s.length(),
                        c.kind == Proposal::Kind::Insert ? "insert" : "delete", c.year,
                        p.kindName(), p.year, p.from, p.to, p.rBefore, p.rAfter,
                        p.rAfter - p.rBefore);
            bool inRange = false;
            for (const Proposal& p : r->proposals)
                inRange = inRange || (p.kind == c.kind && p.from <= c.year && c.year <= p.to);
            const bool flagged = r->flaggedCount() > 0;
            const bool proposed = !r->proposals.empty();
            // One case feeds four tallies: the overall one, its file, its kind and its length bin.
            for (Tally* t : {&all, &byFile[name],
                             &byKind[c.kind == Proposal::Kind::Insert ? "ring left out (insert)"
                                                                      : "false ring (delete)"],
                             &byLength[lengthBin(s.length())]})
                t->add(flagged, proposed, ok, inRange);
            if (s.length() >= 150)
                long150.add(flagged, proposed, ok, inRange);
            // Misses are collected and printed at the end, with the proposals made or a note that
            // no segment was flagged.
            if (!ok) {
                std::string what = name + " " + s.id + " (" + std::to_string(s.length()) +
                                   " years) " +
                                   (c.kind == Proposal::Kind::Insert ? "insert " : "delete ") +
                                   std::to_string(c.year) + ":";
                if (!flagged)
                    what += " no segment flagged";
                for (const Proposal& p : r->proposals)
                    what += std::string(" proposed ") + p.kindName() + " " + std::to_string(p.year);
                misses.push_back(what);
            }
        }
    }
    // The elapsed time covers every read, every untouched analysis and every case.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\nCases (errors at random years, at least %d years from either end); "
                "located: right kind within 5 years;\nin range: the truth between the "
                "proposal's from and to.\n\n",
                margin);
    std::printf("  %-28s %5s  %6s  %6s  %6s  %6s\n", "", "cases", "flaggd", "propsd", "locatd",
                "inrnge");
    // std::map iterates in key order, so the length rows print as "< 100", 100-149, 150-299, ">=
    // 300". This is because a space sorts before '1' and '>' sorts after it.
    for (const auto& [k, t] : byFile)
        printRow(k, t);
    std::printf("\n");
    for (const auto& [k, t] : byKind)
        printRow(k, t);
    std::printf("\n");
    for (const auto& [k, t] : byLength)
        printRow(k, t);
    printRow("length >= 150", long150);
    std::printf("\n");
    printRow("all", all);
    std::printf("\nUntouched files: %d series, %d with a flagged segment, %d proposals.\n",
                untouchedSeries, untouchedFlagged, untouchedProposals);
    std::printf("New proposals on the other series of the files with an error: %d.\n",
                othersProposals);
    std::printf("%.1f s\n\nNot located:\n", seconds);
    for (const std::string& m : misses)
        std::printf("  %s\n", m.c_str());
    // The program always returns 0; it only reports the results.
    return 0;
}
