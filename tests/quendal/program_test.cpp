// The built program on pipes: whole dialogues, refusals, end of input.
#include "session.h"

#include "readers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace quendal_test;
namespace fs = std::filesystem;

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

std::vector<int> partsIn(const std::string& report) {
    std::vector<int> parts;
    for (int p = 1; p <= 8; ++p)
        if (report.find("PART " + std::to_string(p) + ":") != std::string::npos)
            parts.push_back(p);
    return parts;
}

WindowSettings defaults(const std::string& dir) {
    WindowSettings s;
    s.dated = samplesDir() + "/test2.rwl";
    s.undated = samplesDir() + "/test.rwl";
    s.outfile = dir + "/KIRVOqnd.out";
    return s;
}

// Every read that holds a question is that one question, ending the write:
// no line break after it and nothing of the next question in it.
void expectOneQuestionPerRead(const SessionResult& r) {
    for (const std::string& chunk : r.chunks) {
        const size_t arrow = chunk.find("=>");
        if (arrow == std::string::npos)
            continue;
        EXPECT_EQ(arrow + 2, chunk.size()) << "question not at the end of its read:\n" << chunk;
        EXPECT_EQ(count(chunk, "=>"), 1) << chunk;
    }
}

} // namespace

TEST(ProgramRun, windowDefaultsRunToTheEnd) {
    const std::string dir = freshDir("window-defaults");
    const SessionResult r = runWithWindow(defaults(dir), dir);
    ASSERT_FALSE(r.hung) << r.transcript;
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_TRUE(r.unanswered.empty()) << r.unanswered.front();
    expectOneQuestionPerRead(r);
    // The window's options sequence reached the menu twelve times at most and ran.
    EXPECT_EQ(count(r.transcript, "Initial or number of option"), 11);
    const std::string report = readText(dir + "/KIRVOqnd.out");
    EXPECT_EQ(partsIn(report), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(report.find("[KIRVO]  Title"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/KIRVOqnd_master.cmp")); // "N": not saved
}

struct WindowCase {
    const char* name;
    void (*change)(WindowSettings&);
    const char* inReport;
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class WindowVariants : public ::testing::TestWithParam<WindowCase> {};

// Other settings of the window give other answers; each run still goes through.
TEST_P(WindowVariants, runToTheEndWithEveryQuestionAnswered) {
    const std::string dir = freshDir(std::string("window-") + GetParam().name);
    WindowSettings s = defaults(dir);
    GetParam().change(s);
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_FALSE(r.hung) << r.transcript;
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_TRUE(r.unanswered.empty()) << r.unanswered.front();
    expectOneQuestionPerRead(r);
    EXPECT_NE(readText(s.outfile).find(GetParam().inReport), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowVariants,
    ::testing::Values(WindowCase{"every_box_unchecked",
                                 [](WindowSettings& s) {
                                     s.autoregressive = s.logTransform = s.omitRings = false;
                                     s.includeAbsent = s.pearson = s.listByCorrelation = false;
                                     s.listMeasurements = true;
                                     s.save = 'V';
                                     s.parts = "";
                                 },
                                 // Absent rings were not confirmed as included: they stay omitted.
                                 "Absent rings omitted from correlations"},
                      WindowCase{"absent_rings_included_spearman_first_differences",
                                 [](WindowSettings& s) {
                                     s.omitRings = false;
                                     s.pearson = false;
                                     s.firstDifference = true;
                                 },
                                 "Absent rings included in correlations"},
                      WindowCase{"critical_level_zero_means_99_percent",
                                 [](WindowSettings& s) { s.critical = "0"; },
                                 "critical level 0.3281 (99%)"},
                      WindowCase{"stiff_spline_in_percent_short_segments",
                                 [](WindowSettings& s) {
                                     s.spline = -67;
                                     s.segment = 40;
                                     s.lag = 20;
                                 },
                                 "50% response at 67% of series length"},
                      WindowCase{"undated_file_answered_with_its_code",
                                 [](WindowSettings& s) {
                                     s.undatedAnswerN = true;
                                     s.undatedTypeItem = 1; // "M"
                                 },
                                 "UND04"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PartsCase {
    const char* name;
    const char* answer;
    std::vector<int> parts;
    friend void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(ProgramParts, reportHoldsExactlyThePartsAsked) {
    const std::string dir = freshDir(std::string("parts-") + GetParam().name);
    WindowSettings s = defaults(dir);
    s.parts = GetParam().answer;
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_EQ(partsIn(readText(s.outfile)), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramParts,
                         ::testing::Values(PartsCase{"one_three_seven", "137", {1, 3, 7}},
                                           PartsCase{
                                               "empty_means_all", "", {1, 2, 3, 4, 5, 6, 7, 8}},
                                           PartsCase{"last_only", "8", {8}},
                                           PartsCase{"unordered_with_repeats", "7227", {2, 7}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramRun, masterFileWrittenInTheFormatAsked) {
    for (const char save : {'C', 'V'}) {
        const std::string dir = freshDir(std::string("master-") + save);
        WindowSettings s = defaults(dir);
        s.save = save;
        const SessionResult r = runWithWindow(s, dir);
        ASSERT_EQ(r.exitCode, 0) << r.transcript;
        const std::string file =
            dir + (save == 'C' ? "/KIRVOqnd_master.cmp" : "/KIRVOqnd_master.txt");
        const quendal::SeriesSet master = quendal::readSeriesFile(
            file, save == 'C' ? quendal::FileFormat::Compact : quendal::FileFormat::YearValue);
        ASSERT_EQ(master.series.size(), 1u);
        EXPECT_EQ(master.series[0].firstYear, 1578) << save;
        EXPECT_EQ(master.series[0].lastYear(), 1992) << save;
    }
}

TEST(ProgramRun, relativeNamesAreTakenFromTheWorkingFolder) {
    const std::string dir = freshDir("relative");
    fs::copy_file(samplesDir() + "/test2.rwl", dir + "/dated.rwl");
    const SessionResult r =
        runWithAnswers({"", "JOBNAMELONG", "A title", "dated.rwl", "Y", "", "out.txt", ""}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.transcript;
    const std::string report = readText(dir + "/out.txt");
    EXPECT_NE(report.find("[JOBNA]  A title"), std::string::npos) << "job cut to five characters";
    EXPECT_TRUE(fs::exists(dir + "/out_master.cmp"));
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> answers; // after the dated file and its confirmation
    const char* question;             // asked again
    const char* reason;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProgramRefusals, wrongAnswerIsAskedAgain) {
    const std::string dir = freshDir(std::string("refuse-") + GetParam().name);
    std::vector<std::string> answers = {"",  "JOB", "T",           samplesDir() + "/test2.rwl",
                                        "Y", "",    dir + "/r.out"};
    answers.insert(answers.end(), GetParam().answers.begin(), GetParam().answers.end());
    answers.push_back("");
    const SessionResult r = runWithAnswers(answers, dir);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_EQ(count(r.transcript, GetParam().question), 2) << r.transcript;
    EXPECT_NE(r.transcript.find(GetParam().reason), std::string::npos) << r.transcript;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramRefusals,
    ::testing::Values(
        RefusalCase{"lag_above_half_segment",
                    {"1", "50", "26", "25", "N"},
                    "(maximum is half of segment length) =>",
                    "from 1 to 25"},
        RefusalCase{"segment_not_a_number",
                    {"1", "fifty", "50", "25", "N"},
                    "SEGMENTS to examine =>",
                    "whole number"},
        RefusalCase{"unknown_option", {"Z"}, "Initial or number of option", "Unknown option"},
        RefusalCase{"yes_no_gibberish", {"4", "maybe", "N", "N"}, "Do LOG-TRANSFORM", "Y or N"},
        RefusalCase{"critical_level_above_one",
                    {"6", "P", "1.5", ""},
                    "Desired critical level",
                    "from 0 to below 1"},
        RefusalCase{"parts_out_of_range",
                    {"8", "19", "1", "N"},
                    "Parts of output to print",
                    "digits from 1 to 8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramRun, unreadableSeriesFileSaysWhyAndAsksAgain) {
    const std::string dir = freshDir("missing-file");
    const SessionResult r = runWithAnswers(
        {"", "J", "T", dir + "/nothing.rwl", samplesDir() + "/test2.rwl", "Y", "", "r.out", ""},
        dir);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("nothing.rwl: cannot open the file: No such file"),
              std::string::npos)
        << r.transcript;
    EXPECT_EQ(count(r.transcript, "Crossdated Tree-Ring"), 2);
}

TEST(ProgramRun, existingReportIsOverwrittenOnlyWhenConfirmed) {
    const std::string dir = freshDir("overwrite");
    { std::ofstream(dir + "/old.out") << "keep me"; }
    const SessionResult r = runWithAnswers(
        {"", "J", "T", samplesDir() + "/test2.rwl", "Y", "", "old.out", "N", "new.out", ""}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("Overwrite existing file?"), std::string::npos);
    EXPECT_EQ(readText(dir + "/old.out"), "keep me");
    EXPECT_NE(readText(dir + "/new.out").find("PART 1:"), std::string::npos);
}

TEST(ProgramRun, formatCodeThatDoesNotFitIsAskedAgainThenAnotherFits) {
    // The window answers "N" and then the code of its selected list item; "C"
    // (compact) does not fit a decadal file.
    const std::string dir = freshDir("format-code");
    const SessionResult r = runWithAnswers(
        {"", "J", "T", samplesDir() + "/test2.rwl", "N", "C", "M", "", "r.out", ""}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("Not readable as Compact"), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find("It reads as Measurements  .01 precision: code M"),
              std::string::npos);
    EXPECT_EQ(count(r.transcript, "Enter code for FORMAT of file =>"), 2);
}

TEST(ProgramRun, windowRepeatingAWrongFormatCodeEndsWithAnErrorNotALoop) {
    const std::string dir = freshDir("format-loop");
    WindowSettings s = defaults(dir);
    s.datedAnswerN = true; // and item 0, "C", for a decadal file
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.exitCode, 2) << r.transcript;
    EXPECT_NE(r.transcript.find("giving up"), std::string::npos) << r.transcript;
    expectOneQuestionPerRead(r);
    EXPECT_FALSE(fs::exists(s.outfile));
}

TEST(ProgramRun, compactFileIsReadWithItsCode) {
    // A master saved in compact format serves as a crossdated file.
    const std::string dir = freshDir("compact-input");
    WindowSettings s = defaults(dir);
    s.save = 'C';
    ASSERT_EQ(runWithWindow(s, dir).exitCode, 0);
    const std::string master = dir + "/KIRVOqnd_master.cmp";
    WindowSettings second = defaults(dir);
    second.dated = master;
    second.outfile = dir + "/second.out";
    second.datedAnswerN = true; // code "C"
    const SessionResult r = runWithWindow(second, dir);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_TRUE(r.unanswered.empty());
}

struct EndCase {
    const char* name;
    size_t answersGiven;
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramEndOfInput : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEndOfInput, endsWithNonZeroCodeAndMessage) {
    const std::string dir = freshDir(std::string("eof-") + GetParam().name);
    std::vector<std::string> all = {"",      "J", "T", samplesDir() + "/test2.rwl", "Y", "",
                                    "r.out", "1", "50"};
    all.resize(GetParam().answersGiven);
    const SessionResult r = runWithAnswers(all, dir);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.exitCode, 1) << r.transcript;
    EXPECT_NE(r.transcript.find("input ended while waiting for an answer"), std::string::npos)
        << r.transcript;
    EXPECT_FALSE(fs::exists(dir + "/r.out"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramEndOfInput,
                         ::testing::Values(EndCase{"at_the_banner", 0}, EndCase{"at_the_title", 2},
                                           EndCase{"at_the_format_confirmation", 4},
                                           EndCase{"at_the_options_menu", 7},
                                           EndCase{"inside_an_option", 9}),
                         [](const auto& info) { return std::string(info.param.name); });
