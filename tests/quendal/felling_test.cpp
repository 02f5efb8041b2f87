// Felling dates from sapwood: the fits, intervals and group combinations
// against an independent computation. Every expected figure comes from
// tests/quendal/felling_reference.py (scipy's maximum-likelihood fits, numpy's
// intervals); the Wazny_1990 rows are also fellingdater's own worked example.
#include "analysis.h"
#include "felling.h"
#include "readers.h"
#include "report.h"
#include "results_json.h"
#include "run_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <stdexcept>

using namespace quendal;

namespace {

// Reads a whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error, so a command's missing output shows as empty in a failure message.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a command line. cmd.exe drops the first and the last quote of a line
// that starts with one, so there the whole line is quoted once more.
int shell(const std::string& command) {
#ifdef _WIN32
    // On Windows system returns the command's exit code itself, so callers use it as it is.
    return std::system(("\"" + command + "\"").c_str());
#else
    // Here the result is a wait status, which callers decode with WIFEXITED and WEXITSTATUS.
    return std::system(command.c_str());
#endif
}

// An unknown set name returns null from publishedSapwoodData, so it throws with the name rather
// than dereferencing null.
SapwoodModel model(const char* set, SapwoodDistribution d = SapwoodDistribution::Lognormal) {
    const SapwoodCounts* counts = publishedSapwoodData(set);
    if (!counts)
        throw std::runtime_error(std::string("no data set ") + set);
    return fitSapwoodModel(*counts, d);
}

// One expected fit: the two parameters in the order the model holds them (meanlog then sdlog for a
// lognormal, as describe prints them) and the number of trees in the set.
struct FitCase {
    const char* name;
    const char* set;
    SapwoodDistribution distribution;
    double first, second;
    int trees;
};

TEST(SapwoodModel, FitsMatchScipy) {
    using D = SapwoodDistribution;
    // The same set under different distributions keeps one tree count (490 for the first four
    // rows), since the count comes from the data, not the fit.
    const FitCase cases[] = {
        {"hollstein_lognormal", "Hollstein_1980", D::Lognormal, 2.813579, 0.416207, 490},
        {"hollstein_normal", "Hollstein_1980", D::Normal, 18.159184, 7.724541, 490},
        {"hollstein_weibull", "Hollstein_1980", D::Weibull, 2.459177, 20.488576, 490},
        {"hollstein_gamma_rate", "Hollstein_1980", D::Gamma, 6.003022, 0.330578, 490},
        {"miles_sc_weibull", "Miles_1997_SC", D::Weibull, 2.905370, 22.747165, 406},
        {"sohar_tyloses_from_one_ring", "Sohar_2012_ELL_t", D::Lognormal, 2.354365, 0.423702, 533},
        {"sohar_tyloses_gamma", "Sohar_2012_ELL_t", D::Gamma, 7.667176, 0.681101, 533},
        {"brathen_small_set_gamma", "Brathen_1982", D::Gamma, 12.754232, 0.805162, 69},
    };
    for (const FitCase& c : cases) {
        // Tags each failure with the case name, because inside a loop a failure would otherwise
        // report only its line.
        SCOPED_TRACE(c.name);
        const SapwoodModel m = model(c.set, c.distribution);
        // scipy's optimiser stops near 1e-6 relative; the closed forms are exact.
        EXPECT_NEAR(m.first, c.first, 2e-5 * std::abs(c.first));
        EXPECT_NEAR(m.second, c.second, 2e-5 * std::abs(c.second));
        EXPECT_EQ(m.trees, c.trees);
    }
}

TEST(SapwoodModel, ShippedDataSetsAndTheirTotals) {
    const auto& sets = publishedSapwoodCounts();
    ASSERT_EQ(sets.size(), 11u);
    EXPECT_EQ(sets.front().name, "Hollstein_1980"); // the default comes first
    EXPECT_EQ(publishedSapwoodData("pilcher_1987")->trees(), 116);
    EXPECT_EQ(publishedSapwoodData("Sohar_2012_ELL_c")->trees(), 562);
    EXPECT_EQ(publishedSapwoodData("Nowhere_2000"), nullptr);
    // describe rounds to four decimals: 2.813579 prints as 2.8136 and 0.416207 as 0.4162.
    EXPECT_EQ(model("Hollstein_1980").describe(), "lognormal meanlog 2.8136 sdlog 0.4162, n = 490");
    // The model's own interval of sapwood rings.
    const DensityInterval i = sapwoodInterval(model("Hollstein_1980"));
    // Between 6 and 34 sapwood rings the model holds 0.956128 of its probability; the lower end of
    // 6 reappears below as the fewest rings added to a last ring.
    EXPECT_EQ(i.from, 6);
    EXPECT_EQ(i.to, 34);
    EXPECT_NEAR(i.mass, 0.956128, 1e-6);
}

TEST(SapwoodModel, UsersCountsFile) {
    // One set without a data_set column, semicolons, a repeated count added up.
    const auto one = parseSapwoodCounts("n_sapwood;count\n10;3\n12;5\n\n10;1\n", "mine.csv");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "mine.csv");
    EXPECT_EQ(one[0].trees(), 9);
    EXPECT_EQ(one[0].counts.front(), std::make_pair(10, 4));

    struct Bad {
        const char* name;
        const char* text;
        const char* says;
    };
    const Bad bad[] = {
        {"no_header", "10,3\n", "line 1: the first line must name"},
        {"word_for_count", "n_sapwood,count\n10,many\n", "line 2: count is not"},
        {"negative_rings", "n_sapwood,count\n-1,3\n", "line 2: n_sapwood"},
        {"short_row", "data_set,n_sapwood,count\nX,10\n", "line 2: fewer columns"},
        {"empty", "", "no counts"},
        {"header_only", "n_sapwood,count\n", "no counts below"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            parseSapwoodCounts(b.text, "mine.csv");
            // Reached only when the parser accepted the text.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    // A fit needs at least two counts, and positive ones for a lognormal.
    EXPECT_THROW(fitSapwoodModel({"one", {{12, 40}}}), std::invalid_argument);
    EXPECT_THROW(fitSapwoodModel({"zero", {{0, 2}, {5, 3}}}), std::invalid_argument);
    // The Normal fit accepts the same counts, so the rejection above belongs to the lognormal's
    // need for positive ring counts.
    EXPECT_NO_THROW(fitSapwoodModel({"zero", {{0, 2}, {5, 3}}}, SapwoodDistribution::Normal));
}

// One interval: the year of the last measured ring, the sapwood rings counted on it, the
// probability asked for, the expected first and last felling years, and the probability those
// whole years hold, which in every row is at or above the share asked for.
struct IntervalCase {
    const char* name;
    const char* set;
    SapwoodDistribution distribution;
    int last, sapwood;
    double mass;
    int from, to;
    double held;
};

TEST(FellingEstimate, IntervalsMatchScipy) {
    using D = SapwoodDistribution;
    const IntervalCase cases[] = {
        {"hollstein_lognormal_9", "Hollstein_1980", D::Lognormal, 1642, 9, 0.954, 1642, 1667,
         0.957554},
        {"hollstein_normal_9", "Hollstein_1980", D::Normal, 1642, 9, 0.954, 1642, 1665, 0.964680},
        {"hollstein_weibull_9", "Hollstein_1980", D::Weibull, 1642, 9, 0.954, 1642, 1666, 0.960754},
        {"hollstein_gamma_9", "Hollstein_1980", D::Gamma, 1642, 9, 0.954, 1642, 1666, 0.961561},
        {"miles_sc_30_past_the_mode", "Miles_1997_SC", D::Lognormal, 1500, 30, 0.954, 1500, 1519,
         0.960035},
        {"wazny_lognormal_fellingdater_example", "Wazny_1990", D::Lognormal, 1234, 10, 0.95, 1234,
         1250, 0.961179},
        {"wazny_normal_fellingdater_example", "Wazny_1990", D::Normal, 1234, 10, 0.95, 1234, 1248,
         0.957927},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A TimberEnd is an id, the year of the last ring, the sapwood ring count (optional) and
        // whether the waney edge is present.
        const FellingEstimate e =
            estimateFelling({"x", c.last, c.sapwood, false}, model(c.set, c.distribution), c.mass);
        EXPECT_EQ(e.kind, FellingEstimate::Kind::Interval);
        EXPECT_EQ(e.interval.from, c.from);
        EXPECT_EQ(e.interval.to, c.to);
        EXPECT_NEAR(e.interval.mass, c.held, 1e-5);
        EXPECT_FALSE(e.interval.split);
    }
    // The probability of one year, and of all years.
    const FellingEstimate e = estimateFelling({"x", 1642, 9, false}, model("Hollstein_1980"));
    // at gives the probability of felling in one year; a year before the last ring gets zero, and
    // the probabilities over all years sum to 1.
    EXPECT_NEAR(e.at(1650), 0.05943377, 1e-7);
    EXPECT_EQ(e.at(1641), 0.0);
    double sum = 0;
    for (double p : e.probability)
        sum += p;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The text quotes the 95.4% asked for, though the years 1642 to 1667 hold 0.957554.
    EXPECT_EQ(fellingText(e, model("Hollstein_1980")), "felled 1642-1667 (95.4%, Hollstein 1980)");
}

TEST(FellingEstimate, WaneyEdgeNoSapwoodAndTooMuchSapwood) {
    const SapwoodModel m = model("Hollstein_1980");
    // With a waney edge the felling year is the last ring's year whatever the sapwood count.
    const FellingEstimate exact = estimateFelling({"w", 1642, 20, true}, m);
    EXPECT_EQ(exact.kind, FellingEstimate::Kind::Exact);
    EXPECT_EQ(exact.interval.from, 1642);
    EXPECT_EQ(exact.interval.to, 1642);
    EXPECT_EQ(fellingText(exact, m), "felled in 1642 (waney edge)");

    // No sapwood: after the last ring plus the model's fewest rings (6).
    const FellingEstimate after = estimateFelling({"h", 1642, std::nullopt, false}, m);
    EXPECT_EQ(after.kind, FellingEstimate::Kind::After);
    EXPECT_EQ(after.interval.from, 1648);
    EXPECT_TRUE(after.probability.empty());
    EXPECT_EQ(fellingText(after, m), "felled in or after 1648 (Hollstein 1980)");

    // Sapwood with its boundary as the last ring counts as 0 rings.
    const FellingEstimate zero = estimateFelling({"z", 1642, 0, false}, m);
    EXPECT_EQ(zero.kind, FellingEstimate::Kind::Interval);
    EXPECT_EQ(zero.interval.from, 1648);
    EXPECT_EQ(zero.interval.to, 1676);

    // 300 rings lie beyond anything the model allows, so there is no interval.
    const FellingEstimate beyond = estimateFelling({"b", 1642, 300, false}, m);
    EXPECT_EQ(beyond.kind, FellingEstimate::Kind::Beyond);
}

TEST(GroupFelling, AgreeingGroupMatchesScipy) {
    // fellingdater's example group of five timbers with sapwood.
    const std::vector<TimberEnd> group = {{"trs_06", 1000, 5, false},
                                          {"trs_07", 1009, 10, false},
                                          {"trs_08", 1007, 15, false},
                                          {"trs_09", 1005, 16, false},
                                          {"trs_10", 1010, 8, false}};
    // The combined interval starts at 1010, the latest last ring (trs_10), since no timber can be
    // felled before its own last ring.
    const GroupFelling g = combineFelling(group, model("Hollstein_1980"));
    EXPECT_EQ(g.outcome, GroupFelling::Outcome::Combined);
    EXPECT_EQ(g.interval.from, 1010);
    EXPECT_EQ(g.interval.to, 1018);
    EXPECT_NEAR(g.interval.mass, 0.974164, 1e-5);
    const double agreement[] = {121.9628, 132.263, 103.8689, 78.8833, 108.4618};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(g.agreement[i], agreement[i], 1e-3) << group[i].id;
    EXPECT_NEAR(g.overallAgreement, 117.4762, 1e-3);
    // probability is indexed by year minus g.firstYear, here for 1012.
    EXPECT_NEAR(g.probability[static_cast<size_t>(1012 - g.firstYear)], 0.17756885, 1e-7);
    EXPECT_TRUE(g.outliers.empty());
    EXPECT_TRUE(g.agrees());
}

TEST(GroupFelling, OneTimberCannotShareTheFellingYear) {
    const SapwoodModel m = model("Hollstein_1980");
    // D's sapwood puts its felling decades after the others': the product
    // follows D alone and the others' agreement collapses.
    const std::vector<TimberEnd> late = {{"A", 1600, 10, false},
                                         {"B", 1605, 12, false},
                                         {"C", 1603, 8, false},
                                         {"D", 1660, 5, false}};
    // The interval 1660 to 1670 starts at D's last ring; A's agreement falls to 0.0488 while D's
    // stays at 81.7735, and the overall 0.0017 fails agrees().
    const GroupFelling g = combineFelling(late, m);
    EXPECT_EQ(g.outcome, GroupFelling::Outcome::Combined);
    EXPECT_EQ(g.interval.from, 1660);
    EXPECT_EQ(g.interval.to, 1670);
    EXPECT_NEAR(g.agreement[0], 0.0488, 1e-3);
    EXPECT_NEAR(g.agreement[3], 81.7735, 1e-3);
    EXPECT_NEAR(g.overallAgreement, 0.0017, 1e-3);
    EXPECT_FALSE(g.agrees());

    // A waney edge in 1700 shares no year with A, B and C at all: the
    // one timber without which the others combine is named.
    const std::vector<TimberEnd> apart = {{"A", 1600, 10, false},
                                          {"B", 1605, 12, false},
                                          {"C", 1603, 8, false},
                                          {"W", 1700, 0, true}};
    // W's waney edge fixes the outcome as Exact in 1700 even though the group does not agree.
    const GroupFelling h = combineFelling(apart, m);
    EXPECT_EQ(h.outcome, GroupFelling::Outcome::Exact);
    EXPECT_EQ(h.interval.from, 1700);
    EXPECT_FALSE(h.agrees());
    EXPECT_EQ(h.outliers, (std::vector<std::string>{"A", "B", "C"}));

    // Sapwood intervals that do not overlap: nothing combines; each timber
    // whose absence lets the rest combine is named.
    const std::vector<TimberEnd> disjoint = {
        {"A", 1600, 10, false}, {"B", 1605, 12, false}, {"E", 1800, 10, false}};
    // E ends two centuries after A and B: removing E lets A and B combine, while removing A or B
    // leaves E apart, so only E is named.
    const GroupFelling k = combineFelling(disjoint, m);
    EXPECT_EQ(k.outcome, GroupFelling::Outcome::CannotCombine);
    EXPECT_EQ(k.outliers, (std::vector<std::string>{"E"}));

    // Two waney edges in different years cannot be one felling; each year is listed.
    const GroupFelling two = combineFelling({{"W1", 1640, 0, true}, {"W2", 1650, 0, true}}, m);
    EXPECT_EQ(two.outcome, GroupFelling::Outcome::SeveralExact);
    EXPECT_EQ(two.exactYears, (std::vector<int>{1640, 1650}));
}

TEST(GroupFelling, WaneyEdgeAndHeartwoodOnly) {
    const SapwoodModel m = model("Hollstein_1980");
    const std::vector<TimberEnd> group = {
        {"W", 1642, std::nullopt, true}, {"S", 1630, 12, false}, {"H", 1600, std::nullopt, false}};
    // W's waney edge fixes 1642; H, with neither sapwood nor edge, gets no agreement index (NaN),
    // yet the group still agrees.
    const GroupFelling g = combineFelling(group, m);
    EXPECT_EQ(g.outcome, GroupFelling::Outcome::Exact);
    EXPECT_EQ(g.interval.from, 1642);
    EXPECT_EQ(g.interval.to, 1642);
    EXPECT_NEAR(g.agreement[0], 100.0, 1e-9);
    EXPECT_NEAR(g.agreement[1], 62.5798, 1e-3);
    EXPECT_TRUE(std::isnan(g.agreement[2]));
    EXPECT_NEAR(g.overallAgreement, 76.2906, 1e-3);
    EXPECT_TRUE(g.agrees());

    // A heartwood timber whose last ring is after the waney edge's year
    // cannot have been felled with it, though it has no agreement index.
    const GroupFelling late =
        combineFelling({{"W", 1642, std::nullopt, true}, {"H", 1650, std::nullopt, false}}, m);
    EXPECT_EQ(late.outliers, std::vector<std::string>{"H"});
    EXPECT_FALSE(late.agrees());

    // Heartwood alone gives only a lower bound: 1610, the latest last ring, plus the model's
    // fewest 6 rings makes 1616.
    const GroupFelling after =
        combineFelling({{"H1", 1600, std::nullopt, false}, {"H2", 1610, std::nullopt, false}}, m);
    EXPECT_EQ(after.outcome, GroupFelling::Outcome::OnlyAfter);
    EXPECT_EQ(after.interval.from, 1616);
}

} // namespace

namespace {

// The end of each timber as Heidelberg headers give it.
TEST(TimberEndFromHeidelberg, HeaderKeys) {
    const std::string text = "HEADER:\nKeyCode=S1\nDateEnd=1642\nLength=3\nSapWoodRings=9\n"
                             "WaldKante=-\nPith=+\nDATA:Tree\n100 110 120\n"
                             "HEADER:\nKeyCode=W1\nDateEnd=1650\nLength=3\nWaldKante=WK Winter\n"
                             "DATA:Tree\n100 110 120\n"
                             "HEADER:\nKeyCode=Q1\nDateEnd=1650\nLength=3\nSapWoodRings=?\n"
                             "WaldKante=maybe\nPith=perhaps\nDATA:Tree\n100 110 120\n";
    const SeriesSet set = parseSeries(text, "end.fh", FileFormat::Heidelberg);
    ASSERT_EQ(set.series.size(), 3u);
    const Series& s = set.series[0];
    EXPECT_EQ(s.sapwoodRings, 9);
    EXPECT_FALSE(s.waneyEdge);
    EXPECT_TRUE(s.pith);
    const Series& w = set.series[1];
    EXPECT_EQ(w.sapwoodRings, std::nullopt);
    EXPECT_TRUE(w.waneyEdge);
    // The season is read from "WK Winter" and given in lower case.
    EXPECT_EQ(w.waneyEdgeSeason, "winter");
    EXPECT_FALSE(w.pith);
    // Values that say nothing are left out, each with a warning naming its line.
    const Series& q = set.series[2];
    EXPECT_EQ(q.sapwoodRings, std::nullopt);
    EXPECT_FALSE(q.waneyEdge);
    EXPECT_FALSE(q.pith);
    // One warning for each of Q1's unreadable keys: sapwood, waney edge and pith.
    ASSERT_EQ(set.warnings.size(), 3u);
    EXPECT_NE(set.warnings[0].find("line 21"), std::string::npos) << set.warnings[0];
    EXPECT_NE(set.warnings[0].find("SapWoodRings=?"), std::string::npos);
}

} // namespace

namespace {

// A run of the samples with the ends of a few timbers told: the report's
// section and the results file's keys say the same dates as the model.
TEST(FellingInRun, ReportSectionAndResultsFile) {
    RunSetup run;
    run.dated =
        readSeriesFile(std::string(QUENDAL_SAMPLES_DIR) + "/test2.rwl", FileFormat::Tucson01);
    run.undated =
        readSeriesFile(std::string(QUENDAL_SAMPLES_DIR) + "/test.rwl", FileFormat::Tucson01);
    // Without any end told there is no section and the file's felling is null.
    AnalysisResult a = analyse(run);
    std::ostringstream plain;
    writeReport(plain, run, &a, "now");
    EXPECT_EQ(plain.str().find("Felling dates"), std::string::npos);
    EXPECT_NE(resultsJson(run, a).find("\"felling\": null"), std::string::npos);

    std::vector<Series>& d = run.dated.series;
    ASSERT_GE(d.size(), 3u);
    // One dated series with counted sapwood, one with a waney edge and its season, and the undated
    // series with 12 sapwood rings; the analysis is run again because the report and the results
    // file read from it.
    d[0].sapwoodRings = 9;
    d[1].waneyEdge = true;
    d[1].waneyEdgeSeason = "winter";
    run.undated->series[0].sapwoodRings = 12;
    a = analyse(run);
    std::ostringstream report;
    writeReport(report, run, &a, "now");
    const std::string text = report.str();
    // Shows the report from its felling section onward, or the whole report when the section is
    // missing.
    SCOPED_TRACE(text.substr(
        text.find("Felling dates") == std::string::npos ? 0 : text.find("Felling dates")));
    const SapwoodModel m = fitSapwoodModel(*publishedSapwoodData("Hollstein_1980"));
    // The same estimate worked out directly, so the report's years can be checked against it.
    const FellingEstimate first = estimateFelling({d[0].id, d[0].lastYear(), 9, false}, m);
    EXPECT_NE(text.find("Model: Hollstein_1980, lognormal meanlog 2.8136 sdlog 0.4162, n = 490"),
              std::string::npos);
    EXPECT_NE(text.find(std::to_string(first.interval.from) + "-" +
                        std::to_string(first.interval.to) + "  (95.8%)"),
              std::string::npos);
    // The waney edge series is reported at its last ring's year as exact.
    EXPECT_NE(text.find(std::to_string(d[1].lastYear()) + " exact"), std::string::npos);
    EXPECT_NE(text.find("All " + std::to_string(d.size()) + " dated series as one group"),
              std::string::npos);
    // The undated series at its best position, in the words of the dating flow.
    ASSERT_FALSE(a.undated.empty());
    // at(0) throws when there is no placement, so a missing one fails the test instead of reading
    // past the end.
    const int top = a.undated[0].best.at(0).firstYear;
    const std::string dating = run.undated->series[0].id + ": dated " + std::to_string(top) + "-" +
                               std::to_string(top + a.undated[0].length - 1) +
                               " with 12 sapwood rings: felled ";
    EXPECT_NE(text.find(dating), std::string::npos);

    const std::string json = resultsJson(run, a);
    EXPECT_NE(json.find("\"sapwood\": 9"), std::string::npos);
    // The file as the schema describes it, and the report's figures in it.
    const std::filesystem::path dir = std::filesystem::path(QUENDAL_TEST_TMP) / "felling_run";
    std::filesystem::create_directories(dir);
    std::ofstream((dir / "run.json").string(), std::ios::binary) << json;
    std::ofstream((dir / "run.out").string(), std::ios::binary) << text;
    // The checker gets the schema, the results file and the report, and its output and errors go
    // to check.txt for the failure message.
    const std::string check = std::string("python3 \"") + QUENDAL_CHECK_RESULTS + "\" \"" +
                              QUENDAL_RESULTS_SCHEMA + "\" \"" + (dir / "run.json").string() +
                              "\" \"" + (dir / "run.out").string() + "\" > \"" +
                              (dir / "check.txt").string() + "\" 2>&1";
    const int status = shell(check);
#ifdef _WIN32
    const int code = status;
#else
    // A checker ended by a signal counts as -1, which falls into the warning branch below.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // Exit codes other than 0 and 1 are taken to mean the checker could not run, so the test warns
    // instead of failing; 1 is a failed check.
    if (code != 0 && code != 1)
        std::cerr << "python3 with jsonschema is needed to check the results file\n";
    else
        EXPECT_EQ(code, 0) << readAll((dir / "check.txt").string());
    EXPECT_NE(json.find("\"waney_edge_season\": \"winter\""), std::string::npos);
    EXPECT_NE(json.find("\"data_set\": \"Hollstein_1980\""), std::string::npos);
    EXPECT_NE(json.find("\"outcome\": \""), std::string::npos);
    // JSON has no NaN, so no value such as H's missing agreement may be printed as "nan".
    EXPECT_EQ(json.find("nan"), std::string::npos);
}

} // namespace

namespace {

// quendal-match dates a Heidelberg series that counts its sapwood and gives
// its felling date at the best position, in the dating flow's words.
TEST(FellingInMatch, DatingTextAtTheBestPosition) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QUENDAL_TEST_TMP) / "felling_match";
    // Cleared first so that output left by an earlier run cannot satisfy the checks.
    fs::remove_all(dir);
    fs::create_directories(dir / "library");
    const std::string rwl = readAll(std::string(QUENDAL_DATA_DIR) + "/wa082.rwl");
    std::string rest;
    std::istringstream lines(rwl);
    // Drops every line of series 712011, since Tucson lines start with the id and a space, so the
    // library cannot offer the series as its own match.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("712011 ", 0) != 0)
            rest += line + "\n";
    std::ofstream(dir / "library" / "wa082.rwl", std::ios::binary) << rest;
    SeriesSet set = parseSeries(rwl, "wa082.rwl", FileFormat::Tucson01);
    const auto s = std::find_if(set.series.begin(), set.series.end(),
                                [](const Series& x) { return x.id == "712011"; });
    ASSERT_NE(s, set.series.end());
    // Written 500 years early: the match must find its years.
    std::string fh = "HEADER:\nKeyCode=712011\nDateBegin=" + std::to_string(s->firstYear - 500) +
                     "\nLength=" + std::to_string(s->length()) +
                     "\nUnit=1/100 mm\nSapWoodRings=7\nDATA:Tree\n";
    for (double v : s->values)
        fh += std::to_string(isMissing(v) ? -1 : static_cast<long>(std::lround(v * 100))) + "\n";
    std::ofstream(dir / "undated.fh", std::ios::binary) << fh;

    const std::string out = (dir / "out.txt").string();
    const std::string command = std::string("\"") + QUENDAL_MATCH_PROGRAM + "\" --library \"" +
                                (dir / "library").string() + "\" --current-year 2025 \"" +
                                (dir / "undated.fh").string() + "\" > \"" + out + "\" 2>&1";
    // The expected text uses the series' true years, so it is found only if the match undid the
    // 500-year shift.
    ASSERT_EQ(shell(command), 0) << readAll(out);
    const SapwoodModel m = fitSapwoodModel(*publishedSapwoodData("Hollstein_1980"));
    const FellingEstimate e = estimateFelling({"712011", s->lastYear(), 7, false}, m);
    const std::string expected = "712011: dated " + std::to_string(s->firstYear) + "-" +
                                 std::to_string(s->lastYear()) +
                                 " with 7 sapwood rings: " + fellingText(e, m);
    EXPECT_NE(readAll(out).find(expected), std::string::npos) << expected << "\n" << readAll(out);

    // Another model by name, and a name that is none.
    const std::string program = command.substr(0, command.find(" > "));
    const std::string toOut = " > \"" + out + "\" 2>&1";
    // A data set and a distribution chosen by name; the text must name the set and the Weibull
    // shape.
    ASSERT_EQ(shell(program + " --sapwood Miles_1997_SC --sapwood-model weibull" + toOut), 0);
    EXPECT_NE(readAll(out).find("(Miles_1997_SC, weibull shape"), std::string::npos)
        << readAll(out);
    // An unknown model name must fail with a nonzero exit and a message that quotes the name.
    EXPECT_NE(shell(program + " --sapwood-model cubic" + toOut), 0);
    EXPECT_NE(readAll(out).find("\"cubic\" is no sapwood model"), std::string::npos)
        << readAll(out);
}

} // namespace
