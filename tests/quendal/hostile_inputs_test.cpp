// Files a reader must refuse quickly and by name: what is not a file on disk,
// what is too large, what is far too wide; and the reason given when a file
// reads in no format. The times of the same cases are in
// bench/quendal/readers_bench.cpp; none is timed here.
#include "test_paths.h"

#include "readers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace quendal;
using quendal_test::freshDir;

namespace {

std::string loadError(const std::string& path) {
    try {
        loadFile(path);
    } catch (const ReadError& e) {
        return e.what();
    }
    return "read without error";
}

std::string decadalLine(const std::string& id, int year, int count) {
    std::string t = id;
    t.resize(8, ' ');
    t += std::to_string(year);
    while (t.size() < 12)
        t.insert(8, " ");
    for (int i = 0; i < count; ++i)
        t += "   123";
    return t + "\n";
}

} // namespace

TEST(HostileInputs, onlyRegularFilesAreOpened) {
    const std::string dir = freshDir("hostile-kinds");
    EXPECT_NE(loadError(dir).find("a folder, not a file of series"), std::string::npos);
    EXPECT_NE(loadError(dir + "/absent.rwl").find("cannot open the file"), std::string::npos);
#ifndef _WIN32
    // A pipe with no writer would block the open for ever: refused before it.
    const std::string fifo = dir + "/pipe.rwl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(loadError(fifo).find("a pipe"), std::string::npos);
    // A device read without end, also through a link.
    EXPECT_NE(loadError("/dev/zero").find("a device"), std::string::npos);
    std::filesystem::create_symlink("/dev/zero", dir + "/zero.rwl");
    EXPECT_NE(loadError(dir + "/zero.rwl").find("a device"), std::string::npos);
    std::filesystem::create_directory_symlink(dir, dir + "/folder.rwl");
    EXPECT_NE(loadError(dir + "/folder.rwl").find("a folder"), std::string::npos);
#endif
}

TEST(HostileInputs, fileOverTheBoundIsRefusedUnread) {
    const std::string dir = freshDir("hostile-size");
    const std::string path = dir + "/large.rwl";
    std::ofstream(path, std::ios::binary) << "x";
    std::filesystem::resize_file(path, kLargestFile + 1); // sparse: nothing is written
    const std::string error = loadError(path);
    EXPECT_NE(error.find(std::to_string(kLargestFile + 1) + " bytes"), std::string::npos) << error;
    EXPECT_NE(error.find("up to 16 MB"), std::string::npos) << error;
    std::filesystem::resize_file(path, kLargestFile);
    EXPECT_EQ(loadFile(path).size(), kLargestFile);
}

TEST(HostileInputs, wideAndLongInputsReadOrAreRefusedByReason) {
    // Each was once quadratic or read without bound; now each ends, with the
    // reason where it is refused.
    std::string wide = "year";
    for (int c = 0; c < 10000; ++c)
        wide += ",s" + std::to_string(c);
    wide += "\n";
    for (int y = 0; y < 20; ++y) {
        wide += std::to_string(1900 + y);
        for (int c = 0; c < 10000; ++c)
            wide += ",1.5";
        wide += "\n";
    }
    const FileInspection columns = inspectText(wide, "wide.csv");
    ASSERT_TRUE(columns.readable) << columns.problem;
    EXPECT_EQ(columns.format, FileFormat::Spreadsheet);
    EXPECT_EQ(parseSeries(wide, "wide.csv", FileFormat::Spreadsheet).series.size(), 10000u);

    std::string header = "year";
    while (header.size() < 400'000)
        header += ",a";
    try {
        parseSeries(header + "\n1900,1.5\n", "header.csv", FileFormat::Spreadsheet);
        ADD_FAILURE() << "a header of 200,000 names was read";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.line(), 1);
        EXPECT_NE(e.reason().find("at most 100000 are read"), std::string::npos) << e.what();
    }
    while (header.size() < 10'000'000)
        header += ",a";
    // A line of 10 MB is refused for its length before any reader runs over it.
    const FileInspection huge = inspectText(header + "\n1900,1.5\n", "header.csv");
    EXPECT_FALSE(huge.readable);
    EXPECT_NE(huge.problem.find("header.csv, line 1: the line is 10000000 characters long"),
              std::string::npos)
        << huge.problem;

    std::string longLine = decadalLine("AB01", 1910, 10);
    longLine.pop_back();
    while (longLine.size() < 10'000'000)
        longLine += "   123";
    longLine = decadalLine("AB01", 1900, 10) + longLine + "\nAB01    1920   123   123   999\n";
    const FileInspection decadal = inspectText(longLine, "long.rwl");
    EXPECT_FALSE(decadal.readable);
    EXPECT_NE(decadal.problem.find("long.rwl, line 2: "), std::string::npos) << decadal.problem;

    const FileInspection blank = inspectText(std::string(1'000'000, '\n'), "blank.rwl");
    EXPECT_FALSE(blank.readable);
    EXPECT_NE(blank.problem.find("only blank space"), std::string::npos) << blank.problem;
}

// Refused files name the fault that stops them and the line it stands on,
// not the complaint of some other format the file is not in.
TEST(HostileInputs, refusalsNameTheTrueReasonAndLine) {
    std::string years, negativeYears, csv = "year,A,B\n", allNegative;
    for (int y = 29900; y < 30000; y += 10)
        years += "ABC01A " + std::to_string(y) +
                 "   100   100   100   100   100   100   100"
                 "   100   100   100\n";
    for (int y = -30000; y < -29950; y += 10)
        negativeYears += "ABC01A " + std::to_string(y) + "   100   100   100   100   100\n";
    for (int y = 1900; y < 2000; ++y)
        csv += std::to_string(y) + (y == 1950 ? ",1e308" : ",1.5") + ",0.5\n";
    for (int s = 1; s <= 3; ++s)
        for (int y = 1900; y < 1950; y += 10)
            allNegative += "NEG0" + std::to_string(s) + "A  " + std::to_string(y) +
                           "  -120  -130  -140  -150  -160  -170  -180  -190  -200  -210\n";
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"years of five digits", years, "y.rwl, line 1: year 29900 is outside -9999 to 9999"},
        {"negative years of five digits", negativeYears,
         "y.rwl, line 1: year -30000 is outside -9999 to 9999"},
        {"a value of 1e308 in delimited columns", csv,
         "y.rwl, line 52: series A, year 1950: a value of 1e+308 is no ring width"},
        {"decadal measurements all negative", allNegative,
         "y.rwl, line 1: no series holds a measured ring: every value of the 3 series is "
         "negative"},
    };
    for (const auto& c : cases) {
        const FileInspection look = inspectText(c.text, "y.rwl");
        EXPECT_FALSE(look.readable) << c.name;
        EXPECT_NE(look.problem.find(c.problem), std::string::npos)
            << c.name << ": " << look.problem;
    }
}

TEST(HostileInputs, sparseColumnsOverManyYearsAreRefusedByTheirSize) {
    // 2,000 columns over 6,000 years in under 13 MB: a value at each end of
    // every column, empty cells between.
    std::string csv = "year";
    for (int c = 0; c < 2000; ++c)
        csv += ",s" + std::to_string(c);
    csv += "\n";
    const std::string values = [] {
        std::string v;
        for (int c = 0; c < 2000; ++c)
            v += ",1.5";
        return v + "\n";
    }();
    csv += "1000" + values;
    for (int y = 1001; y < 7000; ++y)
        csv += std::to_string(y) + std::string(2000, ',') + "\n";
    csv += "7000" + values;
    ASSERT_LT(csv.size(), kLargestFile);
    try {
        parseSeries(csv, "sparse.csv", FileFormat::Spreadsheet);
        ADD_FAILURE() << "12 million years of series were read";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.reason(),
                  "2000 series over 12002000 years in all; at most 10000000 are analysed");
    }
}

TEST(HostileInputs, valueNoRingCanHaveIsRefused) {
    // Once read as "value, year" with a ring two billion wide.
    const std::string text = "1 1\n2000000000 2\n";
    // The decadal reader finds a layout in almost anything (ids run into years); whatever
    // format takes this file, no ring of two billion comes out of it.
    const FileInspection look = inspectText(text, "two-billion.txt");
    if (look.readable) {
        for (const Series& s : parseSeries(text, "two-billion.txt", look.format).series) {
            for (const double v : s.values) {
                EXPECT_LT(v, 1e6) << formatName(look.format) << " " << s.id;
            }
        }
    }
    try {
        parseSeries(text, "two-billion.txt", FileFormat::ValueYear);
        ADD_FAILURE() << "a ring of two billion was read";
    } catch (const ReadError& e) {
        EXPECT_NE(e.reason().find("a value of 2000000000 is no ring width or index"),
                  std::string::npos)
            << e.what();
    }
}

TEST(HostileInputs, refusalGivesTheReasonOfTheNearestFormat) {
    // Decadal measurements whose fault is on line 4: that line and its reason,
    // not another format's complaint about the first line.
    const std::string decadal = decadalLine("AB01", 1900, 10) + decadalLine("AB01", 1910, 10) +
                                decadalLine("AB01", 1920, 10) + "AB01    1930   123   x12   999\n";
    const FileInspection look = inspectText(decadal, "fault.rwl");
    EXPECT_FALSE(look.readable);
    EXPECT_NE(look.problem.find("fault.rwl, line 4"), std::string::npos) << look.problem;

    // Delimited columns with a bad cell far down: the delimited reason.
    std::string csv = "year,a,b\n";
    for (int y = 1900; y < 1950; ++y)
        csv += std::to_string(y) + ",1.5,2.5\n";
    csv += "1950,1.5,oops\n";
    const FileInspection columns = inspectText(csv, "fault.csv");
    EXPECT_FALSE(columns.readable);
    EXPECT_NE(columns.problem.find("fault.csv, line 52: not a number in column b"),
              std::string::npos)
        << columns.problem;
}
