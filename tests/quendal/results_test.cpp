// The results file beside the report: its name, its text, and whole runs whose
// file must validate against docs/results.schema.json and print the same
// figures as the report (tests/quendal/check_results.py compares them).
#include "session.h"

#include "analysis.h"
#include "readers.h"
#include "results_json.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace quendal;
using namespace quendal_test;
namespace fs = std::filesystem;

namespace {

// Runs the checker; skips when python3 or its jsonschema module is missing.
void expectResultsAgreeWithReport(const std::string& results, const std::string& report) {
    const std::string command = std::string("python3 \"") + QUENDAL_CHECK_RESULTS + "\" \"" +
                                QUENDAL_RESULTS_SCHEMA + "\" \"" + results + "\" \"" + report +
                                "\" 2>\"" + results + ".check\"";
    const int status = std::system(command.c_str());
#ifdef _WIN32
    const int code = status;
#else
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // 1: the checker found a disagreement; anything else but 0 means no
    // checker could run here (no python3, no jsonschema: 77).
    if (code != 0 && code != 1)
        GTEST_SKIP() << "python3 with jsonschema is needed to check the results file (exit " << code
                     << ")";
    EXPECT_EQ(code, 0) << readText(results + ".check");
}

// Tucson lines of one series: its id replaced and its decades moved.
std::string movedSeries(const std::string& rwl, const std::string& id, const std::string& newId,
                        int years) {
    std::istringstream in(rwl);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.compare(0, id.size(), id) != 0 || line.size() < 12 || line[id.size()] != ' ')
            continue;
        const int year = std::stoi(line.substr(8, 4)) + years;
        char head[32];
        std::snprintf(head, sizeof head, "%-8s%4d", newId.c_str(), year);
        out += head + line.substr(12) + "\n";
    }
    return out;
}

std::string withoutSeries(const std::string& rwl, const std::string& id) {
    std::istringstream in(rwl);
    std::string line, out;
    while (std::getline(in, line))
        if (line.compare(0, id.size(), id) != 0 || line[id.size()] != ' ')
            out += line + "\n";
    return out;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// The names beside the report: the shared table in outputs_test.cpp.

TEST(ResultsFile, missingValuesAreNullAndTextIsUtf8) {
    RunSetup run;
    run.job = "J";
    run.title = "Ca\xf1on \"west\"\tslope"; // Latin-1 from an old file, a quote and a tab
    run.dated = readSeriesFile(samplesDir() + "/test2.rwl", FileFormat::Tucson01);
    run.dated.series[0].values[5] = kMissing;
    run.dated.series[1].id = "Kl\xc3\xa4ger"; // already UTF-8: kept as it is
    const std::string json = resultsJson(run, analyse(run));
    EXPECT_NE(json.find("\"title\": \"Ca\xc3\xb1on \\\"west\\\"\\tslope\""), std::string::npos);
    EXPECT_NE(json.find("\"id\": \"Kl\xc3\xa4ger\""), std::string::npos);
    EXPECT_EQ(json.find("nan"), std::string::npos);
    EXPECT_EQ(json.find("inf"), std::string::npos);
    EXPECT_NE(json.find("null"), std::string::npos);
    EXPECT_NE(json.find("\"undated\": []"), std::string::npos);
}

TEST(ResultsFile, defaultRunOfTheSamplesAgreesWithItsReport) {
    const std::string dir = freshDir("results-samples");
    WindowSettings s;
    s.dated = samplesDir() + "/test2.rwl";
    s.undated = samplesDir() + "/test.rwl";
    s.outfile = dir + "/KIRVOqnd.out";
    for (int run = 0; run < 2; ++run) { // the second run replaces the file
        const SessionResult r = runWithWindow(s, dir);
        ASSERT_EQ(r.exitCode, 0) << r.transcript;
        EXPECT_NE(r.transcript.find("Results written to " + dir + "/KIRVOqnd.json"),
                  std::string::npos);
    }
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    expectResultsAgreeWithReport(dir + "/KIRVOqnd.json", dir + "/KIRVOqnd.out");
}

// One series of a real collection, taken out and given other dates, is found
// at its true place again, and both traditions agree on it.
TEST(ResultsFile, realSeriesMovedOutIsFoundByEveryStatistic) {
    const std::string dir = freshDir("results-co021");
    const std::string rwl = readText(dataDir() + "/co021.rwl");
    writeText(dir + "/rest.rwl", withoutSeries(rwl, "641114"));
    writeText(dir + "/undated.rwl", movedSeries(rwl, "641114", "UNDAT1", -300));
    WindowSettings s;
    s.dated = dir + "/rest.rwl";
    s.undated = dir + "/undated.rwl";
    s.outfile = dir + "/co021.out";
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_EQ(r.exitCode, 0) << r.transcript;
    expectResultsAgreeWithReport(dir + "/co021.json", dir + "/co021.out");

    RunSetup run;
    run.dated = readSeriesFile(dir + "/rest.rwl", FileFormat::Tucson01);
    run.undated = readSeriesFile(dir + "/undated.rwl", FileFormat::Tucson01);
    run.options.arModel = s.autoregressive;
    run.options.logTransform = s.logTransform;
    const AnalysisResult a = analyse(run);
    ASSERT_EQ(a.undated.size(), 1u);
    ASSERT_FALSE(a.undated[0].best.empty());
    const Placement& top = a.undated[0].best[0];
    EXPECT_EQ(top.adjustment, 300);
    EXPECT_EQ(top.pair.glk.level, 3);
    for (const Placement& p : a.undated[0].best) {
        if (&p == &top)
            continue;
        EXPECT_LT(p.pair.tbp, top.pair.tbp) << p.firstYear;
        EXPECT_LT(p.pair.tho, top.pair.tho) << p.firstYear;
        EXPECT_LT(p.pair.glk.percent, top.pair.glk.percent) << p.firstYear;
    }
}
