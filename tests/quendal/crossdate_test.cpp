// The sign-agreement and t-value statistics and the chronology signal against
// values worked by hand, and against an independent computation on two real
// series (tests/data/rwl/README.md gives it).
#include "test_paths.h"

#include "analysis.h"
#include "crossdate.h"
#include "readers.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <gtest/gtest.h>

using namespace quendal;
using quendal_test::dataDir;
using quendal_test::samplesDir;

namespace {

const double kNan = NAN;

PairStatistics pairOf(const std::vector<double>& raw, const std::vector<double>& index, int first,
                      const std::vector<double>& mWidths, const std::vector<double>& mIndex,
                      int mFirst, int shift, PairOptions o = {}) {
    return pairStatistics({first, raw, index}, {mFirst, mIndex, mWidths}, shift, o);
}

} // namespace

TEST(Gleichlaeufigkeit, countsAgreeingIntervalsWithLevelOnesAsHalf) {
    // Intervals: up/up, up/down, down/down, level/level -> 2.5 of 4.
    const std::vector<double> x{1, 2, 3, 2, 2}, y{1, 3, 2, 1, 1};
    const GlkResult g = gleichlaeufigkeit(x.data(), y.data(), 5);
    EXPECT_EQ(g.intervals, 4);
    EXPECT_DOUBLE_EQ(g.percent, 62.5);
    // One side level, the other moving: one half as well.
    const std::vector<double> a{1, 1, 2}, b{1, 2, 1};
    EXPECT_DOUBLE_EQ(gleichlaeufigkeit(a.data(), b.data(), 3).percent, 25.0);
}

TEST(Gleichlaeufigkeit, skipsIntervalsWithAMissingValue) {
    const std::vector<double> x{1, kNan, 3, 4}, y{1, 2, 3, 5};
    const GlkResult g = gleichlaeufigkeit(x.data(), y.data(), 4);
    EXPECT_EQ(g.intervals, 1);
    EXPECT_DOUBLE_EQ(g.percent, 100.0);
    const std::vector<double> none{kNan, kNan};
    EXPECT_TRUE(std::isnan(gleichlaeufigkeit(none.data(), y.data(), 2).percent));
    EXPECT_EQ(gleichlaeufigkeit(none.data(), y.data(), 2).level, 0);
}

TEST(Gleichlaeufigkeit, significanceFromTheNormalApproximation) {
    // n = 100: sd 5%; one-sided 1.645, 2.326, 3.090 sd above 50%.
    EXPECT_EQ(glkLevel(58.2, 100), 0);
    EXPECT_EQ(glkLevel(58.3, 100), 1);
    EXPECT_EQ(glkLevel(61.6, 100), 1);
    EXPECT_EQ(glkLevel(61.7, 100), 2);
    EXPECT_EQ(glkLevel(65.4, 100), 2);
    EXPECT_EQ(glkLevel(65.5, 100), 3);
    EXPECT_EQ(glkLevel(30.0, 100), 0); // opposed movement is no match
    EXPECT_STREQ(glkMark(0), "");
    EXPECT_STREQ(glkMark(3), "***");
}

TEST(Transforms, bailliePilcherAgainstTheFiveYearMean) {
    const std::vector<double> x{2, 2, 8, 2, 2, 2};
    const std::vector<double> t = bailliePilcherTransform(x, true);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_TRUE(std::isnan(t[0]) && std::isnan(t[1]) && std::isnan(t[4]) && std::isnan(t[5]));
    EXPECT_NEAR(t[2], std::log(250.0), 1e-12); // 100 * 8 / 3.2
    EXPECT_NEAR(t[3], std::log(62.5), 1e-12);  // 100 * 2 / 3.2
    // A missing value leaves every window that holds it without a value.
    const std::vector<double> gap{2, 2, 8, 2, 2, kNan, 2, 2, 2, 2, 2};
    const std::vector<double> g = bailliePilcherTransform(gap, true);
    EXPECT_FALSE(std::isnan(g[2]));
    for (size_t i = 3; i <= 7; ++i)
        EXPECT_TRUE(std::isnan(g[i])) << i;
    EXPECT_NEAR(g[8], std::log(100.0), 1e-12);
}

TEST(Transforms, hollsteinIsTheLogRatioOfNeighbours) {
    const std::vector<double> x{1, 2, 4, 2};
    const std::vector<double> t = hollsteinTransform(x, true);
    EXPECT_TRUE(std::isnan(t[0]));
    EXPECT_NEAR(t[1], 100 * std::log(2.0), 1e-12);
    EXPECT_NEAR(t[2], 100 * std::log(2.0), 1e-12);
    EXPECT_NEAR(t[3], -100 * std::log(2.0), 1e-12);
}

TEST(Transforms, absentRingsAreNeverALogarithmOfZero) {
    const std::vector<double> x{2, 0, 4};
    // Omitted: no value where the absent ring takes part.
    for (double v : hollsteinTransform(x, true))
        EXPECT_TRUE(std::isnan(v));
    // Included: half the narrowest ring (1) stands for it.
    const std::vector<double> t = hollsteinTransform(x, false);
    EXPECT_NEAR(t[1], 100 * std::log(0.5), 1e-12);
    EXPECT_NEAR(t[2], 100 * std::log(4.0), 1e-12);
    const std::vector<double> b =
        bailliePilcherTransform(std::vector<double>{2, 2, 0, 2, 2}, false);
    EXPECT_NEAR(b[2], std::log(100.0 * 1 / 1.8), 1e-12);
    for (double v : bailliePilcherTransform(std::vector<double>{0, 0, 0, 0, 0}, false))
        EXPECT_TRUE(std::isnan(v));
}

TEST(PairStatistics, placesTheSeriesAtTheShift) {
    // Master years 10..29. The series holds the master's years 20..29 and
    // three more, written as years 3..15: at shift +17 it meets the master
    // over ten years with identical values.
    std::vector<double> master(20);
    for (size_t i = 0; i < master.size(); ++i)
        master[i] = 1.0 + 0.5 * std::sin(1.7 * static_cast<double>(i)) + 0.01 * i;
    std::vector<double> own(master.begin() + 10, master.end());
    own.insert(own.end(), {0.7, 1.6, 1.1});
    const PairStatistics at = pairOf(own, own, 3, master, master, 10, 17);
    EXPECT_EQ(at.overlap, 10);
    EXPECT_NEAR(at.r, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(at.glk.percent, 100.0);
    EXPECT_EQ(at.glk.intervals, 9);
    EXPECT_EQ(at.glk.level, 2); // z = 0.5 * 2 sqrt(9) = 3: beyond 99%, short of 99.9%
    EXPECT_EQ(at.tbpPairs, 6);  // both need two neighbours each side
    EXPECT_TRUE(std::isinf(at.tbp));
    EXPECT_EQ(at.thoPairs, 9);
    EXPECT_TRUE(std::isinf(at.tho));
    const PairStatistics off = pairOf(own, own, 3, master, master, 10, 16);
    EXPECT_EQ(off.overlap, 11);
    EXPECT_LT(off.r, 0.9);
    EXPECT_LT(off.glk.percent, 100.0);
    // No year in common: nothing to report, no failure.
    const PairStatistics none = pairOf(own, own, 3, master, master, 10, -50);
    EXPECT_EQ(none.overlap, 0);
    EXPECT_TRUE(std::isnan(none.r) && std::isnan(none.glk.percent) && std::isnan(none.tbp) &&
                std::isnan(none.tho));
}

TEST(PairStatistics, absentRingsFollowTheOption) {
    const std::vector<double> raw{2, 1, 0, 3, 2, 4, 1, 2}, master{2, 1, 3, 3, 2, 4, 1, 2};
    PairOptions omit;
    const PairStatistics a = pairOf(raw, raw, 0, master, master, 0, 0, omit);
    EXPECT_EQ(a.glk.intervals, 5); // the two intervals touching the absent ring drop out
    EXPECT_DOUBLE_EQ(a.glk.percent, 100.0);
    PairOptions keep;
    keep.omitAbsent = false;
    const PairStatistics k = pairOf(raw, raw, 0, master, master, 0, 0, keep);
    EXPECT_EQ(k.glk.intervals, 7);
    // 1 -> 0 falls while 1 -> 3 rises; 0 -> 3 rises while 3 -> 3 stays: 5.5 of 7
    EXPECT_DOUBLE_EQ(k.glk.percent, 100.0 * 5.5 / 7);
    EXPECT_FALSE(std::isnan(k.tho));
    EXPECT_EQ(k.thoPairs, 7);
}

TEST(PairStatistics, masterOfOthersTakesTheOwnYearsFromTheOthers) {
    const std::vector<double> mIndex{1, 2, 3, 4, 5}, mWidths{5, 4, 3, 2, 1};
    const std::vector<double> oIndex{20, 30}, oWidths{40, kNan};
    const MasterValues m = masterOfOthers({10, mIndex, mWidths}, {11, oIndex, oWidths});
    EXPECT_EQ(m.first, 10);
    EXPECT_EQ(m.index, (std::vector<double>{1, 20, 30, 4, 5}));
    ASSERT_EQ(m.widths.size(), 5u);
    EXPECT_EQ(m.widths[1], 40);
    EXPECT_TRUE(std::isnan(m.widths[2])); // the others have no value there: none
    EXPECT_EQ(m.widths[3], 2);
}

TEST(WidthChronology, meanOfRelativeWidthsLeavingOneOut) {
    const std::vector<double> s1{1, 2, 3}, s2{4, kNan, 8};
    const std::vector<YearSpan> all{{0, s1}, {1, s2}};
    const std::vector<double> c = widthChronology(all, 0, 3, -1, true);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_NEAR(c[1], (1.0 + 4.0 / 6) / 2, 1e-12);
    EXPECT_DOUBLE_EQ(c[2], 1.5);
    EXPECT_NEAR(c[3], 8.0 / 6, 1e-12);
    const std::vector<double> without = widthChronology(all, 0, 3, 0, true);
    EXPECT_TRUE(std::isnan(without[0]) && std::isnan(without[2]));
    EXPECT_NEAR(without[1], 4.0 / 6, 1e-12);
}

TEST(Signal, rbarAndEpsOfThreeSeries) {
    // Deviations from the mean give r(a,b) = r(a,c) = 8/10, r(b,c) = 3/10.
    const std::vector<double> a{1, 2, 3, 4, 5}, b{2, 1, 4, 3, 5}, c{1, 3, 2, 5, 4};
    std::vector<YearSpan> set{{0, a}, {0, b}, {0, c}};
    SignalStrength s = signalStrength(set, 0, 4, 5);
    EXPECT_EQ(s.pairs, 3);
    EXPECT_NEAR(s.rbar, 1.9 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(s.depth, 3.0);
    EXPECT_NEAR(s.eps, 1.9 / (1 + 2 * 1.9 / 3), 1e-12);
    // A series with two years in common with the others adds depth, no pair.
    const std::vector<double> d{2, 3};
    set.push_back({3, d});
    s = signalStrength(set, 0, 4, 5);
    EXPECT_EQ(s.pairs, 3);
    EXPECT_NEAR(s.depth, 17.0 / 5, 1e-12);
    EXPECT_NEAR(s.eps, 3.4 * (1.9 / 3) / (1 + 2.4 * (1.9 / 3)), 1e-12);
    // Too few years for any pair: no figure rather than a wrong one.
    s = signalStrength(set, 0, 4, 6);
    EXPECT_EQ(s.pairs, 0);
    EXPECT_TRUE(std::isnan(s.rbar) && std::isnan(s.eps));
}

TEST(Signal, runningWindowsAreTheSegments) {
    std::vector<double> a(100), b(100);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = std::sin(0.9 * static_cast<double>(i));
        b[i] = i < 50 ? a[i] : std::cos(2.3 * static_cast<double>(i)); // agree, then not
    }
    const std::vector<YearSpan> set{{1000, a}, {1000, b}};
    const std::vector<SignalStrength> w = runningSignal(set, 1000, 1099, 50, 25, 25);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].first, 1000);
    EXPECT_EQ(w[0].last, 1049);
    EXPECT_EQ(w[2].first, 1050);
    EXPECT_NEAR(w[0].rbar, 1.0, 1e-12);
    EXPECT_NEAR(w[0].eps, 1.0, 1e-12);
    EXPECT_LT(w[2].eps, kEpsThreshold);
}

// The figures the report prints come from the one pair function: r and the
// overlap of the segment analysis and of the placements are the same numbers.
TEST(PairStatistics, agreeWithTheAnalysisCorrelations) {
    for (const bool prewhiten : {false, true}) {
        RunSetup run;
        run.dated = readSeriesFile(samplesDir() + "/test2.rwl", FileFormat::Tucson01);
        run.undated = readSeriesFile(samplesDir() + "/test.rwl", FileFormat::Tucson01);
        run.options.arModel = prewhiten;
        run.options.logTransform = prewhiten;
        const AnalysisResult a = analyse(run);
        for (const SeriesResult& s : a.series) {
            EXPECT_EQ(s.pair.r, s.r) << s.id;
            EXPECT_EQ(s.pair.overlap, s.pairs) << s.id;
            EXPECT_FALSE(std::isnan(s.pair.glk.percent)) << s.id;
            EXPECT_FALSE(std::isnan(s.pair.tbp)) << s.id;
            EXPECT_FALSE(std::isnan(s.pair.tho)) << s.id;
        }
        // The width chronologies are those of the plain function.
        std::vector<YearSpan> raw;
        for (const Series& s : run.dated.series)
            raw.push_back({s.firstYear, s.values});
        const std::vector<double> all =
            widthChronology(raw, a.master.firstYear, a.master.lastYear(), -1, true);
        ASSERT_EQ(all.size(), a.masterWidths.size());
        auto same = [](double x, double y) {
            return std::isnan(x) ? std::isnan(y) : std::fabs(x - y) < 1e-12;
        };
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_TRUE(same(a.masterWidths[i], all[i])) << i;
        for (size_t k = 0; k < a.series.size(); ++k) {
            const SeriesResult& s = a.series[k];
            const std::vector<double> others =
                widthChronology(raw, s.firstYear, s.lastYear, static_cast<int>(k), true);
            ASSERT_EQ(others.size(), s.othersWidths.size());
            for (size_t i = 0; i < others.size(); ++i)
                EXPECT_TRUE(same(s.othersWidths[i], others[i])) << s.id << " " << i;
        }
        ASSERT_FALSE(a.undated.empty());
        for (const UndatedResult& u : a.undated)
            for (const Placement& p : u.best) {
                EXPECT_EQ(p.pair.r, p.r) << u.id << " at " << p.firstYear;
                EXPECT_EQ(p.pair.t, p.t) << u.id << " at " << p.firstYear;
                EXPECT_EQ(p.pair.overlap, p.overlap) << u.id << " at " << p.firstYear;
            }
        EXPECT_GT(a.signal.pairs, 0);
        EXPECT_GT(a.signal.eps, 0.85); // the samples share a strong signal
        EXPECT_EQ(a.running.size(), a.segmentStarts.size());
    }
}

// Two real series and five for the signal, against the computation with
// numpy and scipy written out in tests/data/rwl/README.md.
TEST(RealSeries, agreeWithAnIndependentComputation) {
    const SeriesSet set = readSeriesFile(dataDir() + "/co021.rwl", FileFormat::Tucson01);
    auto byId = [&](const char* id) -> const Series& {
        for (const Series& s : set.series)
            if (s.id == id)
                return s;
        throw std::runtime_error(std::string("no series ") + id);
    };
    const Series& a = byId("641114");
    const Series& b = byId("641121");
    // Series b as the master: the statistics do not depend on its level.
    const PairStatistics p = pairStatistics({a.firstYear, a.values, a.values},
                                            {b.firstYear, b.values, b.values}, 0, PairOptions{});
    EXPECT_EQ(p.glk.intervals, 637);
    EXPECT_NEAR(p.glk.percent, 79.8273155416, 1e-9);
    EXPECT_EQ(p.glk.level, 3);
    EXPECT_EQ(p.tbpPairs, 564);
    EXPECT_NEAR(p.tbp, 28.5453140667, 1e-8);
    EXPECT_EQ(p.thoPairs, 637);
    EXPECT_NEAR(p.tho, 32.0426579619, 1e-8);

    std::vector<std::vector<double>> widths;
    std::vector<YearSpan> five;
    for (const char* id : {"641114", "641121", "641132", "641143", "642114"}) {
        widths.push_back(byId(id).values);
        for (double& v : widths.back())
            if (v == 0)
                v = kNan; // absent rings left out, as in the notes
    }
    int first = 1 << 30, last = -(1 << 30);
    for (size_t k = 0; k < widths.size(); ++k) {
        const Series& s = byId(std::array{"641114", "641121", "641132", "641143", "642114"}[k]);
        five.push_back({s.firstYear, widths[k]});
        first = std::min(first, s.firstYear);
        last = std::max(last, s.lastYear());
    }
    EXPECT_EQ(first, 1237);
    EXPECT_EQ(last, 1963);
    const SignalStrength s = signalStrength(five, first, last, 50);
    EXPECT_EQ(s.pairs, 10);
    EXPECT_NEAR(s.rbar, 0.761878004348, 1e-11);
    EXPECT_NEAR(s.depth, 4.774415405777, 1e-11);
    EXPECT_NEAR(s.eps, 0.938559374668, 1e-11);
}
