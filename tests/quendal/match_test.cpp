// Dating against a library of references built from real data bank files
// (tests/data/rwl: two sites of the Yukon, and sites in California, Colorado
// and Washington): a series taken out of its site's file and given other
// years is found again at its site and years; what cannot be dated is not
// "clearly ahead"; the cache is reused, rebuilt when a file changes and never
// trusted when damaged; the program's JSON holds its documented layout.
#include "test_paths.h"

#include "analysis.h"
#include "run_setup.h"
#include "library.h"
#include "master_file.h"
#include "match.h"
#include "readers.h"
#include "report.h"
#include "results_json.h"
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace quendal;
using quendal_test::dataDir;
using quendal_test::freshDir;
using quendal_test::readText;

namespace fs = std::filesystem;

namespace {

const double kNan = NAN;
const char* const kSites[] = {"TTHH_raw.rwl", "cana326_error.rwl", "ca533.rwl", "co021.rwl",
                              "wa082.rwl"};
constexpr int kCurrentYear = 2025;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's text without the lines of one series (decadal files: the id in
// the first columns, then the year).
std::string withoutSeries(const std::string& text, const std::string& id) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        const bool own = line.compare(0, id.size(), id) == 0 && line.size() > id.size() &&
                         line[id.size()] == ' ';
        if (!own)
            out += line;
        at = end;
    }
    return out;
}

Series seriesOf(const std::string& file, const std::string& id) {
    const SeriesSet set = readSeriesFile(dataDir() + "/" + file, FileFormat::Tucson01);
    for (const Series& s : set.series)
        if (s.id == id)
            return s;
    throw std::runtime_error(id + " not in " + file);
}

// A library of the real files, one of them without `takenId`; `leaveOut`
// files not copied at all.
std::string makeLibrary(const std::string& name, const std::string& takenFrom = {},
                        const std::string& takenId = {},
                        const std::vector<std::string>& leaveOut = {}) {
    const std::string dir = freshDir(name);
    for (const char* f : kSites) {
        if (std::find(leaveOut.begin(), leaveOut.end(), f) != leaveOut.end())
            continue;
        std::string text = readText(dataDir() + "/" + f);
        if (f == takenFrom)
            text = withoutSeries(text, takenId);
        writeText(dir + "/" + f, text);
    }
    return dir;
}

// Runs a command line. cmd.exe drops the first and the last quote of a line
// that starts with one, so there the whole line is quoted once more.
int shell(const std::string& command) {
#ifdef _WIN32
    return std::system(("\"" + command + "\"").c_str());
#else
    return std::system(command.c_str());
#endif
}

Series undatedPiece(const Series& s, int offset, int length, int statedFirst) {
    Series piece;
    piece.id = s.id;
    piece.firstYear = statedFirst;
    piece.values.assign(s.values.begin() + offset, s.values.begin() + offset + length);
    return piece;
}

} // namespace

TEST(DatingProbability, agreesWithAnIndependentComputation) {
    // scipy 1.10 (Debian 12): stats.t.sf(r * sqrt(df / (1 - r^2)), df) with
    // df = pairs - 2; -expm1(M log1p(-p)).
    // Bartlett: n / (1 + 2 sum a_k b_k), over the lags both have.
    EXPECT_DOUBLE_EQ(effectivePairs(200, {0.5, 0.2}, {0.4, 0.5, 0.9}), 200 / 1.6);
    EXPECT_DOUBLE_EQ(effectivePairs(200, {0.5}, {-0.4}), 200); // never more pairs than there are
    EXPECT_DOUBLE_EQ(effectivePairs(200, {NAN, 0.5}, {0.4, 0.5}), 200 / 1.5);
    EXPECT_DOUBLE_EQ(effectivePairs(20, {0.99, 0.99}, {0.99, 0.99}), 20 / (1 + 4 * 0.9801));
    EXPECT_DOUBLE_EQ(effectivePairs(10, std::vector<double>(10, 1.0), std::vector<double>(10, 1.0)),
                     3); // one degree of freedom left
    // numpy: nansum(d[k:] * d[:-k]) / nansum(d * d), d = x - nanmean(x).
    const std::vector<double> acf = autocorrelations({1, 3, 2, 5, 4, kNan, 6, 5}, 2);
    ASSERT_EQ(acf.size(), 2u);
    EXPECT_NEAR(acf[0], 0.2195378151260504, 1e-12);
    EXPECT_NEAR(acf[1], 0.20063025210084037, 1e-12);
    EXPECT_DOUBLE_EQ(acf[0], autocorrelation1({1, 3, 2, 5, 4, kNan, 6, 5}));
    EXPECT_NEAR(datingP(0.3, 100) / 0.0012128667312915158, 1, 1e-10);
    EXPECT_NEAR(datingP(0.3, 200 * 0.8 / 1.2) / 0.00022174387478536816, 1, 1e-10);
    EXPECT_NEAR(correctedP(1e-4, 1000) / 0.09516710644145375, 1, 1e-12);
    EXPECT_NEAR(correctedP(1e-12, 1000) / 1e-9, 1, 1e-6); // no loss of small values
    EXPECT_DOUBLE_EQ(correctedP(1, 10), 1);
    EXPECT_DOUBLE_EQ(datingP(1, 50), 0);
}

class LibraryMatching : public ::testing::TestWithParam<std::tuple<const char*, const char*, int>> {
};

// A series of one site, taken out of that site's file, given other years
// (whole, or a piece of 120 years from its middle).
TEST_P(LibraryMatching, findsASeriesAtItsSiteAndYears) {
    const auto [file, id, length] = GetParam();
    const Series whole = seriesOf(file, id);
    const int n = length > 0 ? length : whole.length();
    const int offset = (whole.length() - n) / 2;
    const Series piece = undatedPiece(whole, offset, n, 1);
    Options o;
    const Library lib = loadLibrary(
        makeLibrary(std::string("match_site_") + id + "_" + std::to_string(length), file, id), o);
    ASSERT_EQ(lib.references.size(), std::size(kSites));
    const SeriesMatches m = matchSeries(piece, lib, o, kCurrentYear);
    ASSERT_FALSE(m.best.empty());
    const LibraryMatch& top = m.best.front();
    EXPECT_EQ(lib.references[static_cast<size_t>(top.reference)].file, file);
    EXPECT_EQ(top.first, whole.firstYear + offset);
    EXPECT_EQ(top.shift, whole.firstYear + offset - 1);
    EXPECT_LT(top.pCorrected, kClearlyAheadP);
    EXPECT_TRUE(m.clearlyAhead);
    // The statistics listed are those of the pair at that position.
    const PreparedSeries p = prepareSeries(piece, o);
    const PairStatistics direct =
        pairStatistics({1, piece.values, p.values},
                       lib.references[static_cast<size_t>(top.reference)].view(), top.shift, {});
    EXPECT_EQ(top.pair.r, direct.r);
    EXPECT_EQ(top.pair.glk.percent, direct.glk.percent);
    EXPECT_EQ(top.pair.tho, direct.tho);
    // The ten best are those of every position's p-value, in that order.
    std::vector<LibraryPosition> all =
        allPositions(1, p.values, autocorrelations(p.values), lib, o, kCurrentYear);
    EXPECT_EQ(m.positionsTried, static_cast<long>(all.size()));
    std::sort(all.begin(), all.end(), [](const LibraryPosition& a, const LibraryPosition& b) {
        return a.p != b.p ? a.p < b.p : a.t > b.t;
    });
    ASSERT_EQ(m.best.size(), 10u);
    for (size_t i = 0; i < m.best.size(); ++i) {
        EXPECT_EQ(m.best[i].first, all[i].first) << i;
        EXPECT_EQ(m.best[i].reference, all[i].reference) << i;
        EXPECT_EQ(m.best[i].p, all[i].p) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(RealSites, LibraryMatching,
                         ::testing::Values(std::make_tuple("TTHH_raw.rwl", "NR20", 0),
                                           std::make_tuple("TTHH_raw.rwl", "SF31E", 120),
                                           std::make_tuple("wa082.rwl", "712011", 0),
                                           std::make_tuple("co021.rwl", "641114", 120),
                                           std::make_tuple("ca533.rwl", "CAM011", 200)),
                         [](const auto& info) {
                             std::string name =
                                 std::string(std::get<0>(info.param)).substr(0, 4) + "_" +
                                 std::get<1>(info.param) + "_" +
                                 (std::get<2>(info.param) ? std::to_string(std::get<2>(info.param))
                                                          : std::string("whole"));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(LibraryMatchingLimits, whatCannotBeDatedIsNotClearlyAhead) {
    Options o;
    const Series yukon = seriesOf("TTHH_raw.rwl", "NR20");
    {
        // Shorter than a segment: not matched at all.
        const Library lib = loadLibrary(makeLibrary("match_short", "TTHH_raw.rwl", "NR20"), o);
        const SeriesMatches m = matchSeries(undatedPiece(yukon, 10, 40, 1), lib, o, kCurrentYear);
        EXPECT_TRUE(m.tooShort);
        EXPECT_TRUE(m.best.empty());
        EXPECT_FALSE(m.clearlyAhead);
        // Nothing to correlate: said why, not matched.
        Series level = undatedPiece(yukon, 0, 80, 1);
        std::fill(level.values.begin(), level.values.end(), 1.5);
        const SeriesMatches l = matchSeries(level, lib, o, kCurrentYear);
        EXPECT_FALSE(l.unusable.empty());
        EXPECT_TRUE(l.best.empty());
        EXPECT_FALSE(l.clearlyAhead);
        // Just a segment long: positions are tried, none stands out.
        const SeriesMatches s = matchSeries(undatedPiece(yukon, 10, 55, 1), lib, o, kCurrentYear);
        EXPECT_FALSE(s.tooShort);
        EXPECT_GT(s.positionsTried, 1000);
        EXPECT_FALSE(s.clearlyAhead);
    }
    {
        // A Yukon series against a library with no site of the Yukon.
        const Library lib = loadLibrary(
            makeLibrary("match_foreign", {}, {}, {"TTHH_raw.rwl", "cana326_error.rwl"}), o);
        ASSERT_EQ(lib.references.size(), 3u);
        const SeriesMatches m =
            matchSeries(undatedPiece(yukon, 0, yukon.length(), 1), lib, o, kCurrentYear);
        ASSERT_FALSE(m.best.empty());
        EXPECT_FALSE(m.clearlyAhead);
        EXPECT_GT(m.best.front().pCorrected, 0.01);
    }
}

TEST(LibraryMatchingLimits, noPositionEndsAfterTheCurrentYear) {
    Options o;
    const Series s = seriesOf("wa082.rwl", "712011"); // 1811-1983
    const Library lib = loadLibrary(makeLibrary("match_year", "wa082.rwl", "712011"), o);
    const SeriesMatches m = matchSeries(undatedPiece(s, 0, s.length(), 1), lib, o, 1950);
    ASSERT_FALSE(m.best.empty());
    for (const LibraryMatch& x : m.best)
        EXPECT_LE(x.last, 1950);
    EXPECT_NE(m.best.front().first, 1811);
}

TEST(LibraryCache, readsEachFileOnceAndRebuildsWhatChanged) {
    Options o;
    const std::string dir = makeLibrary("match_cache");
    writeText(dir + "/notes.txt", "not a ring-width file\n");
    // A large file (sparse: nothing written) is not read at all.
    writeText(dir + "/video.dat", "");
    fs::resize_file(dir + "/video.dat", std::uintmax_t{65} << 20);
    const Library first = loadLibrary(dir, o);
    EXPECT_EQ(first.filesRead, 7);
    EXPECT_EQ(first.references.size(), std::size(kSites));
    ASSERT_EQ(first.skipped.size(), 2u);
    EXPECT_EQ(first.skipped.front().file, "notes.txt");
    EXPECT_NE(first.skipped.back().reason.find("larger than any ring-width file"),
              std::string::npos);
    EXPECT_TRUE(first.cacheNote.empty()) << first.cacheNote;
    ASSERT_TRUE(fs::exists(dir + "/" + kLibraryCacheName));

    auto same = [](const Library& a, const Library& b) {
        ASSERT_EQ(a.references.size(), b.references.size());
        for (size_t i = 0; i < a.references.size(); ++i) {
            const LibraryReference &x = a.references[i], &y = b.references[i];
            EXPECT_EQ(x.file, y.file);
            EXPECT_EQ(x.id, y.id);
            EXPECT_EQ(x.first, y.first);
            EXPECT_EQ(x.depth, y.depth);
            ASSERT_EQ(x.index.size(), y.index.size());
            for (size_t k = 0; k < x.index.size(); ++k) {
                EXPECT_TRUE(x.index[k] == y.index[k] ||
                            (std::isnan(x.index[k]) && std::isnan(y.index[k])));
                EXPECT_TRUE(x.widths[k] == y.widths[k] ||
                            (std::isnan(x.widths[k]) && std::isnan(y.widths[k])));
            }
        }
    };
    const Library again = loadLibrary(dir, o);
    EXPECT_EQ(again.filesRead, 0);
    same(first, again);

    // One file changed: that one is read again.
    writeText(dir + "/wa082.rwl", withoutSeries(readText(dataDir() + "/wa082.rwl"), "712011"));
    const Library changed = loadLibrary(dir, o);
    EXPECT_EQ(changed.filesRead, 1);
    EXPECT_EQ(changed.references.back().depth, first.references.back().depth - 1);
    // One removed: gone from the library, nothing read.
    fs::remove(dir + "/co021.rwl");
    const Library removed = loadLibrary(dir, o);
    EXPECT_EQ(removed.filesRead, 0);
    EXPECT_EQ(removed.references.size(), std::size(kSites) - 1);

    // Other options: the references differ, so every file is read again (four
    // sites, the notes and the large file).
    Options ar;
    ar.arModel = true;
    EXPECT_EQ(loadLibrary(dir, ar).filesRead, 6);
    EXPECT_EQ(loadLibrary(dir, o).filesRead, 6);
}

TEST(LibraryCache, progressCountsTheFilesReadAfreshAndCanStopTheLoad) {
    Options o;
    const std::string dir = makeLibrary("match_progress");
    std::vector<std::pair<int, int>> told;
    auto record = [&](int read, int toRead) {
        told.push_back({read, toRead});
        return true;
    };
    // Stopped at the third file: nothing kept, no cache written.
    EXPECT_THROW(loadLibrary(dir, o,
                             [&](int read, int toRead) {
                                 told.push_back({read, toRead});
                                 return read < 2;
                             }),
                 LibraryStopped);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}}));
    EXPECT_FALSE(fs::exists(dir + "/" + kLibraryCacheName));

    told.clear();
    EXPECT_EQ(loadLibrary(dir, o, record).references.size(), std::size(kSites));
    EXPECT_EQ(told.size(), std::size(kSites));
    EXPECT_EQ(told.back(), std::make_pair(4, 5));
    // From the cache: nothing read, nothing told.
    told.clear();
    EXPECT_EQ(loadLibrary(dir, o, record).filesRead, 0);
    EXPECT_TRUE(told.empty());
    writeText(dir + "/wa082.rwl", withoutSeries(readText(dataDir() + "/wa082.rwl"), "712011"));
    EXPECT_EQ(loadLibrary(dir, o, record).filesRead, 1);
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(LibraryCache, aDamagedCacheIsRebuiltNotTrusted) {
    Options o;
    const std::string dir = makeLibrary("match_damaged");
    const Library fresh = loadLibrary(dir, o);
    const std::string cache = dir + "/" + kLibraryCacheName;
    const std::string good = readText(cache);
    ASSERT_GT(good.size(), 1000u);
    // A value changed inside, the end cut off, or nothing at all.
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    for (const std::string& bad : {flipped, good.substr(0, good.size() - 100), std::string()}) {
        writeText(cache, bad);
        const Library lib = loadLibrary(dir, o);
        EXPECT_EQ(lib.filesRead, 5);
        EXPECT_NE(lib.cacheNote.find("rebuilt"), std::string::npos) << lib.cacheNote;
        ASSERT_EQ(lib.references.size(), fresh.references.size());
        for (size_t i = 0; i < lib.references.size(); ++i)
            EXPECT_EQ(lib.references[i].autocorrelations, fresh.references[i].autocorrelations);
        EXPECT_EQ(readText(cache), good); // written afresh, whole
    }
}

TEST(LibraryCache, aFolderThatCannotBeReadIsAnError) {
    EXPECT_THROW(loadLibrary(freshDir("match_none") + "/missing", Options{}), std::runtime_error);
}

#ifdef QUENDAL_MATCH_PROGRAM
// The program: its table, and its JSON checked against docs/match.schema.json.
TEST(MatchProgram, writesTheTableAndTheDocumentedJson) {
    const std::string lib = makeLibrary("match_program", "wa082.rwl", "712011");
    const std::string dir = freshDir("match_program_out");
    const Series s = seriesOf("wa082.rwl", "712011");
    // The series as a file of its own.
    std::string text = readText(dataDir() + "/wa082.rwl");
    std::string own;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 7, "712011 ") == 0)
            own += text.substr(at, end - at);
        at = end;
    }
    writeText(dir + "/undated.rwl", own);
    const std::string json = dir + "/out.json", out = dir + "/out.txt";
    const std::string command = std::string("\"") + QUENDAL_MATCH_PROGRAM + "\" --library \"" +
                                lib + "\" --json \"" + json + "\" --current-year 2025 \"" + dir +
                                "/undated.rwl\" > \"" + out + "\" 2>&1";
    ASSERT_EQ(shell(command), 0) << readText(out);
    const std::string table = readText(out);
    EXPECT_NE(table.find("Clearly ahead: dated 1811-1983"), std::string::npos) << table;
    EXPECT_NE(table.find("wa082.rwl"), std::string::npos);

    const std::string check = std::string("python3 \"") + QUENDAL_CHECK_MATCH + "\" \"" +
                              QUENDAL_MATCH_SCHEMA + "\" \"" + json + "\"";
    const int status = shell(check);
#ifdef _WIN32
    const int rc = status;
#else
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // 1: the checker found a fault; anything else but 0 means no checker could run
    // here (no python3, as under wine, or no jsonschema: 77).
    if (rc != 0 && rc != 1)
        GTEST_SKIP() << "python3 with jsonschema is needed to check the JSON (exit " << rc << ")";
    EXPECT_EQ(rc, 0);
    const std::string doc = readText(json);
    EXPECT_NE(doc.find("\"reference\": \"wa082.rwl\", \"id\": \"wa082\", \"first\": 1811, "
                       "\"last\": 1983, \"shift\": 0"),
              std::string::npos)
        << doc.substr(0, 2000);
    EXPECT_NE(doc.find("\"clearly_ahead\": true"), std::string::npos);
}

// --json never replaces what the run reads, nor a file that is not an earlier
// --json output (the rule quendal keeps for its results): refused before
// anything is read or written, the file as it was.
TEST(MatchProgram, refusesJsonOverAnInputOrAForeignFile) {
    const std::string dir = freshDir("match_program_json");
    const std::string lib = dir + "/lib";
    std::filesystem::create_directories(lib);
    const std::string site = readText(dataDir() + "/wa082.rwl");
    writeText(lib + "/wa082.rwl", withoutSeries(site, "712011"));
    std::string own;
    for (size_t at = 0; at < site.size();) {
        size_t end = site.find('\n', at);
        end = end == std::string::npos ? site.size() : end + 1;
        if (site.compare(at, 7, "712011 ") == 0)
            own += site.substr(at, end - at);
        at = end;
    }
    writeText(dir + "/und2.rwl", own);
    writeText(dir + "/notes.json", "{\"mine\": 1}\n");
    auto run = [&](const std::string& json) {
        const std::string command = std::string("\"") + QUENDAL_MATCH_PROGRAM + "\" --library \"" +
                                    lib + "\" --json \"" + json + "\" --current-year 2025 \"" +
                                    dir + "/und2.rwl\" > \"" + dir + "/out.txt\" 2>&1";
        const int rc = shell(command);
#ifndef _WIN32
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#else
        return rc;
#endif
    };
    const struct {
        const char* what;
        std::string json, why;
    } refused[] = {
        {"the series dated", dir + "/und2.rwl", "is a series file this run reads"},
        {"the series dated, by another name", dir + "/../match_program_json/und2.rwl",
         "is a series file this run reads"},
        {"a file of the library", lib + "/wa082.rwl", "is a series file this run reads"},
        {"the library folder", lib, "is not a plain file"},
        {"a file of the user's", dir + "/notes.json",
         "is not a results file of an earlier quendal-match"},
    };
    for (const auto& c : refused) {
        const std::string before = std::filesystem::is_regular_file(c.json) ? readText(c.json) : "";
        EXPECT_EQ(run(c.json), 1) << c.what;
        const std::string out = readText(dir + "/out.txt");
        EXPECT_NE(out.find(c.why + "; nothing was written"), std::string::npos)
            << c.what << ": " << out;
        if (!before.empty()) {
            EXPECT_EQ(readText(c.json), before) << c.what;
        }
    }
    // Refused before the library was read: not even its cache was written.
    EXPECT_FALSE(std::filesystem::exists(lib + "/" + kLibraryCacheName));
    // An earlier output of its own is replaced.
    ASSERT_EQ(run(dir + "/m.json"), 0) << readText(dir + "/out.txt");
    writeText(dir + "/m.json", readText(dir + "/m.json") + " ");
    ASSERT_EQ(run(dir + "/m.json"), 0) << readText(dir + "/out.txt");
    EXPECT_EQ(readText(dir + "/m.json").back(), '\n');
}

TEST(MatchProgram, refusesBadArguments) {
    const std::string dir = freshDir("match_program_bad");
    for (const std::string& args :
         {std::string("--json x.json a.rwl"), std::string("--library " + dir),
          std::string("--library " + dir + " --segment x a.rwl"),
          std::string("--library " + dir + " --unknown a.rwl")}) {
        const std::string command = std::string("\"") + QUENDAL_MATCH_PROGRAM + "\" " + args +
                                    " > \"" + dir + "/out.txt\" 2>&1";
        const int rc = shell(command);
#ifndef _WIN32
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << args;
#else
        EXPECT_EQ(rc, 2) << args;
#endif
        EXPECT_NE(readText(dir + "/out.txt").find("usage:"), std::string::npos);
    }
    // A library with no reference, and a series file that does not exist.
    const std::string none = "\"" + std::string(QUENDAL_MATCH_PROGRAM) + "\" --library \"" + dir +
                             "\" \"" + dir + "/missing.rwl\" > \"" + dir + "/out.txt\" 2>&1";
    const int rc = shell(none);
#ifndef _WIN32
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
#else
    EXPECT_EQ(rc, 1);
#endif
    EXPECT_NE(readText(dir + "/out.txt").find("missing.rwl"), std::string::npos);
}
#endif

// A run's own master gives its undated series the dating probability that a
// library of that master alone gives; the report and the results file show it.
TEST(RunDatingProbability, isThatOfALibraryOfTheRunsMaster) {
    const std::string text = withoutSeries(readText(dataDir() + "/wa082.rwl"), "712011");
    RunSetup run;
    run.dated = parseSeries(text, "wa082.rwl", FileFormat::Tucson01);
    const Series s = seriesOf("wa082.rwl", "712011");
    SeriesSet undated;
    undated.series.push_back(undatedPiece(s, 0, s.length(), 1));
    run.undated = undated;
    const AnalysisResult a = analyse(run, kCurrentYear);
    ASSERT_EQ(a.undated.size(), 1u);
    const UndatedResult& u = a.undated.front();
    ASSERT_FALSE(u.best.empty());

    // The run's master keeps every year: so does this library.
    Library lib;
    lib.references = referencesOf(run.dated, "wa082.rwl", run.options, DepthRule{});
    ASSERT_EQ(lib.references.size(), 1u);
    const SeriesMatches m = matchSeries(undated.series.front(), lib, run.options, kCurrentYear);
    EXPECT_EQ(m.positionsTried, u.positionsTried);
    ASSERT_EQ(m.best.front().first, u.best.front().firstYear);
    EXPECT_EQ(u.best.front().firstYear, 1811);
    const DatingProbability d = u.best.front().probability;
    EXPECT_NEAR(d.effective, m.best.front().effective, 1e-9 * d.effective);
    EXPECT_NEAR(d.p / m.best.front().p, 1, 1e-6);
    EXPECT_NEAR(d.pCorrected / m.best.front().pCorrected, 1, 1e-6);
    EXPECT_LT(d.pCorrected, 0.01);
    // Every position the run lists, those beside a stronger one too.
    const PreparedSeries prepared = prepareSeries(undated.series.front(), run.options);
    const std::vector<LibraryPosition> all = allPositions(
        1, prepared.values, autocorrelations(prepared.values), lib, run.options, kCurrentYear);
    int shared = 0, beside = 0;
    for (const Placement& pl : u.best)
        for (const LibraryPosition& x : all)
            if (x.first == pl.firstYear) {
                ++shared;
                beside += x.beside != 0;
                EXPECT_EQ(pl.probability.beside, x.beside) << pl.firstYear;
                EXPECT_NEAR(pl.probability.p / x.p, 1, 1e-6) << pl.firstYear;
            }
    EXPECT_EQ(shared, static_cast<int>(u.best.size()));
    EXPECT_GE(beside, 1);

    std::ostringstream report;
    writeReport(report, run, &a, "today");
    char line[160];
    std::snprintf(line, sizeof line,
                  "Dating probability of the best position: corrected p %.2g (p %.2g over %.0f "
                  "effective pairs, %d positions).",
                  d.pCorrected, d.p, d.effective, u.positionsTried);
    EXPECT_NE(report.str().find(line), std::string::npos) << line;
    EXPECT_EQ(report.str().find("judged beside"), std::string::npos);
    // Were the best position judged beside another, the report would say so.
    AnalysisResult besideOther = a;
    besideOther.undated.front().best.front().probability.beside = 2;
    std::ostringstream saying;
    writeReport(saying, run, &besideOther, "today");
    std::snprintf(line, sizeof line,
                  "judged beside the stronger position %d-%d:", u.best.front().firstYear - 2,
                  u.best.front().firstYear - 2 + u.length - 1);
    EXPECT_NE(saying.str().find(line), std::string::npos) << line;
    const std::string json = resultsJson(run, a);
    std::string pc = "\"p_corrected\": ";
    const size_t at = json.find(pc, json.find("\"undated\": ["));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stod(json.substr(at + pc.size(), 30)), d.pCorrected); // the first candidate
    // Each listed position says what it was judged beside, in the report's order.
    const std::string key = "\"beside\": ";
    size_t from = json.find("\"undated\": [");
    for (const Placement& pl : u.best) {
        from = json.find(key, from);
        ASSERT_NE(from, std::string::npos);
        from += key.size();
        EXPECT_EQ(std::stoi(json.substr(from, 8)), pl.probability.beside) << pl.firstYear;
    }
}

// A long piece correlates with its own site's chronology a year off through
// the persistence of both (r 0.55 beside 0.78 at its years): alone that
// position's corrected p was far below 0.01 at years known to be wrong.
// Judged by what it adds to the true position, it is not significant.
TEST(LibraryMatchingNeighbours, aShiftedCopyOfTheTruthIsNotADating) {
    const std::string path = dataDir() + "/../databank-hard/che421.rwl";
    const std::string text = readText(path);
    const FileInspection look = inspectText(text, path);
    ASSERT_TRUE(look.readable) << look.problem;
    SeriesSet set = parseSeries(text, "che421.rwl", look.format);
    const auto it = std::find_if(set.series.begin(), set.series.end(),
                                 [](const Series& s) { return s.id == "RCS0742c"; });
    ASSERT_NE(it, set.series.end());
    const Series whole = *it;
    set.series.erase(it);
    const Options o;
    Library lib;
    lib.references = referencesOf(set, "che421.rwl", o);
    ASSERT_EQ(lib.references.size(), 1u);
    const int offset = (whole.length() - 200) / 2, truth = whole.firstYear + offset;
    const Series piece = undatedPiece(whole, offset, 200, 1);

    const PreparedSeries prepared = prepareSeries(piece, o);
    const std::vector<LibraryPosition> all = allPositions(
        piece.firstYear, prepared.values, autocorrelations(prepared.values), lib, o, kCurrentYear);
    const long m = static_cast<long>(all.size());
    int checked = 0;
    for (const LibraryPosition& pos : all) {
        const int off = pos.first - truth;
        if (off == 0) {
            EXPECT_EQ(pos.beside, 0);
            EXPECT_LT(correctedP(pos.p, m), 1e-10);
        } else if (std::abs(off) <= kBesideYears) {
            EXPECT_EQ(pos.beside, off);
            EXPECT_GE(pos.p, datingP(pos.r, pos.effective)); // never below its own p
            EXPECT_GT(correctedP(pos.p, m), 0.05) << off;
        }
        if (off == -1) { // the case: significant alone
            ++checked;
            EXPECT_LT(correctedP(datingP(pos.r, pos.effective), m), 1e-4);
        }
    }
    EXPECT_EQ(checked, 1);

    const SeriesMatches match = matchSeries(piece, lib, o, kCurrentYear);
    ASSERT_FALSE(match.best.empty());
    EXPECT_EQ(match.best.front().first, truth);
    EXPECT_TRUE(match.clearlyAhead);
    for (size_t i = 1; i < match.best.size(); ++i)
        EXPECT_GT(match.best[i].pCorrected, 0.05) << match.best[i].first;
}

// The partial correlation is that of the residuals of both on the third
// variable (least squares), computed here the long way on real indices.
TEST(LibraryMatchingNeighbours, partialCorrelationIsThatOfResiduals) {
    const Options o;
    const PreparedSeries x = prepareSeries(seriesOf("wa082.rwl", "712011"), o);
    const PreparedSeries y = prepareSeries(seriesOf("wa082.rwl", "712021"), o);
    std::vector<double> a, b, c;
    for (size_t k = 1; k + 1 < std::min(x.values.size(), y.values.size()); ++k) {
        if (std::isnan(x.values[k]) || std::isnan(y.values[k]) || std::isnan(y.values[k + 1]))
            continue;
        a.push_back(x.values[k]);
        b.push_back(y.values[k]);
        c.push_back(y.values[k + 1]);
    }
    const int n = static_cast<int>(a.size());
    ASSERT_GT(n, 50);
    auto residuals = [n](const std::vector<double>& v, const std::vector<double>& z) {
        double mv = 0, mz = 0;
        for (int i = 0; i < n; ++i)
            mv += v[i] / n, mz += z[i] / n;
        double szz = 0, svz = 0;
        for (int i = 0; i < n; ++i)
            szz += (z[i] - mz) * (z[i] - mz), svz += (v[i] - mv) * (z[i] - mz);
        std::vector<double> e(v.size());
        for (int i = 0; i < n; ++i)
            e[i] = v[i] - mv - svz / szz * (z[i] - mz);
        return e;
    };
    const std::vector<double> ea = residuals(a, c), eb = residuals(b, c);
    const double expected = correlation(ea.data(), eb.data(), n, false);
    const double got = partialCorrelation(correlation(a.data(), b.data(), n, false),
                                          correlation(a.data(), c.data(), n, false),
                                          correlation(b.data(), c.data(), n, false));
    EXPECT_NEAR(got, expected, 1e-12);
    EXPECT_TRUE(std::isnan(partialCorrelation(0.5, 1, 0.5))); // z explains x entirely
}

// The depth rule: a chronology's years held by too few series (or whose
// series agree too little, by EPS) are left out; a chronology file is judged
// by the depth it states.
TEST(LibraryDepthRule, yearsHeldByTooFewSeriesAreLeftOut) {
    const SeriesSet set = readSeriesFile(dataDir() + "/co021.rwl", FileFormat::Tucson01);
    const Options o;
    // Series spanning each year (co021 has no gaps inside a series).
    auto spanning = [&set](int year) {
        int n = 0;
        for (const Series& s : set.series)
            n += s.firstYear <= year && year <= s.lastYear();
        return n;
    };
    const LibraryReference all = referencesOf(set, "co021.rwl", o, DepthRule{}).front();
    EXPECT_EQ(all.first, set.firstYear());
    EXPECT_EQ(all.yearsLeftOut, 0);
    ASSERT_LT(spanning(set.firstYear()), 5); // the case: a thin start

    const LibraryReference five = referencesOf(set, "co021.rwl", o, DepthRule{0, 5}).front();
    EXPECT_GE(spanning(five.first), 5);
    EXPECT_LT(spanning(five.first - 1), 5);
    EXPECT_EQ(five.last(), all.last());
    // Inside, years whose rings are absent or missing in enough series are cut too.
    EXPECT_GE(five.yearsLeftOut, five.first - all.first);
    EXPECT_LT(five.yearsLeftOut, five.first - all.first + 10);
    for (int y = five.first; y <= five.last(); ++y) {
        const double v = five.index[static_cast<size_t>(y - five.first)];
        if (!std::isnan(v)) {
            EXPECT_EQ(v, all.index[static_cast<size_t>(y - all.first)]);
        }
    }

    const LibraryReference eps = referencesOf(set, "co021.rwl", o, DepthRule{0.85, 0}).front();
    ASSERT_GT(eps.rbar, 0.2);
    ASSERT_LT(eps.rbar, 0.9);
    auto epsOf = [&eps](int n) { return n * eps.rbar / (1 + (n - 1) * eps.rbar); };
    EXPECT_GE(epsOf(spanning(eps.first)), 0.85);
    EXPECT_LT(epsOf(spanning(eps.first - 1)), 0.85);
    EXPECT_GT(eps.first, all.first);

    // No year reaches the rule: the file gives no reference, and says why.
    try {
        referencesOf(set, "co021.rwl", o, DepthRule{0, 1000});
        ADD_FAILURE() << "no year has 1000 series";
    } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find("fewer than 1000 series"), std::string::npos)
            << e.what();
    }

    // A chronology file: cut by the depth it states, whatever EPS asks.
    Series chronology;
    chronology.id = "CHRON";
    chronology.chronology = true;
    chronology.firstYear = 1500;
    for (int k = 0; k < 300; ++k) {
        chronology.values.push_back(1 + 0.3 * std::sin(k * 1.7) + 0.1 * std::cos(k * 0.3));
        chronology.depth.push_back(k < 40 ? 2 : 12);
    }
    const std::string dir = freshDir("match_depth_chronology");
    writeText(dir + "/chron.crn", chronologyText(chronology));
    const std::string text = readText(dir + "/chron.crn");
    const SeriesSet read = parseSeries(text, "chron.crn", inspectText(text, "chron.crn").format);
    ASSERT_TRUE(read.isChronology());
    const LibraryReference cut = referencesOf(read, "chron.crn", o, DepthRule{0.85, 5}).front();
    EXPECT_EQ(cut.first, 1540);
    EXPECT_EQ(cut.yearsLeftOut, 40);
    EXPECT_TRUE(std::isnan(cut.rbar));
    EXPECT_EQ(referencesOf(read, "chron.crn", o, DepthRule{0.85, 0}).front().first, 1500);

    // The library's own rule is said in the table and the JSON.
    Library lib;
    lib.depthRule = DepthRule{0.85, 0};
    lib.references = {eps};
    EXPECT_NE(matchTable(lib, {}).find("years with EPS below 0.85 left out: " +
                                       std::to_string(eps.yearsLeftOut) + " years in 1 references"),
              std::string::npos)
        << matchTable(lib, {});
    const std::string json = matchJson(lib, {});
    EXPECT_NE(json.find("\"depth_rule\": \"years with EPS below 0.85 left out\""),
              std::string::npos);
    EXPECT_NE(json.find("\"years_left_out\": " + std::to_string(eps.yearsLeftOut)),
              std::string::npos);
    EXPECT_EQ(loadLibrary(makeLibrary("match_depth_library"), o).depthRule.describe(),
              kReferenceDepthRule.describe());
}

// A neighbouring site whose chronology runs a year off the series' own site
// matches it a year off the truth: not an independent dating but the echo of
// the true one, judged beside it across references.
TEST(LibraryMatchingNeighbours, aNeighbourAYearOffIsJudgedBesideTheTruth) {
    const std::string path = dataDir() + "/../databank-hard/che421.rwl";
    const std::string text = readText(path);
    SeriesSet set = parseSeries(text, "che421.rwl", inspectText(text, path).format);
    const auto it = std::find_if(set.series.begin(), set.series.end(),
                                 [](const Series& s) { return s.id == "RCS0742c"; });
    ASSERT_NE(it, set.series.end());
    const Series whole = *it;
    set.series.erase(it);
    const Options o;
    Library lib;
    lib.references = referencesOf(set, "che421.rwl", o);
    // The neighbour: the same signal with noise of its own, dated a year earlier.
    LibraryReference neighbour = lib.references.front();
    neighbour.file = "neighbour.rwl";
    neighbour.first -= 1;
    std::uint64_t state = 42;
    for (double& v : neighbour.index) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v += 0.08 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
    }
    neighbour.autocorrelations = autocorrelations(neighbour.index);
    lib.references.push_back(neighbour);

    const int offset = (whole.length() - 200) / 2, truth = whole.firstYear + offset;
    const Series piece = undatedPiece(whole, offset, 200, 1);
    const PreparedSeries prepared = prepareSeries(piece, o);
    const std::vector<LibraryPosition> all = allPositions(
        piece.firstYear, prepared.values, autocorrelations(prepared.values), lib, o, kCurrentYear);
    const long m = static_cast<long>(all.size());
    int checked = 0;
    for (const LibraryPosition& pos : all) {
        if (pos.reference == 1 && pos.first == truth - 1) {
            ++checked;
            EXPECT_LT(correctedP(datingP(pos.r, pos.effective), m), 1e-10); // alone: a "date"
            EXPECT_EQ(pos.beside, -1);
            EXPECT_EQ(pos.besideReference, 0);
            EXPECT_GT(correctedP(pos.p, m), 0.05);
        }
        if (pos.reference == 0 && pos.first == truth) {
            EXPECT_EQ(pos.beside, 0);
            EXPECT_LT(correctedP(pos.p, m), 1e-10);
        }
    }
    EXPECT_EQ(checked, 1);
    const SeriesMatches match = matchSeries(piece, lib, o, kCurrentYear);
    ASSERT_FALSE(match.best.empty());
    EXPECT_EQ(match.best.front().first, truth);
    EXPECT_EQ(match.best.front().reference, 0);
    for (size_t i = 1; i < match.best.size(); ++i)
        EXPECT_GT(match.best[i].pCorrected, 0.05) << match.best[i].first;
    // Listed far down, with the reference it was judged beside.
    const SeriesMatches many = matchSeries(piece, lib, o, kCurrentYear, 1000);
    EXPECT_NE(matchTable(lib, {many}).find("-1 che421.rwl"), std::string::npos);
}

// A verdict stands only where the widths agree: GLK significant, TBP and THO
// of kSupportT or more.
TEST(LibraryMatchingLimits, clearlyAheadNeedsTheWidthsToAgree) {
    struct Row {
        const char* name;
        int glkLevel;
        double tbp, tho;
        const char* why; // part of the reason, or "" when supported
    };
    for (const Row& row : {Row{"all_agree", 1, 4.0, 3.5, ""},
                           Row{"glk_not_significant", 0, 6.0, 6.0, "GLK 48.0% not significant"},
                           Row{"tbp_low", 2, 0.28, 5.0, "TBP 0.28 below 3.5"},
                           Row{"tho_low", 3, 5.0, 0.8, "THO 0.80 below 3.5"},
                           Row{"tho_missing", 3, 5.0, kNan, "no THO"}}) {
        PairStatistics pair;
        pair.glk.percent = 48.0;
        pair.glk.level = row.glkLevel;
        pair.tbp = row.tbp;
        pair.tho = row.tho;
        const std::string why = unsupportedBy(pair);
        if (!*row.why)
            EXPECT_EQ(why, "") << row.name;
        else
            EXPECT_NE(why.find(row.why), std::string::npos) << row.name << ": " << why;
    }
}

TEST(LibraryCache, aFileEditedToTheSameSizeAndTimeIsReadAgain) {
    Options o;
    const std::string dir = makeLibrary("match_cache_content");
    const Library first = loadLibrary(dir, o);
    const std::string file = dir + "/co021.rwl";
    const auto time = fs::last_write_time(file);
    std::string text = readText(file);
    // Two widths swapped: same size, other values.
    const size_t at = text.find("641114  1280    33    76");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 24, "641114  1280    76    33");
    writeText(file, text);
    fs::last_write_time(file, time);
    const Library again = loadLibrary(dir, o);
    EXPECT_EQ(again.filesRead, 1);
    const auto co021 = [](const Library& lib) {
        return *std::find_if(lib.references.begin(), lib.references.end(),
                             [](const LibraryReference& r) { return r.file == "co021.rwl"; });
    };
    EXPECT_NE(co021(again).widths, co021(first).widths);
    EXPECT_EQ(loadLibrary(dir, o).filesRead, 0);
}

// Files read with repairs give references, and are named with what was
// repaired; a library where no file reads says why, for each file.
TEST(MatchProgram, namesRepairedFilesAndWhyNoFileGaveAReference) {
    const std::string dir = makeLibrary("match_program_repaired");
    std::string text = readText(dir + "/co021.rwl");
    const size_t at = text.find("641114  1280    33");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "641114  1280   -33");
    writeText(dir + "/co021.rwl", text);
    const Library lib = loadLibrary(dir, Options{});
    ASSERT_EQ(lib.references.size(), std::size(kSites));
    const auto co021 = std::find_if(lib.repaired.begin(), lib.repaired.end(),
                                    [](const LibrarySkipped& k) { return k.file == "co021.rwl"; });
    ASSERT_NE(co021, lib.repaired.end());
    EXPECT_NE(co021->reason.find("line 2"), std::string::npos) << co021->reason;
    EXPECT_NE(matchTable(lib, {}).find("read with repairs: co021.rwl, line 2"), std::string::npos)
        << matchTable(lib, {});
    EXPECT_NE(matchJson(lib, {}).find("\"file\": \"co021.rwl\", \"repairs\""), std::string::npos);

    const std::string empty = freshDir("match_program_no_reference");
    writeText(empty + "/notes.txt", "not a ring-width file\n");
    writeText(empty + "/short.rwl", "A 1900 100 120\n");
    const std::string command = std::string("\"") + QUENDAL_MATCH_PROGRAM + "\" --library \"" +
                                empty + "\" \"" + dataDir() + "/co021.rwl\" > \"" + empty +
                                "/out.txt\" 2>&1";
    const int rc = shell(command);
#ifndef _WIN32
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
#else
    EXPECT_EQ(rc, 1);
#endif
    const std::string out = readText(empty + "/out.txt");
    EXPECT_NE(out.find("holds no reference"), std::string::npos) << out;
    EXPECT_NE(out.find("not used: notes.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("not used: short.rwl"), std::string::npos) << out;
}
