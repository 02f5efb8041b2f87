// The numeric pieces against values by hand or from tables, and the dating
// of series whose true dates are known.
#include "test_paths.h"

#include "analysis.h"
#include "master_file.h"
#include "readers.h"
#include "report.h"
#include "stats.h"

#include <cmath>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>

using namespace quendal;

namespace {

// Deterministic normal deviates (std::normal_distribution differs between libraries).
struct Normal {
    // Box–Muller from 64-bit engine draws cut to 53 bits. The added 1.0 keeps u1 above zero, so
    // the logarithm stays finite.
    std::mt19937_64 engine;
    explicit Normal(uint64_t seed) : engine(seed) {}
    double operator()() {
        const double u1 = (static_cast<double>(engine() >> 11) + 1.0) / 9007199254740993.0;
        const double u2 = static_cast<double>(engine() >> 11) / 9007199254740992.0;
        return std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
    }
};

// The dated file's format is found by inspecting its text, while an undated file is always read as
// Tucson01. Job and title are fixed for reports.
RunSetup setupFor(const std::string& datedFile, const std::string& undatedFile = {}) {
    RunSetup run;
    run.job = "TEST";
    run.title = "test";
    FileInspection look = inspectText(loadFile(datedFile), datedFile);
    run.dated = readSeriesFile(datedFile, look.format);
    if (!undatedFile.empty())
        run.undated = readSeriesFile(undatedFile, FileFormat::Tucson01);
    return run;
}

// Moves only the stated first year, so the same values become misdated by `years`. For example, +3
// labels every ring three years late.
void shiftSeries(RunSetup& run, size_t k, int years) {
    run.dated.series[k].firstYear += years;
}

} // namespace

// The gain is the least-squares projection of the output on the input over the middle half, away
// from the ends. n is twenty wavelengths, for example 640 points for wavelength 32.
TEST(Spline, halfResponseAtTheGivenWavelength) {
    for (const double wavelength : {20.0, 32.0, 100.0}) {
        // A cosine of that wavelength, long enough that the ends do not matter.
        const int n = static_cast<int>(wavelength * 20);
        std::vector<double> y(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            y[static_cast<size_t>(i)] = std::cos(2 * kPi * i / wavelength);
        const std::vector<double> g = smoothingSpline(y, wavelength);
        double num = 0, den = 0; // least-squares gain over the middle half
        for (int i = n / 4; i < 3 * n / 4; ++i) {
            num += g[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
            den += y[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
        }
        EXPECT_NEAR(num / den, 0.5, 0.005) << wavelength;
        // The parameter p = 6 (cos(2 pi / N) - 1)^2 / (cos(2 pi / N) + 2) of the
        // literature's 50% spline is 1 / (2 lambda) in our form of the criterion.
        const double c = std::cos(2 * kPi / wavelength);
        // Checks splineLambda against the closed form: lambda times that p must be exactly one
        // half for every wavelength tried.
        EXPECT_NEAR(splineLambda(wavelength) * 6 * (c - 1) * (c - 1) / (c + 2), 0.5, 1e-12);
    }
}

// A straight line comes back unchanged to 1e-8. A sine of period 300 through a 32-year spline
// keeps its value at index 375 within 0.01.
TEST(Spline, passesLongWavesAndKeepsStraightLines) {
    std::vector<double> line(200), wave(600);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = 3 + 0.01 * static_cast<double>(i);
    const std::vector<double> g = smoothingSpline(line, 32);
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_NEAR(g[i], line[i], 1e-8);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = std::sin(2 * kPi * static_cast<double>(i) / 300);
    const std::vector<double> w = smoothingSpline(wave, 32);
    EXPECT_NEAR(w[375], wave[375], 0.01); // ten times the wavelength passes almost whole
}

struct CriticalCase {
    const char* name;
    int n;
    double confidence, r;
    friend void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }
};

class CriticalLevels : public ::testing::TestWithParam<CriticalCase> {};

// The 5e-5 tolerance matches table values given to four decimals.
TEST_P(CriticalLevels, matchTables) {
    EXPECT_NEAR(criticalCorrelation(GetParam().n, GetParam().confidence), GetParam().r, 5e-5);
}

// r = t / sqrt(n - 2 + t^2) with one-tailed t from printed tables.
INSTANTIATE_TEST_SUITE_P(Rows, CriticalLevels,
                         ::testing::Values(CriticalCase{"fifty_years_99", 50, 0.99, 0.3281},
                                           CriticalCase{"twelve_years_99_t2764", 12, 0.99,
                                                        2.7638 / std::sqrt(10 + 2.7638 * 2.7638)},
                                           CriticalCase{"forty_years_95_t1686", 40, 0.95,
                                                        1.6860 / std::sqrt(38 + 1.6860 * 1.6860)},
                                           CriticalCase{"hundred_years_99_t2365", 100, 0.99,
                                                        2.3650 / std::sqrt(98 + 2.3650 * 2.3650)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Worked numbers: the five x have mean 3 and the paired y have mean 4. Their cross-deviations sum
// to 6, with sums of squares 10 and 6, giving 6/sqrt(60). Ranked, y's deviations are -2, -0.5,
// 1.5, -0.5, 1.5: 7 over sqrt(10·9). A constant y has zero variance, so pearson gives NaN. tValue
// uses r·sqrt(n−2)/sqrt(1−r²), so n = 27 gives the factor 5.
TEST(Correlation, pearsonAndSpearmanWithTiesByHand) {
    const double x[] = {1, 2, 3, 4, 5, NAN};
    const double y[] = {2, 4, 5, 4, 5, 9};
    int pairs = 0;
    EXPECT_NEAR(pearson(x, y, 6, &pairs), 6 / std::sqrt(60.0), 1e-12);
    EXPECT_EQ(pairs, 5); // the NaN pair is left out
    // Ranks of y with ties averaged: 1, 2.5, 4.5, 2.5, 4.5.
    EXPECT_NEAR(spearman(x, y, 6), 7 / std::sqrt(90.0), 1e-12);
    EXPECT_EQ(ranks({10, 20, 20, 5}), (std::vector<double>{2, 3.5, 3.5, 1}));
    const double flat[] = {1, 1, 1, 1, 1};
    EXPECT_TRUE(std::isnan(pearson(x, flat, 5)));
    EXPECT_NEAR(tValue(0.5, 27), 0.5 * 5 / std::sqrt(0.75), 1e-12);
}

// The 100 is weighted down, so the mean stays near the middle of 1 to 4 and not near their plain
// mean of 22. NaN is ignored, and equal values give that value exactly.
TEST(Biweight, resistsAnOutlier) {
    std::vector<double> v = {1, 2, 3, 4, 100};
    EXPECT_NEAR(biweightMean(v), 2.5, 0.3);
    std::vector<double> same = {2, 2, 2, NAN};
    EXPECT_DOUBLE_EQ(biweightMean(same), 2);
}

struct ArCase {
    const char* name;
    std::vector<double> phi;
    friend void PrintTo(const ArCase& c, std::ostream* os) { *os << c.name; }
};

class ArOrder : public ::testing::TestWithParam<ArCase> {};

// Each series follows x[t] = noise + Σ phi_k·x[t−k], using only the lags that exist near the
// start. The fit may try orders up to 8, and it must never choose less than the true order.
TEST_P(ArOrder, aicFindsTheOrderOfAKnownProcess) {
    // AIC is known to pick a higher order now and then, so the true order must
    // win on most of ten realisations, and its estimates be close.
    const std::vector<double>& phi = GetParam().phi;
    int right = 0;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        Normal noise(seed);
        std::vector<double> x(3000, 0.0);
        for (size_t t = 0; t < x.size(); ++t) {
            double v = noise();
            for (size_t k = 1; k <= phi.size() && k <= t; ++k)
                v += phi[k - 1] * x[t - k];
            x[t] = v;
        }
        const ArModel m = fitAutoregressive(x, 8);
        EXPECT_GE(m.order, static_cast<int>(phi.size())) << "seed " << seed;
        if (m.order != static_cast<int>(phi.size()))
            continue;
        ++right;
        for (size_t k = 0; k < phi.size(); ++k)
            EXPECT_NEAR(m.coefficients[k], phi[k], 0.06) << "seed " << seed;
        // The residuals are the noise again: no autocorrelation left.
        EXPECT_NEAR(autocorrelation1(arResiduals(x, m)), 0.0, 0.05);
    }
    EXPECT_GE(right, 7);
}

INSTANTIATE_TEST_SUITE_P(Rows, ArOrder,
                         ::testing::Values(ArCase{"white_noise", {}}, ArCase{"ar1", {0.7}},
                                           ArCase{"ar2", {0.5, -0.3}},
                                           ArCase{"ar3", {0.4, 0.0, 0.3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// For 50-year segments lagged by 25 over 1623–1760, the starts are the multiples of 25 from 1625
// whose segment still ends by 1760: 1700 ends in 1749, while 1725 would end in 1774. Over
// 1601–1640 even 1625 would run to 1674, so there are none.
TEST(Segments, startAtMultiplesOfTheLagAndFitInside) {
    EXPECT_EQ(segmentStarts(1623, 1760, 50, 25), (std::vector<int>{1625, 1650, 1675, 1700}));
    EXPECT_TRUE(segmentStarts(1601, 1640, 50, 25).empty());
}

// The two series cover 1500–1619 and 1800–1919. Each still gets segments, but their r is NaN,
// nothing is flagged, and the report gives the reason.
TEST(Segments, seriesWithoutCommonYearsAreNotCheckedNorFlagged) {
    // Two series that never overlap, and one alone: nothing to compare with.
    RunSetup run;
    for (int k = 0; k < 2; ++k) {
        Series s;
        s.id = "S" + std::to_string(k);
        s.firstYear = 1500 + 300 * k;
        for (int i = 0; i < 120; ++i)
            s.values.push_back(1 + 0.5 * std::sin(i * 1.3 + k));
        run.dated.series.push_back(s);
    }
    const AnalysisResult a = analyse(run);
    for (const SeriesResult& s : a.series) {
        EXPECT_EQ(s.flaggedCount(), 0) << s.id;
        ASSERT_FALSE(s.segments.empty());
        EXPECT_TRUE(std::isnan(s.segments.front().r));
    }
    std::ostringstream report;
    writeReport(report, run, &a, "now");
    EXPECT_NE(report.str().find("not checked: no other series has values in these years"),
              std::string::npos);
}

// ---- dating of the generated samples, whose true dates the generator wrote ----

namespace {

struct TrueDate {
    int stated, first, length;
};

// Each line holds id, stated first year, true first year and length. Blank lines and lines
// starting with '#' are skipped. A file that cannot be opened gives an empty map.
std::map<std::string, TrueDate> trueDates() {
    std::map<std::string, TrueDate> dates;
    std::ifstream in(QUENDAL_DATES_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        std::string id;
        TrueDate d{};
        s >> id >> d.stated >> d.first >> d.length;
        dates[id] = d;
    }
    return dates;
}

struct OptionCase {
    const char* name;
    Options options;
    friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

// The options the window starts with: log transform and AR modelling, with the AR kept in the
// master. The critical level equals the fifty-year, 99% row of CriticalLevels.
Options windowDefaults() {
    Options o;
    o.logTransform = true;
    o.arModel = true;
    o.keepArInMaster = true;
    o.criticalLevel = 0.3281;
    return o;
}

// Captureless lambdas convert to this function pointer. Each change starts from the default
// Options.
Options with(void (*change)(Options&)) {
    Options o;
    change(o);
    return o;
}

} // namespace

class SampleDating : public ::testing::TestWithParam<OptionCase> {};

// test2.rwl is the dated set and test.rwl the undated one. Each dated series must come out
// unflagged at shift 0, and each undated series' best position must be its true first year. The
// adjustment is the true first year minus the stated one.
TEST_P(SampleDating, datedSeriesPassAndUndatedFindTheirTrueDates) {
    RunSetup run = setupFor(quendal_test::samplesDir() + "/test2.rwl",
                            quendal_test::samplesDir() + "/test.rwl");
    run.options = GetParam().options;
    const AnalysisResult a = analyse(run);
    ASSERT_EQ(a.series.size(), 15u);
    for (const SeriesResult& s : a.series) {
        EXPECT_EQ(s.flaggedCount(), 0) << s.id;
        EXPECT_EQ(s.bestShift, 0) << s.id;
        EXPECT_FALSE(s.segments.empty()) << s.id;
    }
    const auto truth = trueDates();
    ASSERT_EQ(a.undated.size(), truth.size());
    for (const UndatedResult& u : a.undated) {
        ASSERT_FALSE(u.best.empty()) << u.id;
        EXPECT_EQ(u.best.front().firstYear, truth.at(u.id).first) << u.id;
        EXPECT_EQ(u.best.front().adjustment, truth.at(u.id).first - truth.at(u.id).stated);
        EXPECT_TRUE(u.clearlyAhead) << u.id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SampleDating,
    ::testing::Values(OptionCase{"program_defaults", Options{}},
                      OptionCase{"window_defaults_log_ar", windowDefaults()},
                      OptionCase{"spearman_first_differences", with([](Options& o) {
                                     o.spearman = true;
                                     o.firstDifference = true;
                                 })},
                      OptionCase{"stiff_spline_absent_rings_included", with([](Options& o) {
                                     o.splineRigidity = -67;
                                     o.omitAbsent = false;
                                 })},
                      OptionCase{"no_spline_log_first_differences", with([](Options& o) {
                                     o.splineRigidity = 0;
                                     o.logTransform = true;
                                     o.firstDifference = true;
                                 })}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShiftCase {
    const char* name;
    const char* file; // in the samples or the data folder
    bool sample;
    size_t series;
    int shift;
    friend void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }
};

class ShiftedSeries : public ::testing::TestWithParam<ShiftCase> {};

// A series stated three years late (+3) must fit best at −3. At least 80% of its segments must be
// flagged and name that shift, for example 16 of 20.
TEST_P(ShiftedSeries, isFlaggedAndTheFittingShiftIsNamed) {
    const ShiftCase& c = GetParam();
    RunSetup run =
        setupFor((c.sample ? quendal_test::samplesDir() : quendal_test::dataDir()) + "/" + c.file);
    shiftSeries(run, c.series, c.shift);
    const AnalysisResult a = analyse(run);
    const SeriesResult& s = a.series[c.series];
    EXPECT_EQ(s.bestShift, -c.shift);
    int naming = 0;
    for (const SegmentResult& g : s.segments)
        naming += g.flagged && g.bestShift == -c.shift;
    // Nearly every segment of a misdated series is low and fits at the true place.
    EXPECT_GE(naming * 10, static_cast<int>(s.segments.size()) * 8)
        << naming << " of " << s.segments.size();
    std::ostringstream report;
    writeReport(report, run, &a, "now");
    char expected[64];
    std::snprintf(expected, sizeof expected, "highest at %+d years", -c.shift);
    EXPECT_NE(report.str().find(expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShiftedSeries,
    ::testing::Values(ShiftCase{"sample_three_years_late", "test2.rwl", true, 7, 3},
                      ShiftCase{"sample_five_years_early", "test2.rwl", true, 13, -5},
                      ShiftCase{"co021_two_years_late", "co021.rwl", false, 4, 2},
                      ShiftCase{"co021_four_years_early", "co021.rwl", false, 20, -4},
                      ShiftCase{"ca533_three_years_late", "ca533.rwl", false, 10, 3},
                      ShiftCase{"ca533_six_years_early", "ca533.rwl", false, 25, -6}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- every segment at every position: dating faults built into real series ----

namespace {

// Leaves out the ring of `year`, keeping the outer date: the rings before it
// take the dates of their successors, as when a ring is missed while counting
// back from the bark.
void leaveOutRing(Series& s, int year) {
    // Removes the value at index year − firstYear and advances firstYear, so the last year stays.
    // With firstYear 1600 and year 1700, rings 1600–1699 become 1601–1700: one year late, hence a
    // truth of −1.
    s.values.erase(s.values.begin() + (year - s.firstYear));
    ++s.firstYear;
}

// Counts `count` false rings (copies of the ring of `year`) before `year`,
// keeping the outer date: the block of rings before it moves `count` years early.
void insertFalseRings(Series& s, int year, int count) {
    // Inserts `count` copies of the ring at `year` just before it and moves firstYear back by
    // `count`. The last year stays, and every earlier ring is labelled `count` years early.
    const size_t at = static_cast<size_t>(year - s.firstYear);
    s.values.insert(s.values.begin() + static_cast<long>(at), static_cast<size_t>(count),
                    s.values[at]);
    s.firstYear -= count;
}

// Gives null when no segment starts at `start`.
const SegmentResult* segmentAt(const SeriesResult& s, int start) {
    for (const SegmentResult& g : s.segments)
        if (g.start == start)
            return &g;
    return nullptr;
}

} // namespace

struct DatingFaultCase {
    const char* name;
    const char* file;
    size_t series;
    int year;  // of the fault
    int extra; // 0: the ring of `year` left out; n: n false rings counted before it
    bool window;
    friend void PrintTo(const DatingFaultCase& c, std::ostream* os) { *os << c.name; }
};

class DatingFault : public ::testing::TestWithParam<DatingFaultCase> {};

// Segments ending before the fault lie wholly in the misdated part: all must be flagged, and 80%
// must name the true shift as better elsewhere. Segments starting at or after the fault are
// correctly dated and must keep the flag they had in the untouched run. Segments straddling the
// fault are not judged.
TEST_P(DatingFault, segmentsBeforeTheFaultAreFlaggedAtTheirTruePosition) {
    const DatingFaultCase& c = GetParam();
    RunSetup clean = setupFor(quendal_test::dataDir() + "/" + c.file);
    clean.options = c.window ? windowDefaults() : Options{};
    RunSetup run = clean;
    Series& s = run.dated.series[c.series];
    if (c.extra == 0)
        leaveOutRing(s, c.year);
    else
        insertFalseRings(s, c.year, c.extra);
    // −1 after a left-out ring and +count after false rings, matching the two helpers above.
    const int truth = c.extra == 0 ? -1 : c.extra; // years to add to the wrong dates
    const AnalysisResult before = analyse(clean), after = analyse(run);
    const SeriesResult& faulty = after.series[c.series];
    int wrong = 0, named = 0;
    for (const SegmentResult& g : faulty.segments) {
        if (g.end < c.year) {
            // Every one is marked; a weak one may fit best at yet another place.
            ++wrong;
            EXPECT_TRUE(g.flagged) << g.start << " r " << g.r << " best " << g.bestShift;
            named += g.betterElsewhere && g.bestShift == truth;
        } else if (g.start >= c.year) {
            // Dated right: as clean as the untouched series at the same years.
            const SegmentResult* same = segmentAt(before.series[c.series], g.start);
            ASSERT_NE(same, nullptr);
            EXPECT_EQ(g.flag(), same->flag()) << g.start;
        }
    }
    EXPECT_GE(wrong, 3);
    EXPECT_GE(named * 10, wrong * 8) << named << " of " << wrong;
    std::ostringstream report;
    writeReport(report, run, &after, "now");
    char expected[64];
    std::snprintf(expected, sizeof expected, "highest at %+d years", truth);
    EXPECT_NE(report.str().find(expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DatingFault,
    ::testing::Values(
        DatingFaultCase{"co021_642114_ring_1700_left_out", "co021.rwl", 4, 1700, 0, false},
        DatingFaultCase{"co021_642114_ring_1700_left_out_log_ar", "co021.rwl", 4, 1700, 0, true},
        DatingFaultCase{"co021_644143_two_false_rings_1600_log_ar", "co021.rwl", 17, 1600, 2, true},
        DatingFaultCase{"ca533_CAM141_ring_1500_left_out", "ca533.rwl", 23, 1500, 0, false},
        DatingFaultCase{"ca533_CAM141_ring_1500_left_out_log_ar", "ca533.rwl", 23, 1500, 0, true},
        DatingFaultCase{"ca533_CAM131_three_false_rings_1600", "ca533.rwl", 21, 1600, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Over every segment of the file, a segment marked better elsewhere must gain at least kClearGain
// in r at that position.
TEST(SegmentFlags, misdatedSegmentAboveTheCriticalLevelIsFlaggedB) {
    // CAM211 1025-1074 of ca533 clears the critical level at its dates and fits
    // far better one year earlier (figures from tests/data/rwl/figures.py).
    RunSetup run = setupFor(quendal_test::dataDir() + "/ca533.rwl");
    const AnalysisResult a = analyse(run);
    const SegmentResult* g = segmentAt(a.series[33], 1025);
    ASSERT_EQ(a.series[33].id, "CAM211");
    ASSERT_NE(g, nullptr);
    EXPECT_NEAR(g->r, 0.3769, 0.0001);
    EXPECT_NEAR(g->bestR, 0.7009, 0.0001);
    EXPECT_EQ(g->bestShift, -1);
    EXPECT_EQ(g->flag(), "B");
    // A gain of a few hundredths at another position is no B.
    for (const SeriesResult& s : a.series) {
        for (const SegmentResult& h : s.segments) {
            if (h.betterElsewhere) {
                EXPECT_GE(h.bestR - h.r, kClearGain) << s.id << " " << h.start;
            }
        }
    }
    std::ostringstream report;
    writeReport(report, run, &a, "now");
    EXPECT_NE(
        report.str().find("Segment 1025-1074  B  r =  0.377;  highest at -1 years: r = 0.701"),
        std::string::npos);
}

// Neither the program's nor the window's options may flag anything in the unaltered co021 file.
TEST(SegmentFlags, untouchedFileIsClean) {
    for (const bool window : {false, true}) {
        RunSetup run = setupFor(quendal_test::dataDir() + "/co021.rwl");
        run.options = window ? windowDefaults() : Options{};
        const AnalysisResult a = analyse(run);
        for (const SeriesResult& s : a.series)
            EXPECT_EQ(s.flaggedCount(), 0) << s.id << (window ? " log, AR" : "");
    }
}

// Each series is recomputed against a master built from every other series alone, over the dated
// set's whole span, at shift 0. Matching analyse to 1e-9 shows that a series' own values never
// enter the master it is compared with.
TEST(LeaveOneOut, eachSeriesIsCorrelatedWithTheMasterOfTheOthersAlone) {
    for (const bool window : {false, true}) {
        RunSetup run = setupFor(quendal_test::dataDir() + "/ca533.rwl");
        run.options = window ? windowDefaults() : Options{};
        const AnalysisResult a = analyse(run);
        std::vector<PreparedSeries> prepared;
        for (const Series& s : run.dated.series)
            prepared.push_back(prepareSeries(s, run.options));
        for (size_t k = 0; k < prepared.size(); ++k) {
            std::vector<PreparedSeries> others = prepared;
            others.erase(others.begin() + static_cast<long>(k));
            const PreparedSeries master =
                buildMaster(others, run.dated.firstYear(), run.dated.lastYear(), -1);
            for (const SegmentResult& g : a.series[k].segments) {
                if (std::isnan(g.r))
                    continue;
                EXPECT_NEAR(g.r, shiftedCorrelation(prepared[k], master, g.start, g.end, 0, false),
                            1e-9)
                    << a.series[k].id << " " << g.start << (window ? " log, AR" : "");
            }
        }
    }
}

// ---- absent rings under AR modelling, and why a segment is not checked ----

TEST(AbsentRings, withArModellingLeaveOutOnlyTheirOwnYears) {
    // co021 has absent rings in every series (642211: 41 of them).
    RunSetup run = setupFor(quendal_test::dataDir() + "/co021.rwl");
    // The test relies on absent rings being omitted by default.
    run.options.arModel = true;
    ASSERT_TRUE(run.options.omitAbsent);
    for (const Series& raw : run.dated.series) {
        const PreparedSeries p = prepareSeries(raw, run.options);
        // After the first arOrder values, a prepared value is NaN exactly where the raw ring is
        // zero or missing. The AR filter must not spread an absent year into its neighbours.
        for (size_t i = static_cast<size_t>(p.arOrder); i < p.values.size(); ++i)
            EXPECT_EQ(std::isnan(p.values[i]), raw.values[i] == 0.0 || std::isnan(raw.values[i]))
                << raw.id << " " << raw.firstYear + static_cast<int>(i);
    }
    const AnalysisResult a = analyse(run);
    for (const SeriesResult& s : a.series)
        for (const SegmentResult& g : s.segments)
            EXPECT_TRUE(g.notChecked.empty()) << s.id << " " << g.start << ": " << g.notChecked;
    // 642211 has 41 absent rings, yet none of its 20 segments, nor any of the file's 720, is left
    // unchecked.
    ASSERT_EQ(a.series[7].id, "642211");
    EXPECT_EQ(a.series[7].segments.size(), 20u);
    std::ostringstream report;
    writeReport(report, run, &a, "now");
    EXPECT_NE(report.str().find("Segments checked                         720\n"
                                "    Segments not checked (see part 6)          0\n"),
              std::string::npos);
}

struct NotCheckedCase {
    const char* name;
    bool arModel;
    int missingFrom, missingTo; // years of co021 641114 made missing
    const char* reason;
    friend void PrintTo(const NotCheckedCase& c, std::ostream* os) { *os << c.name; }
};

class NotChecked : public ::testing::TestWithParam<NotCheckedCase> {};

// Marks years of series 0 as kMissing, then checks that segment 1500–1549 has a NaN r and gives
// the expected reason. The report's summary count must equal the number of segments skipped across
// all series, printed in a six-wide field.
TEST_P(NotChecked, segmentSaysWhichYearsAreLacking) {
    const NotCheckedCase& c = GetParam();
    RunSetup run = setupFor(quendal_test::dataDir() + "/co021.rwl");
    run.options.arModel = c.arModel;
    Series& s = run.dated.series[0];
    for (int y = c.missingFrom; y <= c.missingTo; ++y)
        s.values[static_cast<size_t>(y - s.firstYear)] = kMissing;
    const AnalysisResult a = analyse(run);
    const SegmentResult* g = segmentAt(a.series[0], 1500);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(std::isnan(g->r));
    EXPECT_EQ(g->notChecked, c.reason);
    int skipped = 0;
    for (const SeriesResult& r : a.series)
        for (const SegmentResult& h : r.segments)
            skipped += !h.notChecked.empty();
    std::ostringstream report;
    writeReport(report, run, &a, "now");
    EXPECT_NE(report.str().find(std::string("Segment 1500-1549  not checked: ") + c.reason),
              std::string::npos);
    char summary[80];
    std::snprintf(summary, sizeof summary, "Segments not checked (see part 6)     %6d\n", skipped);
    EXPECT_NE(report.str().find(summary), std::string::npos);
}

// 50 years minus 40 missing minus 1 absent leaves 9. With AR, 50 − 30 − 3 − 5 leaves 12.
INSTANTIATE_TEST_SUITE_P(
    Rows, NotChecked,
    ::testing::Values(
        NotCheckedCase{"missing_block", false, 1500, 1539,
                       "only 9 of its years can be correlated (25 needed): 40 missing, 1 absent "
                       "and omitted"},
        NotCheckedCase{"missing_block_ar", true, 1500, 1529,
                       "only 12 of its years can be correlated (25 needed): 30 missing, 3 absent "
                       "and omitted, 5 without the years before them that the AR model needs"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the saved master ----

struct SavedMasterCase {
    const char* name;
    Options options;
    FileFormat format; // Compact or YearValue
    friend void PrintTo(const SavedMasterCase& c, std::ostream* os) { *os << c.name; }
};

class SavedMaster : public ::testing::TestWithParam<SavedMasterCase> {};

// The master is saved as text and read back. The header must say it is an index chronology and
// show -9999. The read-back series must hold the same span and values, within a tolerance that is
// wider for the compact format.
TEST_P(SavedMaster, isAnIndexChronologyThatReadsBackAsTheMaster) {
    const SavedMasterCase& c = GetParam();
    RunSetup run = setupFor(quendal_test::dataDir() + "/co021.rwl");
    run.job = "KIRVO";
    run.options = c.options;
    const AnalysisResult a = analyse(run);
    const bool compact = c.format == FileFormat::Compact;
    const std::string text =
        compact ? compactText(a.master, a.masterKind) : twoColumnText(a.master, a.masterHolds);
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_NE(header.find("index chronology"), std::string::npos) << header;
    EXPECT_NE(header.find("-9999"), std::string::npos) << header;

    const SeriesSet back = parseSeries(text, "KIRVO_master", c.format);
    ASSERT_EQ(back.series.size(), 1u);
    const Series& m = back.series[0];
    if (compact) {
        EXPECT_EQ(m.id, "KIRVOMDS"); // the description is no part of it
    }
    // The span of the years with data: residual and difference masters start
    // with years no residual or difference reaches yet (co021 has one series
    // alone there).
    const auto& v = a.master.values;
    const int lead = static_cast<int>(
        std::find_if(v.begin(), v.end(), [](double x) { return !std::isnan(x); }) - v.begin());
    const int trail = static_cast<int>(
        std::find_if(v.rbegin(), v.rend(), [](double x) { return !std::isnan(x); }) - v.rbegin());
    // The master starts with NaN years exactly when it holds AR residuals not kept in the master,
    // or first differences.
    EXPECT_EQ(lead > 0,
              (c.options.arModel && !c.options.keepArInMaster) || c.options.firstDifference);
    EXPECT_EQ(m.firstYear, a.master.firstYear + lead);
    EXPECT_EQ(m.lastYear(), a.master.lastYear() - trail);
    ASSERT_EQ(m.length(), a.master.length() - lead - trail);
    int negative = 0;
    for (size_t i = 0; i < m.values.size(); ++i) {
        const double want = v[i + static_cast<size_t>(lead)];
        negative += want < 0;
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(m.values[i])) << m.firstYear + static_cast<int>(i);
        else
            EXPECT_NEAR(m.values[i], want, compact ? 0.0005 : 0.00005)
                << m.firstYear + static_cast<int>(i);
    }
    EXPECT_EQ(negative, 0);
    EXPECT_NEAR(mean(a.master.values), 1.0, 0.1);
}

// Missing years inside the span are written as -9999 and read back as NaN. Missing years at either
// end are dropped. Here 1600 and 1607 fall away, leaving 1601–1606, six values, where 1603 and
// 1604 are NaN and 1605 is 1.2.
TEST(SavedMaster, yearsWithoutDataInsideTheSpanAreWrittenAsMissing) {
    Series m;
    m.id = "KIRVOMDS";
    m.firstYear = 1600;
    m.values = {kMissing, 1.1, 0.9, kMissing, kMissing, 1.2, 1.0, kMissing};
    for (const FileFormat format : {FileFormat::Compact, FileFormat::YearValue}) {
        const std::string text =
            format == FileFormat::Compact ? compactText(m, "index") : twoColumnText(m, "index");
        EXPECT_NE(text.find("-9999"), std::string::npos);
        const Series back = parseSeries(text, "m", format).series.at(0);
        EXPECT_EQ(back.firstYear, 1601);
        ASSERT_EQ(back.length(), 6);
        EXPECT_TRUE(std::isnan(back.values[2]) && std::isnan(back.values[3]));
        EXPECT_NEAR(back.values[4], 1.2, 0.0005);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SavedMaster,
    ::testing::Values(SavedMasterCase{"compact_window_defaults_log_ar_kept", windowDefaults(),
                                      FileFormat::Compact},
                      SavedMasterCase{"compact_program_defaults", Options{}, FileFormat::Compact},
                      SavedMasterCase{"two_columns_log_ar_residuals", with([](Options& o) {
                                          o.logTransform = true;
                                          o.arModel = true;
                                      }),
                                      FileFormat::YearValue},
                      SavedMasterCase{"two_columns_ar_residuals",
                                      with([](Options& o) { o.arModel = true; }),
                                      FileFormat::YearValue},
                      SavedMasterCase{"two_columns_first_differences",
                                      with([](Options& o) { o.firstDifference = true; }),
                                      FileFormat::YearValue}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- series that cannot take part ----

TEST(DegenerateSeries, areReportedAsNotUsableAndLeftOutOfEveryStatistic) {
    // Adds a constant series, an all-zero one, a single ring and an all-missing one, plus an
    // undated constant series. The usable results must equal those of the clean run in every
    // figure compared.
    RunSetup clean = setupFor(quendal_test::dataDir() + "/co021.rwl");
    clean.options = windowDefaults();
    RunSetup run = clean;
    auto add = [&](const char* id, int first, std::vector<double> values) {
        Series s;
        s.id = id;
        s.firstYear = first;
        s.values = std::move(values);
        run.dated.series.push_back(s);
    };
    add("FLAT", 1600, std::vector<double>(120, 1.25));
    add("NOGROW", 1500, std::vector<double>(80, 0.0));
    add("ONE", 1700, {0.8});
    add("GAPS", 1650, std::vector<double>(60, kMissing));
    // The undated set is created empty before the copy of the last dated series is pushed into it,
    // renamed and given constant values.
    run.undated = SeriesSet{};
    run.undated->series.push_back(run.dated.series.back());
    run.undated->series.back().id = "UFLAT";
    run.undated->series.back().values.assign(100, 2.0);

    // One more in front, so that nothing can pair results and series by position.
    run.dated.series.insert(run.dated.series.begin(), run.dated.series.back());
    run.dated.series.front().id = "FIRST";
    AnalysisResult a = analyse(run);
    const AnalysisResult b = analyse(clean);
    ASSERT_EQ(a.series.size(), clean.dated.series.size());
    for (size_t k = 0; k < a.series.size(); ++k) {
        EXPECT_EQ(a.series[k].id, b.series[k].id);
        EXPECT_EQ(a.series[k].r, b.series[k].r);
        EXPECT_EQ(a.series[k].pair.glk.percent, b.series[k].pair.glk.percent) << a.series[k].id;
    }
    ASSERT_EQ(a.unusable.size(), 6u);
    a.unusable.erase(a.unusable.begin());
    EXPECT_EQ(a.unusable[0].reason, "every measured ring 1.250 wide: nothing to correlate");
    EXPECT_EQ(a.unusable[1].reason, "every ring absent");
    EXPECT_EQ(a.unusable[2].reason, "a single ring");
    EXPECT_EQ(a.unusable[3].reason, "no measured rings");
    EXPECT_TRUE(a.unusable[4].undated);
    EXPECT_TRUE(a.undated.empty());
    EXPECT_EQ(a.intercorrelation, b.intercorrelation);
    EXPECT_EQ(a.master.firstYear, b.master.firstYear);
    EXPECT_EQ(a.master.values.size(), b.master.values.size());
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.absentByYear, b.absentByYear);

    std::ostringstream report, cleanReport;
    writeReport(report, run, &a, "now");
    writeReport(cleanReport, clean, &b, "now");
    const std::string text = report.str();
    // No figure of the degenerate series may reach the report as "nan".
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_NE(text.find("    NOGROW   (crossdated)  every ring absent\n"), std::string::npos);
    EXPECT_NE(text.find("    UFLAT    (undated)  every measured ring 2.000 wide"),
              std::string::npos);
    // The summary and the means of part 7 are those of the usable series alone.
    for (const char* line : {"    Number of dated series", "    Total rings in all dated series",
                             "    Absent rings   ", "  Mean of "}) {
        const size_t at = text.find(line), cleanAt = cleanReport.str().find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(
            text.substr(at, text.find('\n', at) - at),
            cleanReport.str().substr(cleanAt, cleanReport.str().find('\n', cleanAt) - cleanAt));
    }
}

// ---- placing undated series ----

struct PlacementCase {
    const char* name;
    const char* file;
    size_t series; // taken out of the dated set, a piece of it placed
    int offset, length;
    enum { TooShort, Clear, Uncertain } expect;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class UndatedPlacement : public ::testing::TestWithParam<PlacementCase> {};

// A piece of a withdrawn series, renumbered from year 1, is placed against the rest. The expected
// outcome decides which report phrases must appear.
TEST_P(UndatedPlacement, isPlacedOnlyWhenItCanBeAndSaysHowSureItIs) {
    const PlacementCase& c = GetParam();
    RunSetup run = setupFor(quendal_test::dataDir() + "/" + c.file);
    const Series whole = run.dated.series[c.series];
    run.dated.series.erase(run.dated.series.begin() + static_cast<long>(c.series));
    Series piece;
    piece.id = "PIECE";
    piece.firstYear = 1;
    piece.values.assign(whole.values.begin() + c.offset,
                        whole.values.begin() + c.offset + c.length);
    run.undated = SeriesSet{};
    run.undated->series.push_back(piece);
    // The second argument is the current year: no position may end after it, as
    // UndatedPlacementLimits shows.
    const AnalysisResult a = analyse(run, 2026);
    ASSERT_EQ(a.undated.size(), 1u);
    const UndatedResult& u = a.undated[0];
    std::ostringstream out;
    writeReport(out, run, &a, "now");
    const std::string report = out.str();
    switch (c.expect) {
    case PlacementCase::TooShort:
        EXPECT_TRUE(u.tooShort);
        EXPECT_TRUE(u.best.empty());
        EXPECT_NE(report.find("Too short to place: 6 rings, a position needs 50 years of overlap."),
                  std::string::npos);
        break;
    case PlacementCase::Clear:
        ASSERT_FALSE(u.best.empty());
        EXPECT_EQ(u.best[0].firstYear, whole.firstYear + c.offset);
        EXPECT_TRUE(u.clearlyAhead);
        EXPECT_GE(u.best[0].t - u.second.t, kClearLeadT);
        EXPECT_NE(report.find("the best position stands clearly ahead"), std::string::npos);
        break;
    case PlacementCase::Uncertain:
        ASSERT_FALSE(u.best.empty());
        EXPECT_FALSE(u.clearlyAhead);
        EXPECT_NE(report.find("NOT CLEARLY AHEAD"), std::string::npos);
        break;
    }
    if (!u.tooShort) {
        // The heading's 50 years are those of the spans; the Overlap column's
        // pairs may be fewer, and the heading says so.
        EXPECT_NE(report.find("spans overlap by at least 50 years"), std::string::npos);
        EXPECT_NE(report.find("Overlap: the pairs of rings correlated"), std::string::npos);
        EXPECT_GT(u.positionsTried, 500);
        EXPECT_NE(report.find("Positions tried: " + std::to_string(u.positionsTried)),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UndatedPlacement,
    ::testing::Values(PlacementCase{"co021_six_rings_too_short", "co021.rwl", 4, 100, 6,
                                    PlacementCase::TooShort},
                      PlacementCase{"co021_80_rings_placed_clearly", "co021.rwl", 4, 100, 80,
                                    PlacementCase::Clear},
                      // Lands at a wrong position whose t is 0.05 ahead of the next.
                      PlacementCase{"ca533_80_rings_uncertain", "ca533.rwl", 30, 582, 80,
                                    PlacementCase::Uncertain}),
    [](const auto& info) { return std::string(info.param.name); });

// Series 4 ends in 1963. An 80-ring piece overlapping by 50 may end up to 30 years later. With
// 1970 as the current year, the positions ending 1971–1993 are excluded, which is 23 fewer.
TEST(UndatedPlacementLimits, noPositionEndsAfterTheCurrentYear) {
    RunSetup run = setupFor(quendal_test::dataDir() + "/co021.rwl");
    Series piece = run.dated.series[4]; // ends 1963, the last year of the master
    piece.values.erase(piece.values.begin(), piece.values.end() - 80);
    piece.firstYear = 1;
    run.undated = SeriesSet{};
    run.undated->series.push_back(piece);
    const AnalysisResult later = analyse(run, 2026), sooner = analyse(run, 1970);
    // Positions may end 30 years after the master (an overlap of 50 years);
    // in 1970 those ending 1971 to 1993 do not exist yet.
    EXPECT_EQ(later.undated[0].positionsTried - sooner.undated[0].positionsTried, 23);
    for (const Placement& p : sooner.undated[0].best)
        EXPECT_LE(p.firstYear + 79, 1970);
    EXPECT_LE(sooner.undated[0].second.firstYear + 79, 1970);
}

// From series 1000 on the sequence number takes four digits: every table
// that numbers the series keeps its columns aligned for any count.
TEST(Report, sequenceNumbersKeepTheColumnsAlignedPastSeries999) {
    // 1000 series over 1900–1959 share one common signal plus their own noise, so they correlate.
    // exp keeps every width positive.
    RunSetup run;
    Normal noise(24);
    std::vector<double> common(60);
    for (double& c : common)
        c = noise();
    for (int k = 0; k < 1000; ++k) {
        Series s;
        s.id = "S" + std::to_string(k + 1);
        s.firstYear = 1900;
        for (int i = 0; i < 60; ++i)
            s.values.push_back(std::exp(0.3 * common[static_cast<size_t>(i)] + 0.2 * noise()));
        run.dated.series.push_back(s);
    }
    const AnalysisResult a = analyse(run);
    std::ostringstream out;
    writeReport(out, run, &a, "now");
    const std::string report = out.str();
    // The column where the id stands on each line that names series 999 or
    // 1000 after its number, and where "Series" stands in the headings.
    std::map<std::string, std::vector<size_t>> where;
    std::istringstream lines(report);
    std::string line;
    // Records the column of " S999 " and " S1000 " only where a digit, the sequence number, stands
    // just before. The heading's "Series" must sit one column after, because the match includes
    // the leading blank.
    while (std::getline(lines, line)) {
        for (const char* id : {" S999 ", " S1000 "}) {
            const size_t at = line.find(id);
            if (at != std::string::npos && at > 0 &&
                std::isdigit(static_cast<unsigned char>(line[at - 1])))
                where[id].push_back(at);
        }
        if (line.find("Seq Series") != std::string::npos)
            where["heading"].push_back(line.find("Series"));
    }
    // Series 999 must appear in four numbered tables, and S1000 must sit in the same columns.
    ASSERT_EQ(where[" S999 "].size(), 4u) << report.substr(0, 2000); // parts 5 and 7 (three tables)
    EXPECT_EQ(where[" S999 "], where[" S1000 "]);
    for (size_t at : where[" S999 "])
        EXPECT_EQ(at + 1, where["heading"].front());
    for (size_t at : where["heading"])
        EXPECT_EQ(at, where["heading"].front());
}

// A series moved far off its dates fits nowhere within ten years: the report
// says it may be misplaced further and points to the undated search, in place
// of a whole-series hint within ten years that would point the wrong way.
// The series at their true dates are not told so.
TEST(Report, seriesMisplacedByMoreThanTenYearsIsToldSo) {
    // Series 3 is moved 57 years, so only it may fit nowhere within ten years. Its entry, from "]
    // id " to the next "\n  [", must say so and give no whole-series hint.
    RunSetup run = setupFor(quendal_test::dataDir() + "/co021.rwl");
    run.dated.series[3].firstYear += 57;
    const std::string moved = run.dated.series[3].id;
    const AnalysisResult a = analyse(run);
    for (const SeriesResult& s : a.series)
        EXPECT_EQ(s.fitsNowhereWithin, s.id == moved) << s.id << " r " << s.bestShiftR;
    std::ostringstream out;
    writeReport(out, run, &a, "now");
    const std::string report = out.str();
    const size_t at = report.find("] " + moved + " ");
    ASSERT_NE(at, std::string::npos);
    const std::string entry = report.substr(at, report.find("\n  [", at) - at);
    EXPECT_NE(entry.find("no position within 10 years fits well"), std::string::npos) << entry;
    EXPECT_NE(entry.find("misplaced\n        by more than 10 years; place it as an undated series"),
              std::string::npos)
        << entry;
    EXPECT_EQ(entry.find("Whole series: higher at"), std::string::npos) << entry;
}
