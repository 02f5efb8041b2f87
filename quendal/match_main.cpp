// quendal-match: dates undated series against a library of references.
//   quendal-match --library DIR [--json OUT] [options] SERIES_FILE...
// Prints the ranked table; with --json writes the matches (docs/match.schema.json).

#include "analysis.h"
#include "felling.h"
#include "library.h"
#include "match.h"
#include "outputs.h"
#include "readers.h"
#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// Printed to stdout on --help and to stderr after every usage error, where usageError appends it
// to the reason.
const char* const kUsage =
    "usage: quendal-match --library DIR [--json OUT] [options] SERIES_FILE...\n"
    "Dates each series of the files against every reference in DIR (files of\n"
    "measurements or chronologies in any format quendal reads) and prints the ten\n"
    "best positions of each, ranked by their dating probability.\n"
    "options (as in a quendal run):\n"
    "  --segment N       segment length: the least overlap of a position (50)\n"
    "  --spline N        spline of N years at 50% response (32); 0: none\n"
    "  --log             log-transform the widths\n"
    "  --diff            first differences\n"
    "  --ar              prewhiten with an autoregressive model\n"
    "  --spearman        rank correlation\n"
    "  --keep-absent     keep absent rings in the correlations\n"
    "  --current-year Y  no position ends after Y (this year)\n"
    "  --keep N          positions listed per series (10)\n"
    "  --sapwood DATA    sapwood data set or counts file for felling dates (Hollstein_1980)\n"
    "  --sapwood-model M lognormal, normal, weibull or gamma (lognormal)\n"
    "A series that counts its sapwood or keeps its waney edge (Heidelberg\n"
    "SapWoodRings, WaldKante) is given its felling date at its best position.\n";

// Takes only a whole decimal number with nothing after it, from -100000 to 100000. For example
// "50" gives 50, while "" and "50y" fail because strtol stops at the start or before the end. On
// failure `out` is left as it was.
bool toInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -100000 || v > 100000)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Exit code 2 tells a bad command line apart from failures during the run, which return 1.
int usageError(const std::string& why) {
    std::fprintf(stderr, "quendal-match: %s\n%s", why.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quendal;
    std::string folder, json;
    std::vector<std::string> files;
    Options o;
    // The default is this calendar year; --current-year overrides it.
    int currentYear = currentCalendarYear();
    int keep = 10;
    std::string sapwoodData, sapwoodModel;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i, so the loop does not read it again. It takes
        // that argument even when it starts with a dash, so "--library --json" makes "--json" the
        // folder. Returns nullptr when the option comes last; `name` is unused.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc)
                return nullptr;
            (void)name;
            return argv[++i];
        };
        // Requires a value that toInt accepts and that is at least `least`. For example "--segment
        // 8" fails because 8 < 10, and "--spline 0" passes.
        auto number = [&](int& out, int least) {
            const char* v = value(a.c_str());
            return v && toInt(v, out) && out >= least;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--library") {
            const char* v = value("--library");
            if (!v)
                return usageError("--library needs a folder");
            folder = v;
        } else if (a == "--json") {
            const char* v = value("--json");
            if (!v)
                return usageError("--json needs a file name");
            json = v;
        } else if (a == "--segment") {
            if (!number(o.segmentLength, 10))
                return usageError("--segment needs a length of 10 years or more");
        } else if (a == "--spline") {
            if (!number(o.splineRigidity, 0))
                return usageError("--spline needs a number of years (0: none)");
        } else if (a == "--current-year") {
            // A least of -100000 rejects no year that toInt accepts.
            if (!number(currentYear, -100000))
                return usageError("--current-year needs a year");
        } else if (a == "--keep") {
            if (!number(keep, 1))
                return usageError("--keep needs a number of 1 or more");
        } else if (a == "--sapwood" || a == "--sapwood-model") {
            const char* v = value(a.c_str());
            if (!v)
                return usageError(a + " needs a value");
            (a == "--sapwood" ? sapwoodData : sapwoodModel) = v;
        } else if (a == "--log") {
            o.logTransform = true;
        } else if (a == "--diff") {
            o.firstDifference = true;
        } else if (a == "--ar") {
            o.arModel = true;
        } else if (a == "--spearman") {
            o.spearman = true;
        } else if (a == "--keep-absent") {
            // Absent rings are left out of the correlations unless this option is given.
            o.omitAbsent = false;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return usageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    // Checked after the loop, so options and files may come in any order.
    if (folder.empty())
        return usageError("no library folder (--library DIR)");
    if (files.empty())
        return usageError("no series file");

    // Checked before anything is read, so a refused --json path stops the run before any work. The
    // series files and every file of the library folder count as inputs.
    if (!json.empty()) {
        // Never over what this run reads, nor over a file that is not an
        // earlier --json output: the rule quendal keeps for its own outputs.
        std::vector<std::string> inputs = files;
        for (std::string& member : libraryFiles(folder))
            inputs.push_back(std::move(member));
        // mustKeep gives a reason when the file must not be overwritten. This `keep` shadows the
        // --keep count only inside the if.
        if (const auto keep = mustKeep(json, SideFile::MatchResults, inputs)) {
            std::fprintf(stderr, "quendal-match: --json %s: %s; nothing was written\n",
                         json.c_str(), keep->c_str());
            return 1;
        }
    }
    try {
        std::string modelProblem;
        // With neither sapwood option the model comes from the environment, which may report a
        // problem. Given only --sapwood-model, the default data set is used.
        const SapwoodModel model =
            sapwoodData.empty() && sapwoodModel.empty()
                ? sapwoodModelFromEnvironment(&modelProblem)
                : sapwoodModelFor(sapwoodData.empty() ? kDefaultSapwoodData : sapwoodData,
                                  sapwoodModel);
        // An environment problem is printed as a warning, and the run still goes on with the model
        // returned.
        if (!modelProblem.empty())
            std::fprintf(stderr, "quendal-match: %s\n", modelProblem.c_str());
        // Every series file first: a typo is reported before the library is read.
        std::vector<Series> series;
        for (const std::string& f : files) {
            const std::string text = loadFile(f);
            const FileInspection look = inspectText(text, f);
            // An unreadable file ends the run through the ReadError handler below, with exit code
            // 1.
            if (!look.readable)
                throw ReadError(f, 0, look.problem);
            const SeriesSet set = parseSeries(text, f, look.format);
            for (const std::string& w : set.warnings)
                std::fprintf(stderr, "quendal-match: %s\n", w.c_str());
            // The series of all files are joined in file order. matches[k] is later paired with
            // series[k] by index.
            series.insert(series.end(), set.series.begin(), set.series.end());
        }
        const Library lib = loadLibrary(folder, o);
        if (!lib.cacheNote.empty())
            std::fprintf(stderr, "quendal-match: library %s: %s\n", folder.c_str(),
                         lib.cacheNote.c_str());
        // No reference means nothing to date against: up to ten skipped files are listed with
        // their reasons, then the run exits 1.
        if (lib.references.empty()) {
            std::fprintf(stderr, "quendal-match: library %s holds no reference\n", folder.c_str());
            // Why, for the first few files: a folder of thousands says enough in ten.
            constexpr size_t kListed = 10;
            for (size_t i = 0; i < lib.skipped.size() && i < kListed; ++i)
                std::fprintf(stderr, "  not used: %s\n", fileNote(lib.skipped[i]).c_str());
            if (lib.skipped.size() > kListed)
                std::fprintf(stderr, "  and %zu more files not used\n",
                             lib.skipped.size() - kListed);
            else if (lib.skipped.empty())
                std::fprintf(stderr, "  (no file of series in it: hidden files and subfolders "
                                     "are not read)\n");
            return 1;
        }
        std::vector<SeriesMatches> matches;
        // One entry per series in the same order, which the felling-date loop relies on.
        for (const Series& s : series)
            matches.push_back(matchSeries(s, lib, o, currentYear, keep));
        std::fputs(matchTable(lib, matches).c_str(), stdout);
        // The felling date at the best position of each series that tells its end.
        bool headed = false;
        for (size_t k = 0; k < series.size(); ++k) {
            // Only series that carry their timber end get a date. A series with no listed
            // position, such as one that is too short, is skipped.
            if (!carriesTimberEnd(series[k]) || matches[k].best.empty())
                continue;
            // The heading is printed once, just before the first felling date, and not at all when
            // no series qualifies.
            if (!headed)
                std::printf("\nFelling dates at the best position (%s, %s):\n",
                            model.dataSet.c_str(), model.describe().c_str());
            headed = true;
            const LibraryMatch& top = matches[k].best.front();
            // The end is placed at the last year the series spans at its best position, and the
            // date is read from that end.
            const std::string text = datingText(top.first, timberEndOf(series[k], top.last), model);
            std::printf("  %s: %s\n", series[k].id.c_str(), text.c_str());
        }
        // The JSON is written only after the table and felling dates are printed, and it replaces
        // the file atomically.
        if (!json.empty())
            writeFileAtomically(json, matchJson(lib, matches));
        // A failed flush of stdout, such as a full disk or closed pipe, makes the exit code 1 even
        // though the output was formatted.
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const ReadError& e) {
        std::fprintf(stderr, "quendal-match: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quendal-match: %s\n", e.what());
    }
    return 1;
}
