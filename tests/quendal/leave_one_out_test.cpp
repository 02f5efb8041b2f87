// The fast masters of the others and rbar's grouped pairs against the plain
// computations they replace: the biweight mean of the other values found
// afresh, and Pearson's r of every pair one by one.
#include "crossdate.h"
#include "leave_one_out.h"
#include "masters.h"
#include "parallel.h"
#include "stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace quendal;

namespace {

double uniform(std::mt19937_64& engine) {
    return static_cast<double>(engine() >> 11) / 9007199254740992.0;
}

// Both missing, or within `tolerance` of each other.
testing::AssertionResult close(double a, double b, double tolerance) {
    if ((std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << a << " and " << b << " differ by " << a - b;
}

struct ValuesCase {
    std::string name;
    std::vector<double> values;
};

void PrintTo(const ValuesCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<double> spread(int n, double centre, double width, uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(centre + width * (uniform(engine) + uniform(engine) + uniform(engine) - 1.5));
    return v;
}

std::vector<ValuesCase> valuesCases() {
    std::vector<ValuesCase> cases;
    for (int n = 1; n <= 7; ++n)
        cases.push_back({"only_" + std::to_string(n) + "_values", spread(n, 1, 0.4, 10 + n)});
    cases.push_back({"site_of_300", spread(300, 1, 0.5, 1)});
    std::vector<double> ties;
    for (int i = 0; i < 101; ++i)
        ties.push_back(1 + (i % 3) * 0.25);
    cases.push_back({"three_values_many_ties", ties});
    cases.push_back({"all_equal", std::vector<double>(9, 0.7)});
    std::vector<double> mostlyEqual(11, 1.0);
    mostlyEqual[0] = 0.2;
    mostlyEqual[10] = 3.0;
    mostlyEqual[5] = 1.1;
    cases.push_back({"mad_zero_but_for_one", mostlyEqual});
    std::vector<double> halfTied(20, 0.5);
    for (int i = 0; i < 10; ++i)
        halfTied[static_cast<size_t>(i)] = 0.5 + 0.1 * i;
    cases.push_back({"half_tied_at_the_median", halfTied});
    std::vector<double> outliers = spread(60, 1, 0.3, 2);
    outliers[3] = 1e6;
    outliers[7] = -5e5;
    outliers[9] = 40;
    cases.push_back({"far_outliers", outliers});
    cases.push_back({"large_offset", spread(80, 1e4, 0.01, 3)});
    std::vector<double> clusters = spread(30, -1, 0.2, 4);
    for (double x : spread(31, 1, 0.2, 5))
        clusters.push_back(x);
    cases.push_back({"two_clusters", clusters});
    // Without one of the far pair the median jumps down to the close pair.
    cases.push_back({"far_pair_among_four", {1.1217, 1.1533, 173.38, 262.53}});
    std::vector<double> farClusters = spread(50, 1, 0.2, 8);
    for (double x : spread(50, 1000, 0.2, 9))
        farClusters.push_back(x);
    cases.push_back({"two_far_clusters_of_equal_size", farClusters});
    std::vector<double> heavy;
    std::mt19937_64 engine(12);
    for (int i = 0; i < 90; ++i)
        heavy.push_back(std::tan(3.14159 * (uniform(engine) - 0.5)));
    cases.push_back({"heavy_tails", heavy});
    std::vector<double> edges = spread(40, 0, 0.1, 6);
    for (double x : spread(30, 0, 0.05, 7))
        edges.push_back(x + 0.85); // near the edge of the biweight's window
    cases.push_back({"values_near_the_window_edge", edges});
    return cases;
}

class WithoutEach : public testing::TestWithParam<ValuesCase> {};

TEST_P(WithoutEach, isTheBiweightMeanOfTheOthersFoundAfresh) {
    std::vector<double> sorted = GetParam().values;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<double> fast = biweightsWithoutEach(sorted);
    ASSERT_EQ(fast.size(), sorted.size());
    std::vector<double> all = sorted;
    EXPECT_EQ(sortedBiweight(sorted), biweightMean(all));
    for (size_t j = 0; j < sorted.size(); ++j) {
        std::vector<double> others = GetParam().values; // unsorted, as a plain master takes them
        others.erase(std::find(others.begin(), others.end(), sorted[j]));
        const double direct = biweightMean(others);
        EXPECT_TRUE(close(fast[j], direct, 1e-9 * std::max(1.0, std::fabs(direct))))
            << "without " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutEach, testing::ValuesIn(valuesCases()),
                         [](const auto& info) { return info.param.name; });

// Series of different spans with gaps: years with many series, with a few
// and with one only, and a value shared by many series.
std::vector<PreparedSeries> ragged(int count, uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::vector<PreparedSeries> out;
    for (int k = 0; k < count; ++k) {
        PreparedSeries p;
        p.id = "S" + std::to_string(k);
        p.firstYear = 1000 + static_cast<int>(uniform(engine) * 80) - (k == 0 ? 40 : 0);
        const int length = 20 + static_cast<int>(uniform(engine) * 100) + (k == 1 ? 60 : 0);
        for (int i = 0; i < length; ++i) {
            const double u = uniform(engine);
            p.values.push_back(u < 0.08 ? kMissing : u < 0.2 ? 0.5 : 0.3 + uniform(engine));
        }
        p.indices = p.values;
        out.push_back(p);
    }
    return out;
}

TEST(LeaveOneOutMasters, eachIsTheMasterOfTheOthersBuiltAfresh) {
    for (const int count : {1, 2, 3, 40}) {
        const std::vector<PreparedSeries> series = ragged(count, 20 + count);
        int first = 1 << 30, last = -(1 << 30);
        for (const PreparedSeries& p : series) {
            first = std::min(first, p.firstYear);
            last = std::max(last, p.firstYear + static_cast<int>(p.values.size()) - 1);
        }
        const LeaveOneOutMasters fast(series, first, last);
        std::vector<int> depth;
        const PreparedSeries all = buildMaster(series, first, last, -1, &depth);
        EXPECT_EQ(fast.depth, depth);
        ASSERT_EQ(fast.center.size(), all.values.size());
        for (size_t i = 0; i < all.values.size(); ++i) // sums in another order
            EXPECT_TRUE(close(fast.center[i], all.values[i], 1e-12))
                << count << " series, year " << i;
        for (int k = 0; k < count; ++k) {
            const PreparedSeries direct = buildMaster(series, first, last, k);
            const PreparedSeries m = fast.masterWithout(k, first, last);
            ASSERT_EQ(m.values.size(), direct.values.size());
            for (size_t i = 0; i < m.values.size(); ++i)
                EXPECT_TRUE(close(m.values[i], direct.values[i], 1e-12))
                    << count << " series, without " << k << ", year " << first + i;
        }
    }
}

// rbar of `spans` over [from, to] against Pearson's r of every pair one by one.
void expectPlainRbar(const std::vector<YearSpan>& spans, int from, int to, int minCommon) {
    double sum = 0;
    int pairs = 0;
    for (size_t i = 0; i < spans.size(); ++i)
        for (size_t j = i + 1; j < spans.size(); ++j) {
            std::vector<double> a, b;
            for (int y = from; y <= to; ++y) {
                a.push_back(spans[i].at(y));
                b.push_back(spans[j].at(y));
            }
            int common = 0;
            const double r = pearson(a.data(), b.data(), static_cast<int>(a.size()), &common);
            if (common >= minCommon && !std::isnan(r)) {
                sum += r;
                ++pairs;
            }
        }
    const SignalStrength s = signalStrength(spans, from, to, minCommon);
    EXPECT_EQ(s.pairs, pairs) << from << "-" << to;
    ASSERT_GT(pairs, 0);
    EXPECT_NEAR(s.rbar, sum / pairs, 1e-12) << from << "-" << to;
}

TEST(SignalPairs, rbarOfGroupedPairsIsTheMeanOfEveryPairsCorrelation) {
    // Groups of series with the same years (whole span, a gap in common, a
    // later start), constant series, and series of their own.
    std::mt19937_64 engine(5);
    std::vector<std::vector<double>> values;
    std::vector<int> firsts;
    for (int k = 0; k < 60; ++k) {
        const int kind = k % 6;
        std::vector<double> v(120);
        for (double& x : v)
            x = uniform(engine);
        int first = 1500;
        if (kind == 1)
            for (int i = 30; i < 40; ++i)
                v[static_cast<size_t>(i)] = kMissing;
        if (kind == 2)
            first = 1550;
        if (kind == 3 && k < 12)
            std::fill(v.begin(), v.end(), 0.4); // no variation: no r
        if (kind == 4)
            first = 1400 + k; // spans of their own
        if (kind == 5)
            v.resize(12); // too short for most windows
        values.push_back(v);
        firsts.push_back(first);
    }
    std::vector<YearSpan> spans;
    for (size_t k = 0; k < values.size(); ++k)
        spans.push_back({firsts[k], values[k]});
    for (const auto& [from, to, minCommon] : std::vector<std::tuple<int, int, int>>{
             {1400, 1700, 50}, {1525, 1574, 25}, {1500, 1511, 3}})
        expectPlainRbar(spans, from, to, minCommon);
}

TEST(SignalPairs, rbarOverMixedSpansIsTheMeanOfEveryPairsCorrelation) {
    // One site's trees cored at different ages (no two spans alike, the pairs
    // come from the products of tiles), beside a large group of one span with
    // its own pairs, series with missing years, a constant stretch, values far
    // from zero, and one series pushed far away.
    std::mt19937_64 engine(11);
    std::vector<double> climate(600);
    for (double& c : climate)
        c = uniform(engine) - 0.5;
    std::vector<std::vector<double>> values;
    std::vector<int> firsts;
    for (int k = 0; k < 260; ++k) {
        int first = 1500 + static_cast<int>(150 * uniform(engine));
        int length = 250 + static_cast<int>(150 * uniform(engine));
        if (k % 7 == 0) { // the large group: one span
            first = 1520;
            length = 300;
        }
        std::vector<double> v(static_cast<size_t>(length));
        const double level = k % 11 == 0 ? 1000 : 1;
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = level + climate[static_cast<size_t>(first - 1500) + i] + uniform(engine);
        if (k % 5 == 1) // missing years
            for (size_t i = 20 + static_cast<size_t>(k % 13); i < v.size(); i += 37)
                v[i] = kMissing;
        if (k % 9 == 2) // constant in some windows
            std::fill(v.begin() + 60, v.begin() + 130, 0.7);
        if (k == 3)
            first = 1000; // shares no years with the others
        values.push_back(std::move(v));
        firsts.push_back(first);
    }
    std::vector<YearSpan> spans;
    for (size_t k = 0; k < values.size(); ++k)
        spans.push_back({firsts[k], values[k]});
    for (const auto& [from, to, minCommon] :
         std::vector<std::tuple<int, int, int>>{{1000, 2100, 50},
                                                {1500, 2049, 50},
                                                {1575, 1624, 25},
                                                {1600, 1649, 50},
                                                {1640, 1659, 3}})
        expectPlainRbar(spans, from, to, minCommon);
}

TEST(ParallelFor, runsEachIndexOnceAndPassesOnTheFirstFailure) {
    std::vector<std::atomic<int>> runs(1000);
    parallelFor(runs.size(), [&](size_t i) { ++runs[i]; });
    for (const std::atomic<int>& r : runs)
        EXPECT_EQ(r.load(), 1);
    parallelFor(0, [](size_t) { FAIL() << "nothing to run"; });
    EXPECT_THROW(parallelFor(100,
                             [](size_t i) {
                                 if (i == 37)
                                     throw std::runtime_error("series 37");
                             }),
                 std::runtime_error);
}

} // namespace
