// The edits proposed for flagged series: the edits themselves, errors made in
// real series found again (a floor on a fixed set of cases; the full table is
// bench/quendal/proposals_calibration), none on the untouched real files, and
// the proposals in the report and the results file.
#include "test_paths.h"

#include "analysis.h"
#include "proposal_cases.h"
#include "readers.h"
#include "report.h"
#include "results_json.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace quendal;
using namespace quendal_test;

namespace {

RunSetup runOf(const std::string& file) {
    RunSetup run;
    run.job = "PROP";
    run.title = "proposals";
    const std::string path = dataDir() + "/" + file;
    run.dated = readSeriesFile(path, inspectText(loadFile(path), path).format);
    return run;
}

size_t indexOf(const SeriesSet& set, const std::string& id) {
    for (size_t k = 0; k < set.series.size(); ++k)
        if (set.series[k].id == id)
            return k;
    ADD_FAILURE() << "no series " << id;
    return 0;
}

Series series(int first, std::vector<double> values) {
    Series s;
    s.id = "S";
    s.firstYear = first;
    s.values = std::move(values);
    return s;
}

} // namespace

TEST(ProposedEdits, insertAndDeleteMoveTheYearsBeforeTheEdit) {
    const Series s = series(1900, {1.0, 2.0, 3.0, 4.0, 5.0});
    // The ring of 1902 missing: the ring stated at 1902 and those before it
    // move one year earlier; the new ring is the mean of its neighbours.
    const Series ins = insertRing(s, 1902);
    EXPECT_EQ(ins.firstYear, 1899);
    EXPECT_EQ(ins.lastYear(), 1904);
    EXPECT_EQ(ins.values, (std::vector<double>{1.0, 2.0, 3.0, 3.5, 4.0, 5.0}));
    EXPECT_EQ(ins.at(1901), 3.0);
    // The ring of 1902 false: the rings before it move one year later.
    const Series del = deleteRing(s, 1902);
    EXPECT_EQ(del.firstYear, 1901);
    EXPECT_EQ(del.values, (std::vector<double>{1.0, 2.0, 4.0, 5.0}));
    // At the last year and at the first.
    EXPECT_EQ(insertRing(s, 1904).values, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 5.0}));
    EXPECT_EQ(deleteRing(s, 1900).firstYear, 1901);
    EXPECT_EQ(deleteRing(s, 1900).values, (std::vector<double>{2.0, 3.0, 4.0, 5.0}));
    // Neighbours missing: the one present, or none.
    const Series gap = series(1900, {1.0, kMissing, kMissing, 4.0});
    EXPECT_EQ(insertRing(gap, 1900).values[1], 1.0);
    EXPECT_TRUE(std::isnan(insertRing(gap, 1901).values[2]));
    // A ring left out and inserted again gives the series back but that ring.
    Proposal p;
    p.kind = Proposal::Kind::Delete;
    p.year = 1902;
    EXPECT_EQ(applyProposal(insertRing(s, 1902), p).values, s.values);
    EXPECT_EQ(applyProposal(insertRing(s, 1902), p).firstYear, s.firstYear);
}

// Each untouched real file, prepared as by default and with logs and AR
// models: crossdated series get no proposal, flagged segments or not.
TEST(ProposedEdits, noneOnTheUntouchedRealFiles) {
    int flagged = 0;
    for (const char* file :
         {"co021.rwl", "ca533.rwl", "wa082.rwl", "TTHH_raw.rwl", "cana326_error.rwl"}) {
        for (const bool logAr : {false, true}) {
            RunSetup run = runOf(file);
            run.options.logTransform = run.options.arModel = logAr;
            const AnalysisResult a = analyse(run, 2026);
            for (const SeriesResult& s : a.series) {
                flagged += s.flaggedCount() > 0;
                for (const Proposal& p : s.proposals)
                    ADD_FAILURE() << file << (logAr ? " (log, AR) " : " ") << s.id << ": "
                                  << p.kindName() << " " << p.year;
            }
        }
    }
    // The rule is only tried on flagged series: there must be some.
    EXPECT_GT(flagged, 100);
}

// A fixed set of errors made in real series, at least a segment from either
// end: the proposal names the right kind within 5 years in most of them, the
// whole series' r rises, and the first r is the series' r of the analysis.
TEST(ProposedEdits, errorsMadeInRealSeriesAreFoundAgain) {
    struct Case {
        const char* file;
        const char* id;
        Proposal::Kind kind;
        int year;
    };
    const auto insert = Proposal::Kind::Insert, del = Proposal::Kind::Delete;
    const Case cases[] = {
        {"co021.rwl", "641114", insert, 1700},
        {"co021.rwl", "641114", del, 1501},
        {"co021.rwl", "642114", insert, 1600},
        {"co021.rwl", "645232", del, 1600},
        {"ca533.rwl", "CAM011", insert, 1800},
        {"ca533.rwl", "CAM011", del, 1650},
        {"ca533.rwl", "CAM031", insert, 1450},
        {"ca533.rwl", "CAM061", del, 1500},
        {"wa082.rwl", "712011", insert, 1870},
        {"wa082.rwl", "712011", del, 1910},
        {"wa082.rwl", "712041", insert, 1800},
        {"wa082.rwl", "712102", del, 1850},
        {"TTHH_raw.rwl", "TTR10NS", insert, 1900},
        {"TTHH_raw.rwl", "002041", del, 1800},
        // Near the start of a long series: too few rings move for the whole
        // series' r to gain much.
        {"co021.rwl", "642121", del, 1318},
        {"co021.rwl", "644143", insert, 1320},
    };
    int found = 0, total = 0;
    for (const Case& c : cases) {
        RunSetup run = runOf(c.file);
        ErrorCase e;
        e.series = indexOf(run.dated, c.id);
        e.kind = c.kind;
        e.year = c.year;
        e.fraction = 0.4;
        const Series& s = run.dated.series[e.series];
        ASSERT_GE(c.year, s.firstYear + 50) << c.id;
        ASSERT_LE(c.year, s.lastYear() - 50) << c.id;
        ASSERT_GT(s.at(c.year), 0) << c.id;
        run.dated = withError(run.dated, e);
        const AnalysisResult a = analyse(run, 2026);
        const SeriesResult* r = resultOf(a, run.dated, e.series);
        ASSERT_NE(r, nullptr);
        ++total;
        if (located(r->proposals, e))
            ++found;
        else {
            std::string what;
            for (const Proposal& p : r->proposals)
                what += std::string(" ") + p.kindName() + " " + std::to_string(p.year);
            std::printf("not found: %s %s %s %d; proposed:%s\n", c.file, c.id,
                        c.kind == insert ? "insert" : "delete", c.year,
                        what.empty() ? " none" : what.c_str());
        }
        if (r->proposals.empty())
            continue;
        EXPECT_DOUBLE_EQ(r->proposals.front().rBefore, r->r) << c.id;
        for (const Proposal& p : r->proposals) {
            EXPECT_GT(p.rAfter, p.rBefore) << c.id << " " << p.year;
            EXPECT_LE(p.from, p.year);
            EXPECT_GE(p.to, p.year);
        }
        // No other series of the file gets a proposal from this one's error.
        for (const SeriesResult& o : a.series)
            EXPECT_TRUE(&o == r || o.proposals.empty()) << c.id << " made one for " << o.id;
    }
    // 14 of the 16 today; the full table of bench/quendal/proposals_calibration
    // finds about 7 in 8.
    EXPECT_GE(found, 13) << "of " << total;
}

// The report's problems part says where and what to edit, and the results
// file holds the same, valid against the schema.
TEST(ProposedEdits, reportAndResultsFileHoldTheProposal) {
    RunSetup run = runOf("co021.rwl");
    ErrorCase e;
    e.series = indexOf(run.dated, "641114");
    e.kind = Proposal::Kind::Insert;
    e.year = 1700;
    run.dated = withError(run.dated, e);
    const AnalysisResult a = analyse(run, 2026);
    const SeriesResult* r = resultOf(a, run.dated, e.series);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->proposals.size(), 1u);
    const Proposal& p = r->proposals.front();
    // Two years from the truth: the inserted ring (the mean of its
    // neighbours) fits a little better there. r of the whole series against
    // the master of the others, before and after, from
    // tests/data/rwl/proposal_r.py (numpy, scipy): 0.3759122320 and
    // 0.8690092855 (0.8686401456 at 1700).
    EXPECT_EQ(p.year, 1698);
    EXPECT_LE(p.from, 1700);
    EXPECT_GE(p.to, 1700);
    EXPECT_NEAR(p.rBefore, 0.3759122320, 1e-7);
    EXPECT_NEAR(p.rAfter, 0.8690092855, 1e-7);
    std::ostringstream report;
    writeReport(report, run, &a, "today");
    char line[160];
    std::snprintf(line, sizeof line,
                  "A ring is missing at %d (between %d and %d): insert one;  r %.3f -> %.3f",
                  p.year, p.from, p.to, p.rBefore, p.rAfter);
    EXPECT_NE(report.str().find(line), std::string::npos) << line;

    const std::string json = resultsJson(run, a);
    EXPECT_NE(json.find("\"kind\": \"insert\""), std::string::npos);
    EXPECT_NE(json.find("\"year\": " + std::to_string(p.year)), std::string::npos);
    EXPECT_NE(json.find("\"proposals\": []"), std::string::npos); // the other series
    const std::string dir = freshDir("proposals-results");
    std::ofstream(dir + "/r.json", std::ios::binary) << json;
    std::ofstream(dir + "/r.out", std::ios::binary) << report.str();
    const std::string command = std::string("python3 \"") + QUENDAL_CHECK_RESULTS + "\" \"" +
                                QUENDAL_RESULTS_SCHEMA + "\" \"" + dir + "/r.json\" \"" + dir +
                                "/r.out\" 2>\"" + dir + "/check\"";
    const int status = std::system(command.c_str());
#ifdef _WIN32
    const int code = status;
#else
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    if (code != 0 && code != 1)
        GTEST_SKIP() << "python3 with jsonschema is needed to check the results file";
    EXPECT_EQ(code, 0) << readText(dir + "/check");
}
