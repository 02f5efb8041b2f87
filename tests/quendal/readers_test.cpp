// The readers against the real data bank files and small fixtures.
#include "test_paths.h"

#include "master_file.h"
#include "readers.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quendal;

namespace {

SeriesSet parse(const std::string& text, FileFormat f = FileFormat::Tucson01) {
    return parseSeries(text, "fixture.rwl", f);
}

// The line and reason of the error the text gives.
ReadError errorOf(const std::string& text, FileFormat f = FileFormat::Tucson01) {
    try {
        parse(text, f);
    } catch (const ReadError& e) {
        return e;
    }
    ADD_FAILURE() << "read without error:\n" << text;
    return ReadError("", 0, "");
}

} // namespace

struct RealFile {
    const char* file;
    FileFormat guessed;
    size_t series;
    int first, last, rings, absent;
    friend void PrintTo(const RealFile& f, std::ostream* os) { *os << f.file; }
};

class RealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, readWithTheRightCountsOfSeriesAndYears) {
    const RealFile& f = GetParam();
    const std::string path = quendal_test::dataDir() + "/" + f.file;
    const FileInspection look = inspectText(loadFile(path), path);
    ASSERT_TRUE(look.measurements) << look.problem;
    EXPECT_EQ(look.format, f.guessed);
    const SeriesSet set = readSeriesFile(path, look.format);
    EXPECT_EQ(set.series.size(), f.series);
    EXPECT_EQ(set.firstYear(), f.first);
    EXPECT_EQ(set.lastYear(), f.last);
    EXPECT_EQ(set.totalRings(), f.rings);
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
        std::string n = info.param.file;
        return n.substr(0, n.find('.'));
    });

TEST(RealFiles, faultyFileIsReportedByFileLineAndReason) {
    const std::string path = quendal_test::dataDir() + "/cana326_error.rwl";
    try {
        readSeriesFile(path, FileFormat::Tucson001);
        FAIL() << "read without error";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.file(), path);
        EXPECT_EQ(e.line(), 733);
        EXPECT_NE(e.reason().find("NRX14A appears again among the lines of NRX14B"),
                  std::string::npos)
            << e.reason();
        EXPECT_NE(std::string(e.what()).find("line 733"), std::string::npos);
    }
    EXPECT_FALSE(inspectText(loadFile(path), path).measurements);
}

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
    ASSERT_EQ(s.series.size(), 2u);
    const Series& a = s.series[0];
    EXPECT_EQ(a.id, "AB01");
    EXPECT_EQ(a.firstYear, 1997);
    ASSERT_EQ(a.length(), 4);
    EXPECT_DOUBLE_EQ(a.values[0], 1.0);
    EXPECT_EQ(a.values[2], 0.0); // absent ring
    EXPECT_DOUBLE_EQ(a.values[3], 1.5);
    const Series& b = s.series[1];
    EXPECT_EQ(b.id, "ABCDEFGH");
    EXPECT_EQ(b.firstYear, 1999);
    ASSERT_EQ(b.length(), 3);
    EXPECT_DOUBLE_EQ(b.values[0], 1.234);
    EXPECT_TRUE(std::isnan(b.values[1]));
    EXPECT_DOUBLE_EQ(b.values[2], 0.5);
}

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

struct BadLine {
    const char* name;
    const char* text;
    int line;
    const char* reason;
    friend void PrintTo(const BadLine& b, std::ostream* os) { *os << b.name; }
};

class DecadalFaults : public ::testing::TestWithParam<BadLine> {};

TEST_P(DecadalFaults, reportedByLineAndReason) {
    const ReadError e = errorOf(GetParam().text);
    EXPECT_EQ(e.file(), "fixture.rwl");
    EXPECT_EQ(e.line(), GetParam().line);
    EXPECT_NE(e.reason().find(GetParam().reason), std::string::npos) << e.reason();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecadalFaults,
    ::testing::Values(
        BadLine{"decade_goes_back",
                "A       1990   1   2   3   4   5   6   7   8   9  10\n"
                "A       1980   1   2\n",
                2, "goes back to 1980"},
        BadLine{"decade_skipped",
                "A       1995     1     2     3     4     5\nA       2010     1   999\n", 2,
                "skips the years 2000 to 2009"},
        BadLine{"series_again_later",
                "A       2000     1   999\nB       2000     1   999\nA       2001     1\n", 3,
                "appears again"},
        BadLine{"not_a_number", "A       2000     1     2\nA       2002     x     3\n", 2,
                "not a whole number"},
        BadLine{"negative_width", "A       2000     1    -5   999\n", 1, "negative ring width"},
        BadLine{"values_after_marker", "A       2000     1   999\nA       2002     5\n", 2,
                "after the end marker"},
        BadLine{"marker_inside_series", "A       2000     1   999     3\nA       2003   999\n", 1,
                "after the end marker"},
        BadLine{"garbage_after_data", "A       2000     1   999\nthis is not data\n", 2,
                "no year in columns 9-12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecadalReader, emptyOrHeaderOnlyFileIsAnError) {
    EXPECT_NE(errorOf("").reason().find("no lines of decadal measurements"), std::string::npos);
    EXPECT_NE(errorOf("just a title\nand more words\n").reason().find("no lines"),
              std::string::npos);
}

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
    ASSERT_EQ(s.series[0].length(), 12);
    EXPECT_DOUBLE_EQ(s.series[0].values[0], 1.0);
    EXPECT_DOUBLE_EQ(s.series[0].values[11], 0.12);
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

TEST(ColumnReaders, oneAndTwoColumns) {
    const SeriesSet one =
        parseSeries("width\n1.5\n2.25\n\n0\n", "/x/core7.txt", FileFormat::OneColumn);
    ASSERT_EQ(one.series.size(), 1u);
    EXPECT_EQ(one.series[0].id, "core7");
    EXPECT_EQ(one.series[0].length(), 3);
    EXPECT_EQ(one.series[0].absentRings(), 1);

    const SeriesSet yv = parse("year,width\n1900, 1.5\n1901,2\n1903,3\n", FileFormat::YearValue);
    EXPECT_EQ(yv.series[0].firstYear, 1900);
    ASSERT_EQ(yv.series[0].length(), 4);
    EXPECT_TRUE(std::isnan(yv.series[0].values[2])); // 1902 not in the file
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
    EXPECT_NE(errorOf("A 1\n", FileFormat::Accurite).reason().find("not supported yet"),
              std::string::npos);
}
