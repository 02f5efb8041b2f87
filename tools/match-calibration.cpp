// Calibration of the dating probability of quendal-match on real files.
//   match-calibration [--ar] [--list] [--pieces 100,200] REGION=FILE[,FILE...] ...
//   match-calibration [--ar] [--list] --bank LIST [--sites N] [--cases N] [--seed S]
// (--list: a line for each case whose best wrong position is below 0.01.)
// With --bank, the files are those listed in LIST (one path a line, e.g. from
// tools/bank-split), each in the region of the folder below "bank/" it lies
// in (its continent); --sites draws that many of the files that read as the
// library, --cases that many pieces of random series at random places (each
// piece of a length of --pieces in turn), both with the seed given.
// Each case is a piece of one series of one file, taken out of that file's
// reference (the file's other series make it) and matched against the
// library of every file; its true position is the years the file gives it.
// Every other position is known to be wrong. A second set of cases matches
// the same pieces against the files of the other regions only, where every
// position is wrong. Prints the share of wrong positions whose corrected p
// is below 0.05 and 0.01 (over all of them, and for the best wrong position
// of each case: that share is the error rate a user meets), the same for the
// right positions, and how often the best match was right and how often
// "clearly ahead" was wrong.

#include "SplitMix.h"
#include "analysis.h"
#include "library.h"
#include "match.h"
#include "readers.h"
#include "stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quendal;

namespace {

struct Site {
    std::string region, file;
    SeriesSet set;
    std::vector<LibraryReference> full; // references of the whole file
};

// The 95% range of a share (Wilson's score interval).
std::pair<double, double> wilson(long k, long n) {
    if (n == 0)
        return {0, 1};
    const double z = 1.959963984540054, p = static_cast<double>(k) / n, z2n = z * z / n;
    const double centre = (p + z2n / 2) / (1 + z2n);
    const double half = z / (1 + z2n) * std::sqrt(p * (1 - p) / n + z2n / (4.0 * n));
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

struct Tally {
    long n = 0, below05 = 0, below01 = 0;
    void add(double p) {
        ++n;
        below05 += p < 0.05;
        below01 += p < 0.01;
    }
    void print(const char* what) const {
        std::printf("  %-58s %7ld   %6.2f%%   %6.2f%%\n", what, n, n ? 100.0 * below05 / n : 0.0,
                    n ? 100.0 * below01 / n : 0.0);
    }
    void printRanges() const {
        const auto [a, b] = wilson(below05, n);
        const auto [c, d] = wilson(below01, n);
        std::printf("  %-58s %7s   %5.2f-%.2f  %5.2f-%.2f\n", "  95% range", "", 100 * a, 100 * b,
                    100 * c, 100 * d);
    }
};

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder below "bank/" (the continent), or else the file's own folder.
std::string regionOf(const std::string& path) {
    const size_t bank = path.rfind("bank/");
    const size_t from = bank == std::string::npos ? std::string::npos : bank + 5;
    if (from != std::string::npos && path.find('/', from) != std::string::npos)
        return path.substr(from, path.find('/', from) - from);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return ".";
    return baseName(path.substr(0, slash));
}

// Reads a site; false (and why, on stderr) when it gives no reference.
bool readSite(const std::string& path, const std::string& region, const Options& o,
              const DepthRule& rule, Site& s, bool quiet) {
    s.region = region;
    s.file = baseName(path);
    try {
        const std::string text = loadFile(path);
        const FileInspection look = inspectText(text, path);
        if (!look.readable)
            throw std::runtime_error(look.problem);
        s.set = parseSeries(text, s.file, look.format);
        s.full = referencesOf(s.set, s.file, o, rule);
    } catch (const std::exception& e) {
        if (!quiet)
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
    return true;
}

struct Case {
    size_t site, series;
    int length, offset;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    DepthRule rule = kReferenceDepthRule;
    std::vector<int> pieces = {100, 200};
    std::vector<Site> sites;
    std::string bankList;
    int siteCount = 0, caseCount = 0;
    std::uint64_t seed = 1;
    int echo = 5; // wrong positions this close to the truth are counted apart too
    bool list = false;
    std::vector<std::pair<std::string, std::string>> named; // region, path
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ar") {
            o.arModel = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--spline" && i + 1 < argc) {
            o.splineRigidity = std::atoi(argv[++i]);
        } else if (a == "--bank" && i + 1 < argc) {
            bankList = argv[++i];
        } else if (a == "--sites" && i + 1 < argc) {
            siteCount = std::atoi(argv[++i]);
        } else if (a == "--cases" && i + 1 < argc) {
            caseCount = std::atoi(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--eps" && i + 1 < argc) {
            rule.leastEps = std::atof(argv[++i]);
        } else if (a == "--min-depth" && i + 1 < argc) {
            rule.leastDepth = std::atoi(argv[++i]);
        } else if (a == "--pieces" && i + 1 < argc) {
            pieces.clear();
            std::stringstream list(argv[++i]);
            for (std::string x; std::getline(list, x, ',');)
                pieces.push_back(std::atoi(x.c_str()));
        } else if (a.find('=') != std::string::npos) {
            const std::string region = a.substr(0, a.find('='));
            std::stringstream list(a.substr(a.find('=') + 1));
            for (std::string f; std::getline(list, f, ',');)
                named.push_back({region, f});
        } else {
            std::fprintf(stderr,
                         "usage: match-calibration [--ar] [--list] [--spline N] [--pieces 100,200] "
                         "[--eps E] [--min-depth N] REGION=FILE[,FILE...] ...\n"
                         "       match-calibration [options] --bank LIST [--sites N] [--cases N] "
                         "[--seed S]\n");
            return 2;
        }
    }
    Random random{seed};
    for (const auto& [region, f] : named) {
        Site s;
        if (!readSite(f, region, o, rule, s, false))
            return 1;
        sites.push_back(std::move(s));
    }
    if (!bankList.empty()) {
        std::ifstream in(bankList);
        std::vector<std::string> paths;
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                paths.push_back(line);
        // A random order, then the first that read.
        for (size_t i = paths.size(); i > 1; --i)
            std::swap(paths[i - 1], paths[static_cast<size_t>(random.next() % i)]);
        int unread = 0;
        for (const std::string& path : paths) {
            if (siteCount > 0 && static_cast<int>(sites.size()) >= siteCount)
                break;
            Site s;
            if (readSite(path, regionOf(path), o, rule, s, true))
                sites.push_back(std::move(s));
            else
                ++unread;
        }
        std::printf("Sites: %zu read from %s (%d gave no reference), seed %llu\n", sites.size(),
                    bankList.c_str(), unread, static_cast<unsigned long long>(seed));
    }

    // The cases: every series of every site, a piece of each length from its
    // middle; or, with --cases, pieces of random series at random places.
    std::vector<Case> cases;
    if (caseCount <= 0) {
        for (size_t si = 0; si < sites.size(); ++si)
            for (size_t k = 0; k < sites[si].set.series.size(); ++k)
                for (int length : pieces)
                    if (sites[si].set.series[k].length() >= length)
                        cases.push_back(
                            {si, k, length, (sites[si].set.series[k].length() - length) / 2});
    } else {
        for (long tries = 0; static_cast<int>(cases.size()) < caseCount && tries < 1000000;
             ++tries) {
            const int length = pieces[cases.size() % pieces.size()];
            const size_t si = static_cast<size_t>(random.next() % sites.size());
            const auto& all = sites[si].set.series;
            if (all.size() < 2)
                continue;
            const size_t k = static_cast<size_t>(random.next() % all.size());
            if (all[k].length() < length)
                continue;
            const int offset = random.between(0, all[k].length() - length);
            Series piece;
            piece.values.assign(all[k].values.begin() + offset,
                                all[k].values.begin() + offset + length);
            if (!unusableReason(piece).empty())
                continue;
            cases.push_back({si, k, length, offset});
        }
    }

    Tally lag1, nullLag1;
    Tally allWrong, bestWrong, bestWrongFar, nullAllWrong, nullBestWrong, right;
    // By piece length: the best wrong position of each case, with and without
    // the series' own region in the library.
    std::map<int, Tally> byLength, nullByLength;
    // The false dates below 0.01 (reference and year): cases from one site
    // share their signal, so one false date can catch many of them at once.
    std::map<std::string, int> falseDates, nullFalseDates;
    long topSite = 0;
    long caseTotal = 0, topRight = 0, ahead = 0, aheadWrong = 0, nullCases = 0, nullAhead = 0;
    long bestWrongNear = 0;
    const int currentYear = 2025;
    for (const Case& c : cases) {
        const size_t si = c.site;
        const Site& site = sites[si];
        const size_t k = c.series;
        const Series& whole = site.set.series[k];
        const int length = c.length;
        {
            {
                // A piece of rings all measured.
                Series piece;
                piece.id = whole.id;
                const int offset = c.offset;
                piece.firstYear = whole.firstYear + offset;
                piece.values.assign(whole.values.begin() + offset,
                                    whole.values.begin() + offset + length);
                if (!unusableReason(piece).empty())
                    continue;
                const PreparedSeries prepared = prepareSeries(piece, o);
                const std::vector<double> acf = autocorrelations(prepared.values);
                const double ac1 = acf.front();

                // The series' own file without it.
                SeriesSet others = site.set;
                others.series.erase(others.series.begin() + static_cast<long>(k));
                std::vector<LibraryReference> own;
                try {
                    own = referencesOf(others, site.file, o, rule);
                } catch (const std::exception&) {
                    continue;
                }
                for (int pass = 0; pass < 2; ++pass) {
                    Library lib;
                    for (size_t sj = 0; sj < sites.size(); ++sj) {
                        if (pass == 1 && sites[sj].region == site.region)
                            continue;
                        const auto& refs = sj == si ? own : sites[sj].full;
                        lib.references.insert(lib.references.end(), refs.begin(), refs.end());
                    }
                    const std::vector<LibraryPosition> all =
                        allPositions(piece.firstYear, prepared.values, acf, lib, o, currentYear);
                    if (all.empty())
                        continue;
                    const long m = static_cast<long>(all.size());
                    double bestWrongP = 2, bestWrongFarP = 2, bestWrongLag1 = 2;
                    int bestWrongAt = 0;
                    const LibraryPosition* bestWrongPos = nullptr;
                    std::string bestWrongDate;
                    const LibraryPosition* top = nullptr;
                    for (const LibraryPosition& pos : all) {
                        if (!top || pos.p < top->p || (pos.p == top->p && pos.t > top->t))
                            top = &pos;
                        const double pc = correctedP(pos.p, m);
                        // The same with lag 1 alone, in its AR(1) form, for comparison.
                        const double ab =
                            std::clamp(ac1 * lib.references[static_cast<size_t>(pos.reference)]
                                                 .autocorrelations.front(),
                                       0.0, 0.99);
                        const double pcLag1 = correctedP(
                            datingP(pos.r, std::max(3.0, pos.overlap * (1 - ab) / (1 + ab))), m);
                        if (pos.first != piece.firstYear)
                            bestWrongLag1 = std::min(bestWrongLag1, pcLag1);
                        const int off = pos.first - piece.firstYear;
                        if (off == 0) {
                            if (pass == 0 &&
                                lib.references[static_cast<size_t>(pos.reference)].file ==
                                    site.file)
                                right.add(pc);
                            continue;
                        }
                        (pass == 0 ? allWrong : nullAllWrong).add(pc);
                        if (pc < bestWrongP) {
                            bestWrongP = pc;
                            bestWrongPos = &pos;
                            bestWrongAt = off;
                            bestWrongDate =
                                lib.references[static_cast<size_t>(pos.reference)].file + " " +
                                std::to_string(pos.first);
                        }
                        if (std::abs(off) > echo)
                            bestWrongFarP = std::min(bestWrongFarP, pc);
                    }
                    if (list && bestWrongP < 0.01) {
                        const LibraryPosition& w = *bestWrongPos;
                        const LibraryReference& ref =
                            lib.references[static_cast<size_t>(w.reference)];
                        double rTrue = NAN;
                        for (const LibraryPosition& pos : all)
                            if (pos.reference == w.reference && pos.first == piece.firstYear)
                                rTrue = pos.r;
                        std::printf("case pass %d %s %s len %d off %+d ref %s%s at %d (ref %d-%d) "
                                    "overlap %d r %.3f (truth in it %.3f) n' %.1f beside %+d pc "
                                    "%.2g acf",
                                    pass, site.file.c_str(), piece.id.c_str(), length, bestWrongAt,
                                    ref.file.c_str(), ref.file == site.file ? " (own)" : "",
                                    w.first, ref.first, ref.last(), w.overlap, w.r, rTrue,
                                    w.effective, w.beside, bestWrongP);
                        for (int l = 0; l < 5; ++l)
                            std::printf(" %.2f", acf[static_cast<size_t>(l)]);
                        std::printf(" ref");
                        for (int l = 0; l < 5; ++l)
                            std::printf(" %.2f", ref.autocorrelations[static_cast<size_t>(l)]);
                        std::printf("\n");
                    }
                    // The verdict as quendal-match gives it.
                    const SeriesMatches sm = matchSeries(piece, lib, o, currentYear, 1);
                    if (list && sm.clearlyAhead && sm.best.front().first != piece.firstYear) {
                        const LibraryMatch& b = sm.best.front();
                        std::printf("wrong clearly ahead pass %d %s %s len %d: %s at %d (truth "
                                    "%d), r %.3f, GLK %.1f%s, TBP %.2f, THO %.2f, pc %.2g\n",
                                    pass, site.file.c_str(), piece.id.c_str(), length,
                                    lib.references[static_cast<size_t>(b.reference)].file.c_str(),
                                    b.first, piece.firstYear, b.pair.r, b.pair.glk.percent,
                                    glkMark(b.pair.glk.level), b.pair.tbp, b.pair.tho,
                                    b.pCorrected);
                    }
                    if (pass == 0) {
                        ++caseTotal;
                        if (bestWrongP <= 1) {
                            bestWrong.add(bestWrongP);
                            lag1.add(bestWrongLag1);
                            byLength[length].add(bestWrongP);
                            if (bestWrongP < 0.01)
                                ++falseDates[bestWrongDate];
                            bestWrongNear += bestWrongP < 0.01 && std::abs(bestWrongAt) <= echo;
                        }
                        if (bestWrongFarP <= 1)
                            bestWrongFar.add(bestWrongFarP);
                        topRight += top->first == piece.firstYear;
                        topSite +=
                            top->first == piece.firstYear &&
                            lib.references[static_cast<size_t>(top->reference)].file == site.file;
                        if (sm.clearlyAhead) {
                            ++ahead;
                            aheadWrong += sm.best.front().first != piece.firstYear;
                        }
                    } else {
                        ++nullCases;
                        if (bestWrongP <= 1) {
                            nullBestWrong.add(bestWrongP);
                            nullLag1.add(bestWrongLag1);
                            nullByLength[length].add(bestWrongP);
                            if (bestWrongP < 0.01)
                                ++nullFalseDates[bestWrongDate];
                        }
                        nullAhead += sm.clearlyAhead && sm.best.front().first != piece.firstYear;
                    }
                }
            }
        }
    }

    std::printf("Options: spline %d, %s, segment %d; pieces of", o.splineRigidity,
                o.arModel ? "AR prewhitening" : "no AR", o.segmentLength);
    for (int p : pieces)
        std::printf(" %d", p);
    std::printf(" years; %s\n", rule.describe().c_str());
    if (bankList.empty()) {
        std::printf("Files:");
        for (const Site& s : sites)
            std::printf(" %s (%s, %zu series)", s.file.c_str(), s.region.c_str(),
                        s.set.series.size());
    } else {
        std::map<std::string, int> regions;
        for (const Site& s : sites)
            ++regions[s.region];
        std::printf("Sites by region:");
        for (const auto& [region, n] : regions)
            std::printf(" %s %d", region.c_str(), n);
    }
    std::printf("\n\n  %-58s %7s   %7s   %7s\n", "corrected p of", "count", "< 0.05", "< 0.01");
    std::printf("Whole library (own site without the series), %ld cases\n", caseTotal);
    allWrong.print("every wrong position");
    bestWrong.print("best wrong position of each case");
    bestWrong.printRanges();
    lag1.print("the same, lag 1 alone, no position judged beside");
    bestWrongFar.print("best wrong position more than 5 years off");
    right.print("right position in the series' own site");
    for (const auto& [length, t] : byLength) {
        t.print(("best wrong position, pieces of " + std::to_string(length) + " years").c_str());
        t.printRanges();
    }
    std::printf("  best wrong below 0.01 within 5 years of the truth: %ld\n", bestWrongNear);
    std::printf("  distinct false dates below 0.01: %zu\n", falseDates.size());
    std::printf("  ranked first at the right years: %ld of %ld (%.1f%%)\n", topRight, caseTotal,
                caseTotal ? 100.0 * topRight / caseTotal : 0.0);
    std::printf("  ranked first at the right years in its own site: %ld (%.1f%%)\n", topSite,
                caseTotal ? 100.0 * topSite / caseTotal : 0.0);
    std::printf("  clearly ahead: %ld, of which wrong: %ld\n", ahead, aheadWrong);
    std::printf("Library without the series' region (every position wrong), %ld cases\n",
                nullCases);
    nullAllWrong.print("every wrong position");
    nullBestWrong.print("best wrong position of each case");
    nullBestWrong.printRanges();
    nullLag1.print("the same, lag 1 alone, no position judged beside");
    for (const auto& [length, t] : nullByLength)
        t.print(("best wrong position, pieces of " + std::to_string(length) + " years").c_str());
    std::printf("  distinct false dates below 0.01: %zu\n", nullFalseDates.size());
    std::printf("  clearly ahead (all wrong): %ld\n", nullAhead);
    return 0;
}
