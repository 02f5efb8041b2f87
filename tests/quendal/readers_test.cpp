// The readers against the real data bank files and small fixtures.
#include "test_paths.h"

#include "master_file.h"
#include "readers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <gtest/gtest.h>

using namespace quendal;

namespace {

// Every fixture is read under the name "fixture.rwl", which the fault suites expect back from
// ReadError::file(). The format defaults to Tucson01, the decadal layout most cases use.
SeriesSet parse(const std::string& text, FileFormat f = FileFormat::Tucson01) {
    return parseSeries(text, "fixture.rwl", f);
}

// The line and reason of the error the text gives.
ReadError errorOf(const std::string& text, FileFormat f = FileFormat::Tucson01) {
    // Returns the first ReadError that reading the text throws. Any other exception type passes
    // straight through to the test.
    try {
        parse(text, f);
    } catch (const ReadError& e) {
        return e;
    }
    ADD_FAILURE() << "read without error:\n" << text;
    return ReadError("", 0, "");
}

// Splits text into lines on '\n' and drops every '\r', so CRLF and LF files give the same lines.
// Example: "a\r\n\nb" gives {"a", "", "b"}, so a blank line in the middle is kept.
std::vector<std::string> splitOnLines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    // Only a non-empty remainder is added, so text that ends with '\n' yields no trailing empty
    // line.
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

} // namespace

// Holds one expected outcome per data bank file: the format inspection should guess, the series
// count, the first and last year of the whole set, the total rings, and the absent rings summed
// over all series.
struct RealFile {
    const char* file;
    FileFormat guessed;
    size_t series;
    int first, last, rings, absent;
    // gtest prints a parameter through PrintTo, so a failing row is shown by its file name alone.
    friend void PrintTo(const RealFile& f, std::ostream* os) { *os << f.file; }
};

class RealFiles : public ::testing::TestWithParam<RealFile> {};

// Inspection runs first and must call the file readable. The file is then read with the guessed
// format, not the row's, so a wrong guess fails the format check and can also change every count
// below.
TEST_P(RealFiles, readWithTheRightCountsOfSeriesAndYears) {
    const RealFile& f = GetParam();
    const std::string path = quendal_test::dataDir() + "/" + f.file;
    const FileInspection look = inspectText(loadFile(path), path);
    ASSERT_TRUE(look.readable) << look.problem;
    EXPECT_EQ(look.format, f.guessed);
    const SeriesSet set = readSeriesFile(path, look.format);
    EXPECT_EQ(set.series.size(), f.series);
    EXPECT_EQ(set.firstYear(), f.first);
    EXPECT_EQ(set.lastYear(), f.last);
    EXPECT_EQ(set.totalRings(), f.rings);
    // Absent rings are summed series by series with absentRings() and compared with the row's
    // total.
    int absent = 0;
    for (const Series& s : set.series)
        absent += s.absentRings();
    EXPECT_EQ(absent, f.absent);
}

// Ring and absent-ring totals checked against a count of the values on the
// data lines (awk over the files), less the end markers.
INSTANTIATE_TEST_SUITE_P(
    Rows, RealFiles,
    ::testing::Values(RealFile{"ca533.rwl", FileFormat::Tucson01, 34, 626, 1983, 23276, 234},
                      RealFile{"co021.rwl", FileFormat::Tucson01, 35, 1176, 1963, 19772, 716},
                      RealFile{"wa082.rwl", FileFormat::Tucson01, 23, 1698, 1983, 4537, 0},
                      RealFile{"TTHH_raw.rwl", FileFormat::Tucson001, 74, 1459, 1999, 19593, 1}),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores, so the name is the file name up
        // to its first dot: "TTHH_raw.rwl" gives "TTHH_raw".
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

// The data bank's file with a block of one series' decades among another's:
// both kept, the second of each renamed, and every repair said with its line.
TEST(RealFiles, repeatedSeriesAreKeptUnderNewNamesWithWarnings) {
    const std::string path = quendal_test::dataDir() + "/cana326_error.rwl";
    const FileInspection look = inspectText(loadFile(path), path);
    ASSERT_TRUE(look.readable) << look.problem;
    EXPECT_EQ(look.format, FileFormat::Tucson001);
    const SeriesSet set = readSeriesFile(path, look.format);
    // Returns a pointer into set.series, valid while set lives, or nullptr when no series has that
    // id.
    auto find = [&](const std::string& id) -> const Series* {
        for (const Series& s : set.series)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    // Each lookup is asserted non-null before it is dereferenced, so a missing series ends the
    // test instead of dereferencing nullptr.
    ASSERT_NE(find("NRX14A"), nullptr);
    EXPECT_EQ(find("NRX14A")->lastYear(), 1494);
    ASSERT_NE(find("NRX14B"), nullptr);
    // NRX14B keeps its own lines from 1252 to 1299. Its later decades, from 1350 on, come out as
    // NRX14B_2, whose first value 0.191 is the 1350 ring.
    EXPECT_EQ(find("NRX14B")->firstYear, 1252);
    EXPECT_EQ(find("NRX14B")->lastYear(), 1299);
    // NRX14B's own decades after the wrongly named block.
    ASSERT_NE(find("NRX14B_2"), nullptr);
    EXPECT_EQ(find("NRX14B_2")->firstYear, 1350);
    EXPECT_DOUBLE_EQ(find("NRX14B_2")->values[0], 0.191);
    // The wrongly named block holds only -7: no measured ring, left out.
    EXPECT_EQ(find("NRX14A_2"), nullptr);
    // Matches by substring, so each expected text may be part of a longer warning. Warnings begin
    // with the path exactly as passed to readSeriesFile, which is why path is put in front here.
    auto warned = [&](const std::string& what) {
        for (const std::string& w : set.warnings)
            if (w.find(what) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(warned(path + ", line 733: series NRX14A appears again among the lines of NRX14B"))
        << ::testing::PrintToString(set.warnings);
    EXPECT_TRUE(warned(path + ", line 738: series NRX14B appears again among the lines of "
                              "NRX14A from 1350 (its lines began on line 728); read as a series "
                              "of its own, NRX14B_2"))
        << ::testing::PrintToString(set.warnings);
    // The renamed NRX14A_2 block is dropped with a warning of its own. NRX37's one negative value
    // is counted in a separate warning.
    EXPECT_TRUE(warned("series NRX14A_2 has no measured ring; left out"));
    EXPECT_TRUE(warned("line 1071: 1 negative value in series NRX37 read as missing rings"));
}

// In the .01 series, widths are hundredths (100 → 1.0, 150 → 1.5), a 0 is kept as an absent ring,
// and 999 ends the series without being a value. In the .001 series, 1234 → 1.234, -999 is a
// missing ring (NaN), and -9999 ends it.
TEST(DecadalReader, valuesMarkersAndQuirks) {
    // .01 series with 999; .001 series with -9999 and a -999 missing ring; an
    // eight-character ID touching its year; CR LF and header lines.
    const SeriesSet s = parse("SITE   1 Some site name                 \r\n"
                              "SITE   2 Country  Species               \r\n"
                              "SITE   3 Some author                    \r\n"
                              "AB01    1997   100   200     0\r\n"
                              "AB01    2000   150   999\r\n"
                              "ABCDEFGH1999  1234\r\n"
                              "ABCDEFGH2000  -999   500 -9999\r\n");
    // Only the two measured series come out; the three SITE lines are not read as series.
    ASSERT_EQ(s.series.size(), 2u);
    const Series& a = s.series[0];
    EXPECT_EQ(a.id, "AB01");
    EXPECT_EQ(a.firstYear, 1997);
    // AB01 runs from 1997 to 2000: three values on the 1997 line and one on the 2000 line before
    // its 999, so the length is 4.
    ASSERT_EQ(a.length(), 4);
    EXPECT_DOUBLE_EQ(a.values[0], 1.0);
    // The comparison is exact: an absent ring reads as zero, not as missing.
    EXPECT_EQ(a.values[2], 0.0); // absent ring
    EXPECT_DOUBLE_EQ(a.values[3], 1.5);
    const Series& b = s.series[1];
    // An eight-character id fills columns 1-8, and its year starts at column 9 with no blank
    // between them.
    EXPECT_EQ(b.id, "ABCDEFGH");
    EXPECT_EQ(b.firstYear, 1999);
    // The values are 1999, 2000 (the -999) and 2001, then the -9999 marker, so three years.
    ASSERT_EQ(b.length(), 3);
    EXPECT_DOUBLE_EQ(b.values[0], 1.234);
    EXPECT_TRUE(std::isnan(b.values[1]));
    EXPECT_DOUBLE_EQ(b.values[2], 0.5);
}

// Each series is scaled by its own end marker, not by the format named for the file: 100 before
// 999 is 1.0, and 100 before -9999 is 0.1. With one series of each kind the vote is a tie, and
// inspection then picks Tucson01.
TEST(DecadalReader, stopMarkerDecidesThePrecisionOfEachSeries) {
    const std::string text = "A       2000   100   999\n"
                             "B       2000   100 -9999\n";
    EXPECT_EQ(inspectText(text, "x").format, FileFormat::Tucson01); // a tie keeps .01
    const SeriesSet s = parse(text);
    EXPECT_DOUBLE_EQ(s.series[0].values[0], 1.0);
    EXPECT_DOUBLE_EQ(s.series[1].values[0], 0.1);
    // Without a marker the precision named for the file counts.
    EXPECT_DOUBLE_EQ(parse("C       2000   100\n", FileFormat::Tucson001).series[0].values[0], 0.1);
}

// Holds one row of DecadalFaults: a name for gtest, the text read, the 1-based line the error must
// give, and a part of its reason.
struct BadLine {
    const char* name;
    const char* text;
    int line;
    const char* reason;
    friend void PrintTo(const BadLine& b, std::ostream* os) { *os << b.name; }
};

class DecadalFaults : public ::testing::TestWithParam<BadLine> {};

// The error must name the fixture file, give the row's line, and contain the row's reason text.
TEST_P(DecadalFaults, reportedByLineAndReason) {
    const ReadError e = errorOf(GetParam().text);
    EXPECT_EQ(e.file(), "fixture.rwl");
    EXPECT_EQ(e.line(), GetParam().line);
    EXPECT_NE(e.reason().find(GetParam().reason), std::string::npos) << e.reason();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecadalFaults,
    ::testing::Values(
        BadLine{"not_a_number", "A       2000     1     2\nA       2002    1x     3\n", 2,
                "not a whole number"},
        BadLine{"eleven_values", "A       2000     1     2\nA       2002 1 2 3 4 5 6 7 8 9 10 11\n",
                2, "11 values on one line"},
        BadLine{"eleven_values_into_the_next_line",
                "A       2000     1     2     3     4     5     6     7     8     9    10    11\n"
                "A       2010     1   999\n",
                1, "11 values from 2000 run into the years of line 2"},
        BadLine{"gap_longer_than_any_tree", "A       1000     1     2\nA       5000     1   999\n",
                2, "a gap of 3998 years"},
        BadLine{"garbage_after_data", "A       2000     1   999\nthis is not data\n", 2,
                "no year in columns 9-12"},
        BadLine{"compact_header_among_lines",
                "A       2000     1   999\n       12=N     1801=I SER1      -2(5F4.0)~\n", 2,
                "compact format"}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeated ids, negative years and the data bank's ids of six to eight
// characters touching their years.
TEST(DecadalReader, repairsAndDataBankQuirks) {
    // A's first lines cover 1990-2000. A starting again at 1980 becomes A_2, and A after B becomes
    // A_3. ABCDEF has five values from -105 to -101, then -100 and -99 on its next line. The -50
    // of ABCDEFG is its third value, year -8. ABCDEFGH's 1234 before 999 is hundredths: 12.34.
    const SeriesSet s =
        parse("A       1990     1     2     3     4     5     6     7     8     9    10\n"
              "A       2000     1   999\n"
              "A       1980     5     6   999\n" // the same id starts again
              "B       2000     7   999\n"
              "A       2002     9   999\n" // after another series
              "ABCDEF  -105     1     2     3     4     5\n"
              "ABCDEF  -100     6     7   999\n"
              "ABCDEFG  -10     1     2   -50     3   999\n"
              "ABCDEFGH1999  1234   999\n");
    std::vector<std::string> ids;
    for (const Series& x : s.series)
        ids.push_back(x.id);
    // Series keep the order in which their lines first appear. Each repeat of A takes the next
    // unused suffix, _2 and then _3.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"A", "A_2", "B", "A_3", "ABCDEF", "ABCDEFG", "ABCDEFGH"}));
    EXPECT_EQ(s.series[1].firstYear, 1980);
    EXPECT_EQ(s.series[3].firstYear, 2002);
    EXPECT_EQ(s.series[4].firstYear, -105);
    EXPECT_EQ(s.series[4].lastYear(), -99);
    EXPECT_EQ(s.series[5].firstYear, -10);
    EXPECT_TRUE(std::isnan(s.series[5].values[2])); // a negative width is no ring width
    EXPECT_DOUBLE_EQ(s.series[6].values[0], 12.34);
    // Only the two repeats and the negative value draw warnings. The years before the common era
    // and the id touching its year draw none.
    ASSERT_EQ(s.warnings.size(), 3u) << ::testing::PrintToString(s.warnings);
    EXPECT_EQ(s.warnings[0], "fixture.rwl, line 3: series A appears again from 1980 (its lines "
                             "began on line 1); read as a series of its own, A_2");
    EXPECT_EQ(s.warnings[1], "fixture.rwl, line 5: series A appears again among the lines of B "
                             "from 2002 (its lines began on line 1); read as a series of its "
                             "own, A_3");
    EXPECT_EQ(s.warnings[2],
              "fixture.rwl, line 8: 1 negative value in series ABCDEFG read as missing rings");
}

// Empty text and text of words alone both throw, rather than returning an empty set.
TEST(DecadalReader, emptyOrHeaderOnlyFileIsAnError) {
    EXPECT_NE(errorOf("").reason().find("no lines of decadal measurements"), std::string::npos);
    EXPECT_NE(errorOf("just a title\nand more words\n").reason().find("no lines"),
              std::string::npos);
}

// The header gives the count (12=N), the first year (1801=I), the id, and a scale with a layout.
// With -2 and 5F4.0, each line holds five four-column fields and each value is multiplied by
// 10^-2, so 100 → 1.0 and 12 → 0.12. Twelve values take lines of 5, 5 and 2.
TEST(CompactReader, readsHeaderScaleAndFixedWidthFields) {
    const SeriesSet s = parse("       12=N     1801=I SER1                         -2(5F4.0)~\n"
                              " 100 200 300 400 500\n"
                              " 600 700 800 900   0\n"
                              "  11  12\n"
                              "        3=N     -10=I SER2                          0(10F5.1)~\n"
                              "  1.5  2.5  3.5\n",
                              FileFormat::Compact);
    ASSERT_EQ(s.series.size(), 2u);
    EXPECT_EQ(s.series[0].id, "SER1");
    EXPECT_EQ(s.series[0].firstYear, 1801);
    // A twelve-value length means the reader went on to the third line, and values[11] is the 12
    // on it.
    ASSERT_EQ(s.series[0].length(), 12);
    EXPECT_DOUBLE_EQ(s.series[0].values[0], 1.0);
    EXPECT_DOUBLE_EQ(s.series[0].values[11], 0.12);
    // The second header, with scale 0 and layout 10F5.1, keeps 3.5 as written, and its series
    // starts at year -10.
    EXPECT_EQ(s.series[1].firstYear, -10);
    EXPECT_DOUBLE_EQ(s.series[1].values[2], 3.5);
}

TEST(CompactReader, faultsAndRoundTripOfTheMasterWriter) {
    EXPECT_EQ(errorOf("A       2000   100   999\n", FileFormat::Compact).line(), 1);
    const ReadError shortFile =
        errorOf("       12=N     1801=I SER1   -2(5F4.0)~\n 100 200\n", FileFormat::Compact);
    EXPECT_NE(shortFile.reason().find("ends after 2 of 12"), std::string::npos);
    EXPECT_EQ(
        errorOf("        2=N     1801=I S  -2(5F4.0)~\n 100 abc\n", FileFormat::Compact).line(), 2);

    // The input is 23 values from 0.5 in steps of 0.0371 (the last is 1.3162), most of them not
    // multiples of 0.001. The tolerance of 0.00051, just over half a thousandth, allows
    // compactText to round each value to thousandths.
    Series m;
    m.id = "JOBMDS";
    m.firstYear = 1650;
    for (int i = 0; i < 23; ++i)
        m.values.push_back(0.5 + i * 0.0371);
    const SeriesSet back = parse(compactText(m), FileFormat::Compact);
    ASSERT_EQ(back.series.size(), 1u);
    EXPECT_EQ(back.series[0].id, "JOBMDS");
    EXPECT_EQ(back.series[0].firstYear, 1650);
    ASSERT_EQ(back.series[0].length(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_NEAR(back.series[0].values[static_cast<size_t>(i)], m.values[static_cast<size_t>(i)],
                    0.00051);
}

// The one-column series takes its id from the file name without directory or extension
// ("/x/core7.txt" → "core7"). The "width" heading and the blank line give no values, leaving 1.5,
// 2.25 and 0, where the 0 counts as an absent ring.
TEST(ColumnReaders, oneAndTwoColumns) {
    const SeriesSet one =
        parseSeries("width\n1.5\n2.25\n\n0\n", "/x/core7.txt", FileFormat::OneColumn);
    ASSERT_EQ(one.series.size(), 1u);
    EXPECT_EQ(one.series[0].id, "core7");
    EXPECT_EQ(one.series[0].length(), 3);
    EXPECT_EQ(one.series[0].absentRings(), 1);

    // A comma followed by a space is accepted. The missing 1902 between 1901 and 1903 becomes NaN,
    // so the span 1900-1903 has length 4.
    const SeriesSet yv = parse("year,width\n1900, 1.5\n1901,2\n1903,3\n", FileFormat::YearValue);
    EXPECT_EQ(yv.series[0].firstYear, 1900);
    ASSERT_EQ(yv.series[0].length(), 4);
    EXPECT_TRUE(std::isnan(yv.series[0].values[2])); // 1902 not in the file
    // Here the value comes first and the year second, separated by tabs. Only -999 is the missing
    // code; other negative values are kept as read.
    const SeriesSet vy = parse("1.5\t1900\n-0.25\t1901\n-999\t1902\n", FileFormat::ValueYear);
    EXPECT_DOUBLE_EQ(vy.series[0].values[1], -0.25); // indices may be negative
    EXPECT_TRUE(std::isnan(vy.series[0].values[2])); // the missing-value code
}

TEST(ColumnReaders, faults) {
    EXPECT_EQ(errorOf("1.0\n2.0 3.0\n", FileFormat::OneColumn).line(), 2);
    EXPECT_NE(errorOf("1900 1\n1899 2\n", FileFormat::YearValue).reason().find("does not follow"),
              std::string::npos);
    EXPECT_NE(errorOf("1900 1\n1901 1.5 2\n", FileFormat::YearValue).reason().find("two columns"),
              std::string::npos);
    EXPECT_NE(errorOf("A 1\n", FileFormat::Accurite).reason().find("cannot be read"),
              std::string::npos);
}

// ---- the other formats, each with a fixture made from a real file -----------------

struct Value {
    // Names one checked value: an index into set.series, a calendar year, and the value expected
    // in that year.
    size_t series;
    int year;
    double value; // NaN: missing
};

// Holds one fixture file per row: the format inspection must detect, the series count, the ids of
// the first few series, the span of the whole set, and sample values.
struct FormatFixture {
    const char* file;
    FileFormat detected;
    size_t series;
    std::vector<std::string> ids; // the first few
    int first, last;              // of the whole set
    std::vector<Value> values;
    friend void PrintTo(const FormatFixture& f, std::ostream* os) { *os << f.file; }
};

class FormatFixtures : public ::testing::TestWithParam<FormatFixture> {};

// Each fixture is inspected, read with the detected format, and checked on format, ids and span. A
// fixture read this way must also give no warnings.
TEST_P(FormatFixtures, inspectedAndReadWithTheirSeriesSpansAndValues) {
    const FormatFixture& f = GetParam();
    const std::string path = quendal_test::formatsDir() + "/" + f.file;
    const FileInspection look = inspectText(loadFile(path), path);
    ASSERT_TRUE(look.readable) << look.problem;
    EXPECT_EQ(look.format, f.detected) << formatName(look.format);
    const SeriesSet set = readSeriesFile(path, look.format);
    // The format the set reports must match the detected one too, not only the inspection's guess.
    EXPECT_EQ(set.format, f.detected);
    ASSERT_EQ(set.series.size(), f.series);
    // Only the first ids are compared. The two-column rows expect "co021_64", the first eight
    // characters of their file names.
    for (size_t k = 0; k < f.ids.size(); ++k)
        EXPECT_EQ(set.series[k].id, f.ids[k]);
    EXPECT_EQ(set.firstYear(), f.first);
    EXPECT_EQ(set.lastYear(), f.last);
    for (const Value& v : f.values) {
        // at() takes a calendar year. The chronology row for 1964, one year past its span, expects
        // NaN from it.
        const double got = set.series[v.series].at(v.year);
        // NaN never compares equal to itself, so a missing value is checked with isnan.
        if (std::isnan(v.value))
            EXPECT_TRUE(std::isnan(got)) << v.series << " " << v.year;
        else
            EXPECT_NEAR(got, v.value, 1e-9) << v.series << " " << v.year;
    }
    EXPECT_TRUE(set.warnings.empty()) << ::testing::PrintToString(set.warnings);
}

// Figures from make_fixtures.py in tests/data/formats (numpy), not from the readers.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatFixtures,
    ::testing::Values(FormatFixture{"co021_mean.crn",
                                    FileFormat::Chronology,
                                    1,
                                    {"CO021"},
                                    1176,
                                    1963,
                                    {{0, 1176, 0.590},
                                     {0, 1190 + 4, 1.462},
                                     {0, 1500, 0.113},
                                     {0, 1963, 0.555},
                                     {0, 1964, NAN}}},
                      FormatFixture{"co021_mean_chrono.fh",
                                    FileFormat::Heidelberg,
                                    1,
                                    {"CO021M"},
                                    1176,
                                    1963,
                                    {{0, 1176, 0.590}, {0, 1500, 0.113}, {0, 1963, 0.555}}},
                      FormatFixture{"ca533_three.fh",
                                    FileFormat::Heidelberg,
                                    3,
                                    {"CAM011", "CAM021", "CAM031"},
                                    1356,
                                    1983,
                                    {{0, 1530, 1.04},
                                     {0, 1531, 0.89},
                                     {0, 1983, 0.68},
                                     {1, 1433, 0.68},
                                     {2, 1356, 0.22},
                                     {2, 1983, 0.53}}},
                      FormatFixture{"climate_monthly.txt",
                                    FileFormat::Meteorological,
                                    13,
                                    {"JAN", "FEB", "MAR"},
                                    1900,
                                    1979,
                                    {{0, 1900, -12.3},
                                     {1, 1901, -9.6},
                                     {11, 1901, -13.3},
                                     {6, 1931, NAN},
                                     {12, 1931, NAN}}},
                      FormatFixture{"co021_646107_undated.rwl",
                                    FileFormat::Tucson01,
                                    1,
                                    {"U646107"},
                                    1,
                                    748,
                                    {{0, 1, 0.83}, {0, 10, 0.95}}},
                      FormatFixture{"co021_646107_year_value.txt",
                                    FileFormat::YearValue,
                                    1,
                                    {"co021_64"},
                                    1,
                                    748,
                                    {{0, 1, 0.83}, {0, 10, 0.95}}},
                      FormatFixture{"co021_646107_one.txt",
                                    FileFormat::OneColumn,
                                    1,
                                    {"co021_64"},
                                    1,
                                    748,
                                    {{0, 1, 0.83}, {0, 10, 0.95}}}),
    [](const auto& info) {
        // Each character other than a letter or digit becomes '_', so "co021_mean.crn" gives
        // "co021_mean_crn" and the extension stays in the test name.
        std::string n = info.param.file;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

// Both the .crn file and the Heidelberg .fh file are read with the format given as Chronology.
// Each year's value has a depth beside it: 1 at the start, 27 at 1500 and 29 at the end.
TEST(ChronologyReader, keepsTheSampleDepthAndIsAChronology) {
    for (const char* file : {"co021_mean.crn", "co021_mean_chrono.fh"}) {
        const SeriesSet set =
            readSeriesFile(quendal_test::formatsDir() + "/" + file, FileFormat::Chronology);
        ASSERT_TRUE(set.isChronology()) << file;
        const Series& c = set.series[0];
        ASSERT_EQ(c.depth.size(), c.values.size()) << file;
        EXPECT_EQ(c.depth.front(), 1) << file;
        // With the first year 1176, the index for 1500 is 1500 - 1176 = 324.
        EXPECT_EQ(c.depth[static_cast<size_t>(1500 - c.firstYear)], 27) << file;
        EXPECT_EQ(c.depth.back(), 29) << file;
    }
}

// The CSV written from co021.rwl holds the same series, spans and values.
TEST(DelimitedReader, csvOfADataBankFileReadsAsTheFileItself) {
    // The CSV must give the same series in the same order, with the same ids, first years and
    // lengths, and values equal to within 1e-9.
    const SeriesSet rwl =
        readSeriesFile(quendal_test::dataDir() + "/co021.rwl", FileFormat::Tucson01);
    const SeriesSet csv =
        readSeriesFile(quendal_test::formatsDir() + "/co021.csv", FileFormat::Spreadsheet);
    ASSERT_EQ(csv.series.size(), rwl.series.size());
    for (size_t k = 0; k < rwl.series.size(); ++k) {
        const Series &a = rwl.series[k], &b = csv.series[k];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.firstYear, a.firstYear) << a.id;
        ASSERT_EQ(b.length(), a.length()) << a.id;
        for (int i = 0; i < a.length(); ++i)
            EXPECT_NEAR(b.values[static_cast<size_t>(i)], a.values[static_cast<size_t>(i)], 1e-9)
                << a.id << " " << a.firstYear + i;
    }
}

// The three texts use, in turn, a comma; a semicolon with decimal commas, CRLF and no final line
// end; and tabs with quoted headers and trailing empty cells. In all of them "NA", "na" and empty
// cells are missing.
TEST(DelimitedReader, separatorsDecimalCommaMissingCellsAndQuotes) {
    struct Case {
        const char* text;
        double b1901;
    };
    for (const Case& c :
         {Case{"year,A,B\n1900,1.5,NA\n1901,2,0.25\n1902,,3\n", 0.25},
          Case{"Jahr;A;B\r\n1900;1,5;\r\n1901;2;0,25\r\n1902;NA;3", 0.25},
          Case{"\"year\"\t\"A\"\t\"B\"\n1900\t1.5\tNA\n1901\t2\t0.25\n1902\tna\t3\t\t\n", 0.25}}) {
        const SeriesSet s = parse(c.text, FileFormat::Spreadsheet);
        ASSERT_EQ(s.series.size(), 2u) << c.text;
        EXPECT_EQ(s.series[0].id, "A");
        EXPECT_EQ(s.series[0].firstYear, 1900);
        EXPECT_EQ(s.series[0].length(), 2) << c.text; // trailing missing years dropped
        EXPECT_DOUBLE_EQ(s.series[0].values[0], 1.5) << c.text;
        EXPECT_EQ(s.series[1].id, "B");
        // B is missing in 1900, so it starts at 1901: leading missing years are dropped as well as
        // trailing ones.
        EXPECT_EQ(s.series[1].firstYear, 1901) << c.text;
        EXPECT_DOUBLE_EQ(s.series[1].values[0], c.b1901) << c.text;
    }
}

// Tree holds ten values a line. HalfChrono holds value and depth in pairs, five pairs a line, of
// which Length=6 keeps six. Eiche 1 is in 1/1000 mm, so 10000 → 10.0. In MEAN, the fifth pair, 0
// with depth 0, is read as NaN. The undated series starts at year 1, the word after 150 does not
// stop the read, and its 0 is an absent ring.
TEST(HeidelbergReader, layoutsDatesBeforeTheCommonEraAndCodes) {
    const std::string text = "HEADER:\n"
                             "KeyCode=Eiche 1\n"
                             "DateBegin=-5\n"
                             "DateEnd=5\n"
                             "Length=10\n"
                             "Unit=1/1000 mm\n"
                             "DATA:Tree\n"
                             "  1000  2000  3000  4000  5000  6000  7000  8000  9000 10000\n"
                             "HEADER:\n"
                             "KeyCode=MEAN\n"
                             "DateEnd=-101\n"
                             "Length=6\n"
                             "DATA:HalfChrono\n"
                             "   100     3   110     4   120     5   130     5     0     0\n"
                             "   140     2   150     1     0     0     0     0     0     0\n"
                             "HEADER:\n"
                             "KeyCode=UNDATED\n"
                             "DATA:Tree\n"
                             "   150 notes\n"
                             "   160\n"
                             "     0\n"
                             "   170\n";
    // Whatever code is named, the content says Heidelberg.
    const SeriesSet s = parse(text, FileFormat::OneColumn);
    // The format passed in is OneColumn, yet the set reports Heidelberg, which the reader took
    // from the content.
    EXPECT_EQ(s.format, FileFormat::Heidelberg);
    ASSERT_EQ(s.series.size(), 3u);
    EXPECT_EQ(s.series[0].id, "Eiche 1");
    // 5 BC to AD 5 with no year 0 in the file: ten rings, years -4 to 5 here.
    EXPECT_EQ(s.series[0].firstYear, -4);
    EXPECT_EQ(s.series[0].lastYear(), 5);
    EXPECT_DOUBLE_EQ(s.series[0].values[9], 10.0);
    // DateEnd=-101 becomes -100 by the same one-year shift as the first series, so six values span
    // -105 to -100.
    EXPECT_EQ(s.series[1].lastYear(), -100);
    EXPECT_EQ(s.series[1].firstYear, -105);
    // The depths are the second number of each kept pair: (100,3) (110,4) (120,5) (130,5) (0,0)
    // (140,2).
    EXPECT_EQ(s.series[1].depth, (std::vector<int>{3, 4, 5, 5, 0, 2}));
    EXPECT_TRUE(std::isnan(s.series[1].values[4]));
    EXPECT_DOUBLE_EQ(s.series[1].values[5], 1.4); // 1/100 mm when no unit is named
    EXPECT_EQ(s.series[2].firstYear, 1);
    EXPECT_EQ(s.series[2].length(), 4);
    EXPECT_EQ(s.series[2].absentRings(), 1);
    // Exactly two warnings; only the first, about the first series' dates, is checked by text.
    ASSERT_EQ(s.warnings.size(), 2u) << ::testing::PrintToString(s.warnings);
    EXPECT_NE(s.warnings[0].find("line 1: series Eiche 1 dated before the common era"),
              std::string::npos)
        << s.warnings[0];
}

// Every reader: any line end, no line end at the end, a byte order mark, and
// names in Latin-1 or UTF-8 kept byte for byte.
TEST(AllReaders, lineEndsByteOrderMarksAndNamesAsWritten) {
    // Each case is one minimal text with one series named ID, first year 1990 and two values, for
    // each reader.
    struct Case {
        const char* name;
        FileFormat format;
        std::string text; // lines joined by \n; the name of its one series is ID
    };
    // These are two spellings of one name, five bytes in Latin-1 and six in UTF-8. Both must come
    // back unchanged.
    const std::string latin1 = "Fl\xF6te", utf8 = "Fl\xC3\xB6te";
    const std::vector<Case> cases = {
        {"decadal", FileFormat::Tucson01, "ID      1990   100   110   999"},
        {"compact", FileFormat::Compact,
         "        2=N     1990=I ID        -2(10F6.0)~\n   100   110"},
        {"chronology", FileFormat::Chronology, "ID    19901000 12 998 12"},
        {"delimited", FileFormat::Spreadsheet, "year;ID\n1990;1\n1991;1,1"},
        {"heidelberg", FileFormat::Heidelberg,
         "HEADER:\nKeyCode=ID\nDateBegin=1990\nDATA:Tree\n100 110"},
    };
    for (const Case& c : cases)
        for (const std::string& name : {latin1, utf8, std::string("ID")}) {
            std::string text = c.text;
            // Fixed columns keep their width: the spaces after the id make room.
            for (size_t p = text.find("ID"); p != std::string::npos;
                 p = text.find("ID", p + name.size())) {
                text.replace(p, 2, name);
                // In fixed-column layouts, the name's extra bytes are taken from the blanks after
                // it, so later columns stay put: a six-byte name takes four of the six blanks
                // before the decadal year. Only blanks are removed, so where a separator or line
                // end follows, nothing is erased. For "ID" itself the count is zero.
                const size_t after = p + name.size();
                if (text.compare(after, name.size() - 2, std::string(name.size() - 2, ' ')) == 0)
                    text.erase(after, name.size() - 2);
            }
            // The variants are three line ends, with or without a byte order mark, and with or
            // without a final line end: twelve variants of each text, for each of the three names.
            for (const char* eol : {"\n", "\r\n", "\r"})
                for (const char* bom : {"", "\xEF\xBB\xBF"})
                    for (const bool finalEol : {false, true}) {
                        std::string t = bom;
                        for (char ch : text)
                            t += ch == '\n' ? std::string(eol) : std::string(1, ch);
                        if (finalEol)
                            t += eol;
                        // This label names the failing variant in every message below.
                        const std::string what = std::string(c.name) + " eol " +
                                                 std::to_string(std::strlen(eol)) + " bom " +
                                                 std::to_string(*bom != 0);
                        SeriesSet s;
                        // A read error is recorded and the loop moves on to the next variant, so
                        // one failure does not hide the others.
                        try {
                            s = parse(t, c.format);
                        } catch (const ReadError& e) {
                            ADD_FAILURE() << what << ": " << e.what();
                            continue;
                        }
                        ASSERT_EQ(s.series.size(), 1u) << what;
                        EXPECT_EQ(s.series[0].id, name) << what;
                        EXPECT_EQ(s.series[0].firstYear, 1990) << what;
                        EXPECT_EQ(s.series[0].length(), 2) << what;
                        // Inspection of the same variant must also name the case's format.
                        EXPECT_EQ(inspectText(t, "x").format, c.format) << what;
                    }
        }
    // A file saved as UTF-16 with its mark reads as the same text.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("y\0e\0a\0r\0,\0A\0\n\0"
                                                                       "1\0"
                                                                       "9\0"
                                                                       "9\0"
                                                                       "0\0,\0"
                                                                       "2\0",
                                                                       26);
    // "\xFF\xFE" is the UTF-16 little-endian mark, and each character of "year,A\n1990,2" is
    // followed by a zero byte: 13 characters, 26 bytes. The string lengths are given because a
    // zero byte would end a C string.
    const SeriesSet s = parse(utf16, FileFormat::Spreadsheet);
    ASSERT_EQ(s.series.size(), 1u);
    EXPECT_EQ(s.series[0].firstYear, 1990);
    EXPECT_DOUBLE_EQ(s.series[0].values[0], 2.0);
}

// A file is never read as a format it is not: each layout is recognised as
// itself, a compact master before anything looser.
TEST(Inspection, recognisesEachFormatAndNothingElse) {
    // The input is a 420-value master written by compactText, whose values repeat every seven
    // years between 0.5 and 1.16.
    Series master;
    master.id = "KIRVOMDS";
    master.firstYear = 1650;
    for (int i = 0; i < 420; ++i)
        master.values.push_back(0.5 + (i % 7) * 0.11);
    const std::string compact = compactText(master);
    EXPECT_EQ(inspectText(compact, "m.cmp").format, FileFormat::Compact);
    EXPECT_TRUE(inspectText(compact, "m.cmp").readable);
    // Named as measurements it is refused, not read as 42 series of nonsense.
    EXPECT_NE(errorOf(compact, FileFormat::Tucson01).reason().find("compact format"),
              std::string::npos);
    // A real chronology named as decadal must throw; only a non-empty reason is required of it.
    const std::string crn = loadFile(quendal_test::formatsDir() + "/co021_mean.crn");
    // Named as measurements, a chronology is refused, not read as nonsense.
    EXPECT_FALSE(errorOf(crn, FileFormat::Tucson01).reason().empty());
    // A decadal file named as a chronology throws with "no chronology lines".
    const std::string rwl = loadFile(quendal_test::dataDir() + "/co021.rwl");
    EXPECT_NE(errorOf(rwl, FileFormat::Chronology).reason().find("no chronology lines"),
              std::string::npos);
    // Plain words and empty text are both unreadable.
    EXPECT_FALSE(inspectText("just some words\nand more of them\n", "x").readable);
    EXPECT_FALSE(inspectText("", "x").readable);
    // Two numeric columns are told apart by which one holds the years.
    EXPECT_EQ(inspectText("1900 1.5\n1901 2\n", "x").format, FileFormat::YearValue);
    EXPECT_EQ(inspectText("1.5 1900\n2 1901\n", "x").format, FileFormat::ValueYear);
}

// Like BadLine, with the format the text is read as.
struct FormatFault {
    const char* name;
    FileFormat format;
    const char* text;
    int line;
    const char* reason;
    friend void PrintTo(const FormatFault& f, std::ostream* os) { *os << f.name; }
};

class FormatFaults : public ::testing::TestWithParam<FormatFault> {};

TEST_P(FormatFaults, reportedByFileLineAndReason) {
    // e.what() is printed on a line mismatch, so the whole message shows.
    const ReadError e = errorOf(GetParam().text, GetParam().format);
    EXPECT_EQ(e.file(), "fixture.rwl");
    EXPECT_EQ(e.line(), GetParam().line) << e.what();
    EXPECT_NE(e.reason().find(GetParam().reason), std::string::npos) << e.reason();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatFaults,
    ::testing::Values(
        FormatFault{"chronology_not_a_number", FileFormat::Chronology, "SITE  1990 998 12 99x 12\n",
                    0, "no chronology lines"},
        FormatFault{"chronology_bad_line_inside", FileFormat::Chronology,
                    "SITE  19901000 12 998 12 997 12 996 12 995 12 994 12 993 12 992 12 991 12 "
                    "990 12\nSITE  2000 9x8 12\nSITE  20001000 12\n",
                    2, "not a line of a chronology"},
        FormatFault{"chronology_year_out_of_order", FileFormat::Chronology,
                    "SITE  19901000 12 998 12 997 12 996 12 995 12 994 12 993 12 992 12 991 12 "
                    "990 12\nSITE  19801000 12\n",
                    2, "goes back"},
        FormatFault{"delimited_wrong_column_count", FileFormat::Spreadsheet,
                    "year,A,B\n1900,1,2\n1901,1\n", 3, "2 columns where the header line"},
        FormatFault{"delimited_not_a_number", FileFormat::Spreadsheet, "year,A\n1900,1\n1901,x\n",
                    3, "not a number in column A: \"x\""},
        FormatFault{"delimited_year_out_of_order", FileFormat::Spreadsheet,
                    "year,A\n1900,1\n1899,2\n", 3, "year 1899 does not follow 1900"},
        FormatFault{"delimited_no_separator", FileFormat::Spreadsheet, "year A\n1900 1\n", 1,
                    "no comma, semicolon or tab"},
        FormatFault{"meteorological_wrong_count", FileFormat::Meteorological,
                    "1900 1 2 3 4 5 6 7 8 9 10 11 12\n1901 1 2 3 4 5 6 7 8 9 10 11\n", 2,
                    "found 11 values"},
        FormatFault{"meteorological_not_a_number", FileFormat::Meteorological,
                    "1900 1 2 3 4 5 6 7 8 9 10 11 12\n1901 1 2 3 4 5 x 7 8 9 10 11 12\n", 2,
                    "not a number: \"x\""},
        FormatFault{"meteorological_year_out_of_order", FileFormat::Meteorological,
                    "1900 1 2 3 4 5 6 7 8 9 10 11 12\n1900 1 2 3 4 5 6 7 8 9 10 11 12\n", 2,
                    "does not follow"},
        FormatFault{"heidelberg_too_few_values", FileFormat::Heidelberg,
                    "HEADER:\nKeyCode=A\nLength=12\nDATA:Tree\n1 2 3 4 5 6 7 8 9 10\n", 5,
                    "has 10 values where Length=12"},
        FormatFault{"heidelberg_not_a_number", FileFormat::Heidelberg,
                    "HEADER:\nKeyCode=A\nDATA:Tree\n1 2 3\nx 4\n", 5,
                    "not a line of whole numbers"},
        FormatFault{"heidelberg_dates_disagree", FileFormat::Heidelberg,
                    "HEADER:\nKeyCode=A\nDateBegin=1900\nDateEnd=1950\nLength=3\nDATA:Tree\n1 2 "
                    "3\n",
                    4, "do not agree"},
        FormatFault{"heidelberg_unknown_layout", FileFormat::Heidelberg,
                    "HEADER:\nKeyCode=A\nDATA:Octo\n1 2 3\n", 3, "data layout \"OCTO\" not known"},
        FormatFault{"two_columns_year_beyond_9999", FileFormat::YearValue,
                    "1 1\n2 1\n3 1\n5000000 1\n", 4, "year 5000000 is outside -9999 to 9999"},
        FormatFault{"two_columns_year_beyond_32_bits", FileFormat::YearValue, "1 1\n2147483650 1\n",
                    2, "year 2147483650 is outside"},
        FormatFault{"two_columns_long_gap", FileFormat::YearValue, "-5000 1\n5000 1\n", 2,
                    "a gap of 9999 years after -5000"},
        FormatFault{"compact_first_year_beyond_9999", FileFormat::Compact,
                    "        2=N 2000000000=I A   0(10F6.0)~\n     1     2\n", 1,
                    "year 2000000000 is outside"},
        FormatFault{"compact_runs_past_9999", FileFormat::Compact,
                    "   999999=N     9000=I A   0(10F6.0)~\n     1     2\n", 1,
                    "would end after the year 9999"},
        FormatFault{"heidelberg_year_beyond_9999", FileFormat::Heidelberg,
                    "HEADER:\nKeyCode=A\nDateBegin=12000\nDATA:Tree\n1 2 3\n", 3,
                    "year 12000 is outside"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the data bank's hard files -------------------------------------------------------

// What the standard reader reads of each (tests/data/databank-hard/expected.tsv),
// one value where a gap or a repair is, and the repair the file gets.
struct HardFile {
    // Holds one hard file per row: the series count and span, the exact number of warnings, one
    // warning's full text ("" to skip that check), and one value found by id and year.
    const char* file;
    size_t series;
    int first, last;
    size_t repairs;
    const char* repair; // a part of one repair line
    const char* id;
    int year;
    double value; // NaN: missing
    friend void PrintTo(const HardFile& f, std::ostream* os) { *os << f.file; }
};

class DatabankHard : public ::testing::TestWithParam<HardFile> {};

// The file is read under its bare file name, not its path, so the warnings begin with "ne004.rwl,
// line ..." and can equal the row texts exactly.
TEST_P(DatabankHard, readAsTheStandardReaderReadsIt) {
    const HardFile& f = GetParam();
    const std::string path = quendal_test::databankDir() + "/" + f.file;
    const std::string text = loadFile(path);
    const FileInspection look = inspectText(text, f.file);
    ASSERT_TRUE(look.readable) << look.problem;
    const SeriesSet set = parseSeries(text, f.file, look.format);
    EXPECT_EQ(set.series.size(), f.series);
    EXPECT_EQ(set.firstYear(), f.first);
    EXPECT_EQ(set.lastYear(), f.last);
    // The warning count must match exactly, so an extra or lost repair fails the row.
    EXPECT_EQ(set.warnings.size(), f.repairs) << ::testing::PrintToString(set.warnings);
    // The row's repair must equal one warning in full, not just a part of it.
    if (*f.repair) {
        EXPECT_TRUE(std::any_of(set.warnings.begin(), set.warnings.end(),
                                [&](const std::string& w) { return w == f.repair; }))
            << ::testing::PrintToString(set.warnings);
    }
    std::vector<std::string> ids;
    for (const Series& s : set.series)
        ids.push_back(s.id);
    // Sorting puts equal ids side by side, so adjacent_find finds any id shared by two series.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two series share an id";
    const auto s = std::find_if(set.series.begin(), set.series.end(),
                                [&](const Series& x) { return x.id == f.id; });
    ASSERT_NE(s, set.series.end()) << f.id;
    // A missing value is checked with isMissing rather than isnan.
    if (std::isnan(f.value))
        EXPECT_TRUE(isMissing(s->at(f.year))) << s->at(f.year);
    else
        EXPECT_NEAR(s->at(f.year), f.value, 1e-9);
}

// Rows whose sample value should be missing use kNaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Counts and spans as the standard reader reads them, but for can709 and
// can710: their years stand in columns 8-11 after six-character ids, and the
// standard reader, taking columns 9-12, reads 1830 as 830 (732-993 and 758-993
// in expected.tsv); their header lines give the years read here.
INSTANTIATE_TEST_SUITE_P(
    Rows, DatabankHard,
    ::testing::Values(
        HardFile{"ne004.rwl", 46, 1589, 1997, 1,
                 "ne004.rwl, line 451: series nix011: years 1740-1754 missing in the file, read "
                 "as missing; its values go on after its end marker -9999 on line 451, read as "
                 "the same series as the standard reader reads them",
                 "nix011", 1740, kNaN},
        HardFile{"ok043.rwl", 171, 1772, 1912, 235,
                 "ok043.rwl, line 6: series blp01A: years 1872-1873 missing in the file, read as "
                 "missing; its values go on after its end marker -9999 on line 6, read as the "
                 "same series as the standard reader reads them",
                 "blp01A", 1874, 3.899},
        HardFile{"japa013x.rwl", 49, 1575, 1999, 2, "", "Mmx41c", 1760, kNaN},
        HardFile{"ut547.rwl", 21, 1406, 2019, 3, "", "35-0549A", 1743, kNaN},
        HardFile{"indi006x.rwl", 16, 1654, 1981, 2, "", "01097", 1920, 6.37},
        HardFile{"nc023.rwl", 28, 1599, 2003, 8, "", "UMD01a", 1839, kNaN},
        HardFile{"japa014x.rwl", 111, 1487, 1997, 12, "", "Tmx03a", 1513, kNaN},
        HardFile{"nm576.rwl", 26, 1626, 1998, 1, "", "cpi021", 1851, 0.0},
        HardFile{"che423.rwl", 24, 1860, 2011, 2,
                 "che423.rwl, line 4: \"Simpl\" after the tenth value on 350 lines, where only an "
                 "end marker may stand; left out",
                 "RCS1001A", 1890, kNaN},
        HardFile{"che421.rwl", 23, 1582, 2010, 2,
                 "che421.rwl, line 18: \"-999\" in place of a width on 98 lines, read as missing",
                 "RCS0706A", 1891, 0.71},
        HardFile{"can710.rwl", 30, 1732, 1993, 0, "", "NAI101", 1830, 0.36},
        HardFile{"can709.rwl", 40, 1758, 1993, 0, "", "MIA101", 1784, 0.18},
        HardFile{"czec1.rwl", 10, 1849, 1965, 1, "", "895031", 1924, 2.19},
        HardFile{"russ001.rwl", 21, 1541, 1968, 0, "", "S01011", 1962, 0.9},
        HardFile{"bgd002.rwl", 38, 1912, 2016, 1,
                 "bgd002.rwl, line 5: series BLS2001: year 1952 missing in the file, read as "
                 "missing; its values go on after its end marker 999 on line 5, read as the same "
                 "series as the standard reader reads them",
                 "BLS2001", 1953, 11.49},
        HardFile{"swed333.rwl", 78, 1800, 2006, 1,
                 "swed333.rwl, line 5: \"gap\" after the tenth value on 373 lines, where only an "
                 "end marker may stand; left out",
                 "120126a", 1989, 1.47},
        HardFile{"swed330.rwl", 103, 1775, 2006, 1, "", "119401a", 1827, 2.43},
        HardFile{"swed332x.rwl", 96, 1796, 2006, 1, "", "120001a", 1824, 0.59},
        HardFile{"swed330x.rwl", 103, 1775, 2006, 1, "", "119401a", 1827, 0.5},
        HardFile{"germ5.rwl", 37, 1541, 1963, 1,
                 "germ5.rwl, line 628: 3 lines with # read as comments, left out", "878011", 1761,
                 0.1},
        HardFile{"cana318.rwl", 405, 1288, 2004, 1, "", "hca1", 1636, 0.816},
        HardFile{"mong040.rwl", 209, 715, 2005, 0, "", "oznx14b", 984, 0.739},
        HardFile{"germ012l.rwl", 44, 1800, 1969, 1,
                 "germ012l.rwl, line 4: text after the eleventh field on 516 lines, left out",
                 "110112", 1869, 1.84},
        HardFile{"russ301.rwl", 80, 1847, 2018, 0, "",
                 "\xC3\x81\xC3\xA4"
                 "89-06",
                 1964, 3.16},
        HardFile{"ausl009.rwl", 41, 1028, 1975, 1,
                 "ausl009.rwl, line 862: 1 line among the series with no id, year and values (a "
                 "header or a stray line), left out",
                 "BEB054", 1366, 0.67}),
    [](const auto& info) {
        // Test names are the file names up to the first dot, as in RealFiles.
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

// The reading rules on one small file: a gap and values after an end marker
// as missing years, words as missing values, each series' own precision, a
// line of eleven fields that fits its decade, and a third AB after AB and a
// series of its own named AB_2.
// Data-bank files of layouts once misread (a series dated by a ring width, a
// header line read as a series, years before -999 split into ten-year series)
// or refused. Counts, spans and the affected series as the standard reader's
// rules read them (tests/data/formats/tucson.py, read_tucson_standard).
struct LayoutFile {
    // Holds one layout per row: a layout name used as the test name, the file, the set's count and
    // span, one series the layout touches with its own span, and part of one repair warning.
    const char* name; // says the layout
    const char* file;
    size_t series;
    int first, last;
    const char* id; // the series the layout touches
    int idFirst, idLast;
    const char* repair; // a part of one repair line; "" for none expected
    friend void PrintTo(const LayoutFile& f, std::ostream* os) { *os << f.name; }
};

class DatabankLayouts : public ::testing::TestWithParam<LayoutFile> {};

// Files come from databank-layouts beside the data directory and are read under their bare names.
TEST_P(DatabankLayouts, readAsTheStandardReaderReadsThem) {
    const LayoutFile& f = GetParam();
    const std::string text = loadFile(quendal_test::dataDir() + "/../databank-layouts/" + f.file);
    const FileInspection look = inspectText(text, f.file);
    ASSERT_TRUE(look.readable) << look.problem;
    const SeriesSet set = parseSeries(text, f.file, look.format);
    EXPECT_EQ(set.series.size(), f.series);
    EXPECT_EQ(set.firstYear(), f.first);
    EXPECT_EQ(set.lastYear(), f.last);
    const auto s = std::find_if(set.series.begin(), set.series.end(),
                                [&](const Series& x) { return x.id == f.id; });
    ASSERT_NE(s, set.series.end()) << f.id;
    // The affected series must start and end where the row says, not only exist.
    EXPECT_EQ(s->firstYear, f.idFirst);
    EXPECT_EQ(s->lastYear(), f.idLast);
    // Every series must have at least five values. A shorter one is reported as a single line read
    // as a series.
    for (const Series& x : set.series)
        EXPECT_GE(x.length(), 5) << x.id << " from " << x.firstYear << ": a line read as a series";
    // The repair is matched as a substring, and the number of warnings is not checked here.
    if (*f.repair) {
        EXPECT_TRUE(std::any_of(
            set.warnings.begin(), set.warnings.end(),
            [&](const std::string& w) { return w.find(f.repair) != std::string::npos; }))
            << ::testing::PrintToString(set.warnings);
    }
}

// The rows cover these cases. In egy001, years before -999 need five characters, so their minus
// sign stands in the id's last column. In russ277, cyp020 and mex117, values sit off their
// six-column fields. In bol019, a negative width touches the year.
INSTANTIATE_TEST_SUITE_P(
    Files, DatabankLayouts,
    ::testing::Values(
        LayoutFile{"years_before_minus_999_sign_in_the_id_column", "egy001.rwl", 10, -2220, -1884,
                   "101062", -2073, -1944,
                   "line 4: 153 lines with a year before -999 whose minus sign stands in the "
                   "id's last column"},
        LayoutFile{"site_header_with_digits_not_a_series", "newz114.rwl", 16, 1571, 1894, "ALF001",
                   1699, 1766, ""},
        LayoutFile{"one_line_a_column_early_not_dated_by_a_width", "russ277.rwl", 20, 1867, 2008,
                   "25213a", 1916, 2008,
                   "line 122: 1 line with values off their six-column fields"},
        LayoutFile{"every_line_a_column_early", "cyp020.rwl", 46, 1714, 2010, "AMF01A", 1790, 2010,
                   "line 4: 705 lines with values off their six-column fields"},
        LayoutFile{"six_digit_widths_touching_the_year", "mex117.rwl", 39, 1890, 2007, "CS029",
                   1923, 2007, "line 104: 6 lines with values off their six-column fields"},
        LayoutFile{"negative_width_touching_the_year", "bol019.rwl", 15, 1838, 2011, "sot875", 1867,
                   2011, "line 116: 1 negative value in series sot875"}),
    [](const ::testing::TestParamInfo<LayoutFile>& info) { return std::string(info.param.name); });

// Small cases of the same layouts that no copied file shows alone.
TEST(DecadalReader, misreadLayoutsAreReadOrRefusedByTheirLine) {
    // This is a full decade line: ten six-column fields holding 100 to 190.
    const std::string marks = "   100   110   120   130   140   150   160   170   180   190\n";
    // An id holding '#' is no comment line.
    const SeriesSet hashed =
        parseSeries("GFI48B#H1900" + marks + "GFI48B#H1910" + marks + "GFI48B#H1920   100   999\n",
                    "hash.rwl", FileFormat::Tucson01);
    // The '#' belongs to the eight-character id GFI48B#H, so the three lines form one series
    // ending 1920.
    ASSERT_EQ(hashed.series.size(), 1u);
    EXPECT_EQ(hashed.series[0].id, "GFI48B#H");
    EXPECT_EQ(hashed.series[0].lastYear(), 1920);
    // Words with digits in place of widths are missing rings, as words are.
    const SeriesSet words = parseSeries("AZP01A  1900   100   110  AZP3   130\n"
                                        "AZP01A  1904 999FR-002 150 999\n",
                                        "words.rwl", FileFormat::Tucson01);
    // "AZP3" stands for 1902 and "999FR-002" for 1904. Both read as missing, and the 150 after
    // them is 1905, before the 999 marker.
    ASSERT_EQ(words.series.size(), 1u);
    EXPECT_EQ(words.series[0].lastYear(), 1905);
    EXPECT_TRUE(isMissing(words.series[0].at(1902)));
    EXPECT_TRUE(isMissing(words.series[0].at(1904)));
    EXPECT_NEAR(words.series[0].at(1905), 1.5, 1e-9);
    // A year typed with a digit too many is read in the file's columns, not as
    // an id taking the year's first digits and a year no wood has.
    const SeriesSet typed = parseSeries("HNA0417A1840" + marks + "HNA0417A185025    22    26\n" +
                                            "HNA0417A1860" + marks,
                                        "typed.rwl", FileFormat::Tucson01);
    // The middle line's year is taken from columns 9-12 as 1850, so the three lines stay one
    // series, HNA0417A, through the 1860 line's last year 1869.
    ASSERT_EQ(typed.series.size(), 1u);
    EXPECT_EQ(typed.series[0].id, "HNA0417A");
    EXPECT_EQ(typed.series[0].lastYear(), 1869);
    // A short series at year 0-999 among series after 1000 is a width read as a year.
    std::string early;
    for (const char* id : {"AAA01A", "AAA02A"})
        for (int y = 1900; y < 1950; y += 10)
            early += std::string(id) + "  " + std::to_string(y) + marks;
    early += "AAA03A   195" + marks; // its year lost its last digit
    // A read that succeeds counts as a failure here.
    try {
        parseSeries(early, "early.rwl", FileFormat::Tucson01);
        ADD_FAILURE() << "a series dated by a width was read";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.line(), 11) << e.what();
        EXPECT_NE(e.reason().find("would begin at year"), std::string::npos) << e.what();
    }
}

// A has 1995-1999 (1999 = 0.05), nothing for 2000-2009, then 2010 = 0.01, the word "gap" for 2011,
// and 2012 = 0.03. B's -9999 makes it thousandths. B goes on after that marker from 2005, with
// "NaN" and "." missing at 2006 and 2008, and ends at 2019. C goes on after its 999: 2000 = 0.1,
// 2001 missing, 2002 = 0.2.
TEST(DecadalReader, gapsWordsMarkersPrecisionAndRepeatedIds) {
    const SeriesSet s =
        parse("A       1995     1     2     3     4     5\n"
              "A       2010     1   gap     3   999\n" // 2000-2009 left out
              "B       2000   500   600 -9999\n"
              "B       2005   700   NaN   800     .   900\n"
              "B       2010     1     2     3     4     5     6     7     8     9    10 -9999\n"
              "AB      2000     1   999\n"
              "AB_2    2000     2   999\n"
              "AB      1990     3   999\n"
              "AB_3    1990     4   999\n" // its own id, given to the third AB
              "C       2000    10   999    20   999\n");
    std::vector<std::string> ids;
    for (const Series& x : s.series)
        ids.push_back(x.id);
    // The second AB finds AB_2 already taken, so it becomes AB_3. The later line actually named
    // AB_3 then clashes with that name and becomes AB_3_2. C is series[6].
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "AB", "AB_2", "AB_3", "AB_3_2", "C"}));
    const Series& a = s.series[0];
    EXPECT_EQ(a.firstYear, 1995);
    EXPECT_EQ(a.lastYear(), 2012);
    EXPECT_DOUBLE_EQ(a.at(1999), 0.05);
    EXPECT_TRUE(isMissing(a.at(2000)) && isMissing(a.at(2009)) && isMissing(a.at(2011)));
    EXPECT_DOUBLE_EQ(a.at(2012), 0.03);
    const Series& b = s.series[1];
    // The -9999 on B's first line sets thousandths, so 500 → 0.5.
    EXPECT_DOUBLE_EQ(b.at(2000), 0.5); // its -9999 tells thousandths
    EXPECT_TRUE(isMissing(b.at(2002)) && isMissing(b.at(2003)) && isMissing(b.at(2004)));
    EXPECT_TRUE(isMissing(b.at(2006)) && isMissing(b.at(2008)));
    EXPECT_EQ(b.lastYear(), 2019);
    EXPECT_DOUBLE_EQ(s.series[6].at(2002), 0.2); // goes on after its marker
    EXPECT_TRUE(isMissing(s.series[6].at(2001)));
    const std::vector<std::string> expected = {
        "fixture.rwl, line 8: series AB appears again among the lines of AB_2 from 1990 (its "
        "lines began on line 6); read as a series of its own, AB_3",
        "fixture.rwl, line 9: series AB_3 has the name given to a repeated series; read as "
        "AB_3_2",
        "fixture.rwl, line 4: \".\" in place of a width on 1 line, read as missing",
        "fixture.rwl, line 4: \"NaN\" in place of a width on 1 line, read as missing",
        "fixture.rwl, line 2: \"gap\" in place of a width on 1 line, read as missing",
        "fixture.rwl, line 2: series A: years 2000-2009 missing in the file, read as missing",
        "fixture.rwl, line 3: series B: years 2002-2004 missing in the file, read as missing; its "
        "values go on after its end marker -9999 on line 3, read as the same series as the "
        "standard reader reads them",
        "fixture.rwl, line 10: series C: year 2001 missing in the file, read as missing; its "
        "values go on after its end marker 999 on line 10, read as the same series as the "
        "standard reader reads them"};
    // The whole list is compared, so the texts and their order must both match.
    EXPECT_EQ(s.warnings, expected);
}

// The field writes a chronology's first line with the year of its first value
// but the values in their decade's places (9990 before them); the data bank's
// older files and our fixture write the values from that year on. Both read
// to the same series; the field's layout is what we write.
TEST(ChronologyReader, bothLayoutsReadToTheSameSeriesAndOursIsTheFieldsLayout) {
    // Each line holds value and depth pairs from its first year: 1176-1179, then 1180-1189, then
    // 1190-1191. Values are thousandths, so 1000 → 1.0.
    const std::string ours = "SITE  1176 590  1 520  2 548  3 464  4\n"
                             "SITE  11801000  51100  6 900  7 800  8 700  9 600 10 500 11 400 12"
                             " 300 13 200 14\n"
                             "SITE  1190 555 29 666 30\n";
    // The same chronology in decade places: the first line starts at 1176 but fills 1170-1175 with
    // 9990 and depth 0, and the last line pads 1192-1199 the same way.
    const std::string fields = "SITE  11769990  09990  09990  09990  09990  09990  0 590  1 520  2"
                               " 548  3 464  4\n"
                               "SITE  11801000  51100  6 900  7 800  8 700  9 600 10 500 11 400 12"
                               " 300 13 200 14\n"
                               "SITE  1190 555 29 666 309990  09990  09990  09990  09990  09990  0"
                               "9990  09990  0\n";
    const Series a = parse(ours, FileFormat::Chronology).series.at(0);
    const Series b = parse(fields, FileFormat::Chronology).series.at(0);
    EXPECT_EQ(a.firstYear, 1176);
    EXPECT_EQ(b.firstYear, 1176);
    // The 9990 fillers after 1191 add no years.
    EXPECT_EQ(b.lastYear(), 1191);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_DOUBLE_EQ(b.at(1180), 1.0);
    // chronologyText writes the padded layout, equal to fields byte for byte.
    EXPECT_EQ(chronologyText(a), fields);
    // The same both ways on a whole chronology: written, read back, written.
    const Series crn =
        readSeriesFile(quendal_test::formatsDir() + "/co021_mean.crn", FileFormat::Chronology)
            .series.at(0);
    const std::string written = chronologyText(crn);
    // Line for line what the fixture's independent writer wrote (make_fixtures.py).
    std::string dataLines;
    // Only lines that begin "CO021 ", are longer than ten characters, and have a non-blank at
    // index 7 are kept. The written text must equal them line for line.
    for (const std::string& l :
         splitOnLines(loadFile(quendal_test::formatsDir() + "/co021_mean.crn")))
        if (l.rfind("CO021 ", 0) == 0 && l.size() > 10 && l[7] != ' ')
            dataLines += l + "\n";
    EXPECT_EQ(written, dataLines);
    // The id takes six columns, then comes the year. The next 42 characters are six fillers of
    // seven characters each, for 1170-1175 before the first year 1176.
    EXPECT_EQ(written.substr(0, 10), "CO021 1176");
    EXPECT_EQ(written.substr(10, 7 * 6), "9990  09990  09990  09990  09990  09990  0");
    // The written text is read back and written again; both the series and the text must come out
    // unchanged.
    const Series back = parse(written, FileFormat::Chronology).series.at(0);
    EXPECT_EQ(back.firstYear, crn.firstYear);
    EXPECT_EQ(back.values, crn.values);
    EXPECT_EQ(back.depth, crn.depth);
    EXPECT_EQ(chronologyText(back), written);
}

// The first line holds ten values for 1680-1689, and the second starts again at 1689. The full
// reason text is compared.
TEST(ChronologyReader, aRepeatedYearIsSaidSo) {
    const std::string text = "SITE  1680 590  1 520  2 548  3 464  4 590  1 520  2 548  3 464  4"
                             " 590  1 520  2\n"
                             "SITE  1689 590  1 520  2 548  3 464  4 590  1 520  2 548  3 464  4"
                             " 590  1 520  2\n";
    EXPECT_EQ(errorOf(text, FileFormat::Chronology).reason(),
              "year 1689 comes again: the line before ends with it");
}
