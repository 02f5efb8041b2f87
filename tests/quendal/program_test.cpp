// The built program on pipes: whole dialogues, refusals, end of input.
#include "session.h"

#include "master_file.h"
#include "readers.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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

// ---- every format code of the window's lists, answered as the window answers ----------

namespace {

std::string formatFile(const std::string& name) {
    return formatsDir() + "/" + name;
}

// The window sends a format code when its box beside the file is checked: it
// answers the confirmation "N" and the code question with its list item's code.
void namedByCode(WindowSettings& s, bool dated, char code) {
    const int item = static_cast<int>(std::string("CMLIATS12V-").find(code));
    if (dated) {
        s.datedAnswerN = true;
        s.datedTypeItem = item;
    } else {
        s.undatedAnswerN = true;
        s.undatedTypeItem = item;
    }
}

} // namespace

struct FormatRun {
    const char* name;
    void (*change)(WindowSettings&, const std::string& dir);
    int exitCode;
    std::vector<std::string> inReport;
    std::vector<std::string> inTranscript;
    friend void PrintTo(const FormatRun& c, std::ostream* os) { *os << c.name; }
};

class FormatRuns : public ::testing::TestWithParam<FormatRun> {};

TEST_P(FormatRuns, windowRunGoesToItsEnd) {
    const std::string dir = freshDir(std::string("format-") + GetParam().name);
    WindowSettings s = defaults(dir);
    GetParam().change(s, dir);
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_FALSE(r.hung) << r.transcript;
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.transcript;
    EXPECT_TRUE(r.unanswered.empty()) << r.unanswered.front();
    expectOneQuestionPerRead(r);
    const std::string report = readText(s.outfile);
    ASSERT_FALSE(report.empty()) << "no report\n" << r.transcript;
    for (const std::string& text : GetParam().inReport)
        EXPECT_NE(report.find(text), std::string::npos) << text << "\n" << report.substr(0, 3000);
    for (const std::string& text : GetParam().inTranscript)
        EXPECT_NE(r.transcript.find(text), std::string::npos) << text << "\n" << r.transcript;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FormatRuns,
    ::testing::Values(
        FormatRun{"C_compact",
                  [](WindowSettings& s, const std::string& dir) {
                      const quendal::SeriesSet crn = quendal::readSeriesFile(
                          formatFile("co021_mean.crn"), quendal::FileFormat::Chronology);
                      s.dated = dir + "/co021_mean.cmp";
                      std::ofstream(s.dated) << quendal::compactText(crn.series[0]);
                      namedByCode(s, true, 'C');
                  },
                  0,
                  {"(Compact)", "Number of dated series                     1"},
                  {"Format is measurements: Compact  OK?"}},
        FormatRun{"M_measurements_01",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = dataDir() + "/co021.rwl";
                      namedByCode(s, true, 'M');
                  },
                  0,
                  {"Number of dated series                    35"},
                  {}},
        FormatRun{"L_measurements_001",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = dataDir() + "/TTHH_raw.rwl";
                      namedByCode(s, true, 'L');
                  },
                  0,
                  {"Number of dated series                    74"},
                  {"Format is measurements  .001 precision"}},
        // A chronology alone as the master dates a series of the data bank,
        // left out of it and moved to year 1, at its true years.
        FormatRun{"I_chronology_dates_an_undated_series",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = formatFile("co021_mean.crn");
                      namedByCode(s, true, 'I');
                      s.undated = formatFile("co021_646107_undated.rwl");
                  },
                  0,
                  {"The crossdated file is a chronology", "       1  1200-1947    +1199"},
                  {"indices or chronology, with sample depth"}},
        // At its true years the series is checked segment by segment against it.
        FormatRun{"I_chronology_checks_segments_at_the_stated_years",
                  [](WindowSettings& s, const std::string& dir) {
                      s.dated = formatFile("co021_mean.crn");
                      const quendal::SeriesSet one =
                          quendal::readSeriesFile(formatFile("co021_646107_year_value.txt"),
                                                  quendal::FileFormat::YearValue);
                      s.undated = dir + "/646107.txt";
                      std::ofstream out(s.undated);
                      for (int i = 0; i < one.series[0].length(); ++i)
                          out << 1200 + i << " " << one.series[0].values[static_cast<size_t>(i)]
                              << "\n";
                  },
                  0,
                  {"Segments at the stated years against the chronology:\n         1200-1249    0.",
                   "       1  1200-1947       +0", "it is the master itself"},
                  {}},
        FormatRun{"A_accurite_is_refused_with_a_report_saying_why",
                  [](WindowSettings& s, const std::string&) { namedByCode(s, true, 'A'); },
                  2,
                  {"No analysis was made", "Accurite measurements cannot be read"},
                  {"No analysis was made: a series file cannot be read."}},
        FormatRun{"T_meteorological_against_the_master",
                  [](WindowSettings& s, const std::string&) {
                      s.undated = formatFile("climate_monthly.txt");
                      namedByCode(s, false, 'T');
                  },
                  0,
                  {"ANNUAL    stated 1900 to 1979", "JAN       stated 1900 to 1979"},
                  {"Format is measurements: Meteorological"}},
        FormatRun{"S_delimited_columns",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = formatFile("co021.csv");
                      namedByCode(s, true, 'S');
                  },
                  0,
                  {"Number of dated series                    35",
                   "Time span of the dated series          1176 to 1963"},
                  {}},
        FormatRun{"1_one_column_dated_by_a_chronology",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = formatFile("co021_mean.crn");
                      s.undated = formatFile("co021_646107_one.txt");
                      namedByCode(s, false, '1');
                  },
                  0,
                  {"       1  1200-1947    +1199"},
                  {}},
        FormatRun{"2_year_value_dated_by_a_chronology",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = formatFile("co021_mean.crn");
                      s.undated = formatFile("co021_646107_year_value.txt");
                      namedByCode(s, false, '2');
                  },
                  0,
                  {"       1  1200-1947    +1199"},
                  {}},
        FormatRun{"V_value_year",
                  [](WindowSettings& s, const std::string& dir) {
                      s.undated = dir + "/value_year.txt";
                      std::ofstream out(s.undated);
                      for (int y = 1700; y < 1800; ++y)
                          out << 1 + 0.3 * std::sin(y * 1.7) << "  " << y << "\n";
                      namedByCode(s, false, 'V');
                  },
                  0,
                  {"stated 1700 to 1799"},
                  {}},
        FormatRun{"dash_no_undated_series",
                  [](WindowSettings& s, const std::string&) { namedByCode(s, false, '-'); },
                  0,
                  {"No undated series in this run."},
                  {"No undated series."}},
        FormatRun{"heidelberg_read_as_such_whatever_the_code",
                  [](WindowSettings& s, const std::string&) {
                      s.dated = formatFile("ca533_three.fh");
                      namedByCode(s, true, 'M');
                  },
                  0,
                  {"(Heidelberg)", "Number of dated series                     3"},
                  {"Format is measurements: Heidelberg",
                   "The file is in Heidelberg format: read as such, whatever the code."}}),
    [](const auto& info) { return std::string(info.param.name); });

// The confirmation names the format found; confirmed, the file reads in it.
TEST(ProgramRun, confirmationNamesTheDetectedFormatAndTheDefaultAnswerReadsIt) {
    const std::string dir = freshDir("detected-formats");
    for (const char* file : {"co021_mean.crn", "co021.csv", "ca533_three.fh"}) {
        WindowSettings s = defaults(dir);
        s.dated = formatFile(file);
        s.outfile = dir + "/" + file + ".out";
        const SessionResult r = runWithWindow(s, dir);
        EXPECT_EQ(r.exitCode, 0) << r.transcript;
        EXPECT_EQ(count(r.transcript, "Enter code for FORMAT"), 0) << r.transcript;
    }
}

// A file that reads in no format is never analysed: the run gives up without
// a report after asking again.
TEST(ProgramRun, fileInNoFormatIsNeverAnalysed) {
    const std::string dir = freshDir("garbage");
    { std::ofstream(dir + "/garbage.txt") << "this is\nnot a series\nfile at all\n"; }
    WindowSettings s = defaults(dir);
    s.dated = dir + "/garbage.txt";
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.exitCode, 2) << r.transcript;
    EXPECT_NE(r.transcript.find("Format is measurements: not recognised"), std::string::npos);
    EXPECT_NE(r.transcript.find("Not readable in any format this program knows"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(s.outfile));
}

// Repairs of a data-bank file are told in the transcript and in part 1.
TEST(ProgramRun, repairsAreInTheTranscriptAndTheReport) {
    const std::string dir = freshDir("repairs");
    WindowSettings s = defaults(dir);
    s.dated = dataDir() + "/cana326_error.rwl";
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_EQ(r.exitCode, 0) << r.transcript;
    const std::string warning = "cana326_error.rwl, line 733: series NRX14A appears again";
    EXPECT_NE(r.transcript.find("Repaired: " + dataDir()), std::string::npos) << r.transcript;
    EXPECT_NE(r.transcript.find(warning), std::string::npos);
    const std::string report = readText(s.outfile);
    const size_t part2 = report.find("PART 2:");
    const size_t at = report.find(warning);
    EXPECT_NE(at, std::string::npos);
    EXPECT_LT(at, part2);
}

// The master Quendal saves in compact format was once confirmed as decadal
// measurements by the window's default answer and read as 42 series of
// nonsense: it reads back as the one series it is.
TEST(ProgramRun, savedCompactMasterReadsBackWithTheWindowsDefaultAnswer) {
    const std::string dir = freshDir("master-back");
    WindowSettings first = defaults(dir);
    first.save = 'C';
    ASSERT_EQ(runWithWindow(first, dir).exitCode, 0);
    WindowSettings second = defaults(dir);
    second.dated = dir + "/KIRVOqnd_master.cmp";
    second.outfile = dir + "/second.out";
    const SessionResult r = runWithWindow(second, dir);
    EXPECT_EQ(r.exitCode, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("Format is measurements: Compact  OK?"), std::string::npos)
        << r.transcript;
    EXPECT_NE(r.transcript.find("  1 series, years 1578 to 1992"), std::string::npos)
        << r.transcript;
    // Its id, not the description of what it holds that follows the id; and
    // being a chronology, it is the master on its own.
    EXPECT_NE(readText(second.outfile).find("KIRVOMDS   1578  1992"), std::string::npos);
    EXPECT_NE(readText(second.outfile).find("it is the master itself"), std::string::npos);
}

// Years no data-bank format can hold are refused by line, never analysed.
TEST(ProgramRun, absurdYearsAreRefusedByLine) {
    const std::string dir = freshDir("absurd-years");
    { std::ofstream(dir + "/years.txt") << "1 1\n2 1\n3 1\n5000000 1\n"; }
    WindowSettings s = defaults(dir);
    s.dated = dir + "/years.txt";
    namedByCode(s, true, '2');
    const SessionResult r = runWithWindow(s, dir);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.exitCode, 2) << r.transcript;
    EXPECT_NE(r.transcript.find("years.txt, line 4: year 5000000 is outside -9999 to 9999"),
              std::string::npos)
        << r.transcript;
    EXPECT_FALSE(fs::exists(s.outfile));
}

// ---- the data bank's hard files ---------------------------------------------------------

// A gap after an end marker, words after the tenth value, a run of end
// markers inside a series: each file runs to its end with the window's
// answers and its report lists the repairs and the missing years.
TEST(ProgramRun, hardDataBankFilesRunAndTheReportListsTheirRepairs) {
    struct Case {
        const char* file;
        const char* repair;
        const char* missing;
    };
    const Case cases[] = {
        {"ne004.rwl", "series nix011: years 1740-1754 missing in the file, read as missing",
         "nix011    15 missing rings: 1740-1754"},
        {"swed333.rwl", "\"gap\" after the tenth value on 373 lines", "Missing rings by series"},
        {"czec1.rwl", "series 895031: years 1914-1923 missing in the file, read as missing",
         "895031    10 missing rings: 1914-1923"}};
    std::string ne004Outfile;
    for (const Case& c : cases) {
        const std::string dir = freshDir(std::string("hard-") + c.file);
        WindowSettings s = defaults(dir);
        s.dated = databankDir() + "/" + c.file;
        if (c.file == std::string("ne004.rwl"))
            ne004Outfile = s.outfile;
        const SessionResult r = runWithWindow(s, dir);
        ASSERT_FALSE(r.hung) << c.file;
        EXPECT_EQ(r.exitCode, 0) << r.transcript;
        EXPECT_TRUE(r.unanswered.empty()) << c.file;
        EXPECT_NE(r.transcript.find(c.repair), std::string::npos) << r.transcript;
        const std::string report = readText(s.outfile);
        const size_t part2 = report.find("PART 2:");
        const size_t repair = report.find(c.repair);
        EXPECT_NE(repair, std::string::npos) << c.file;
        EXPECT_LT(repair, part2) << c.file;
        EXPECT_NE(report.find(c.missing), std::string::npos) << c.file;
        EXPECT_NE(report.find("PART 7:"), std::string::npos) << c.file;
    }
    // The results file holds the missing years as null among the widths.
    const std::string json = readText(ne004Outfile.substr(0, ne004Outfile.rfind('.')) + ".json");
    const size_t series = json.find("\"id\": \"nix011\"");
    ASSERT_NE(series, std::string::npos);
    const size_t raw = json.find("\"raw\": [", series) + 8;
    std::vector<std::string> widths;
    std::istringstream items(json.substr(raw, json.find(']', raw) - raw));
    for (std::string item; std::getline(items, item, ',');)
        widths.push_back(item.substr(item.find_first_not_of(' ')));
    ASSERT_EQ(widths.size(), 1908u - 1679 + 1);
    for (int year = 1738; year <= 1756; ++year)
        EXPECT_EQ(widths[static_cast<size_t>(year - 1679)] == "null", year >= 1740 && year <= 1754)
            << year;
}

// Every hard file through a whole run with the window's default answers: the
// series and years the report gives are what the standard reader reads
// (expected.tsv), but for the two files it reads a thousand years early (see
// tests/data/databank-hard/README.md).
TEST(ProgramRun, everyHardFileRunsWithTheSeriesAndYearsOfTheStandardReader) {
    std::istringstream table(readText(databankDir() + "/expected.tsv"));
    std::string line;
    std::getline(table, line); // heading
    int files = 0;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string file, path;
        int series = 0, first = 0, last = 0;
        row >> file >> path >> series >> first >> last;
        if (file == "can709.rwl" || file == "can710.rwl") {
            first += 1000;
            last += 1000;
        }
        ++files;
        const std::string dir = freshDir("every-hard-" + file);
        WindowSettings s = defaults(dir);
        s.dated = databankDir() + "/" + file;
        const SessionResult r = runWithWindow(s, dir);
        ASSERT_FALSE(r.hung) << file;
        ASSERT_EQ(r.exitCode, 0) << file << "\n" << r.transcript;
        const std::string report = readText(s.outfile);
        char buf[160];
        std::snprintf(buf, sizeof buf, "    Number of dated series                %6d\n", series);
        EXPECT_NE(report.find(buf), std::string::npos) << file;
        std::snprintf(buf, sizeof buf, "    Time span of the dated series          %d to %d ",
                      first, last);
        EXPECT_NE(report.find(buf), std::string::npos) << file;
    }
    EXPECT_EQ(files, 25);
}
