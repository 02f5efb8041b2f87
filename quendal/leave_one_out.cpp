#include "leave_one_out.h"

#include "parallel.h"
#include "stats.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quendal {

namespace {

// The sorted values but the one at `skip`, in order.
struct Others {
    const double* v;
    size_t count; // of the others
    size_t skip;

    size_t at(size_t t) const { return t < skip ? t : t + 1; } // position among all
    double operator[](size_t t) const { return v[at(t)]; }
};

// The first t in [0, n] where pred(t) is false (pred true then false),
// searched outward from `hint` first: the windows of one year's iterations and
// of neighbouring positions lie close together.
template <typename Pred> size_t partitionFrom(size_t n, size_t hint, Pred pred) {
    hint = std::min(hint, n);
    size_t lo = 0, hi = n;
    if (hint < n && pred(hint)) {
        lo = hint + 1;
        for (size_t step = 1;; step *= 2) {
            const size_t probe = hint + step;
            if (probe >= n)
                break;
            if (!pred(probe)) {
                hi = probe;
                break;
            }
            lo = probe + 1;
        }
    } else {
        hi = hint;
        for (size_t step = 1;; step *= 2) {
            if (hint < step)
                break;
            const size_t probe = hint - step;
            if (pred(probe)) {
                lo = probe + 1;
                break;
            }
            hi = probe;
        }
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Sums of the powers 0..5 of the values' deviations from an anchor (a value
// near the middle), accumulated outward from the anchor's position: a window
// around the anchor never carries the rounding of far values.
struct PowerSums {
    static constexpr size_t kPowers = 6;
    double anchor = 0;
    std::vector<std::array<double, kPowers>> q; // q[i]: signed sum between the middle and i

    void build(const double* v, size_t n, size_t mid) {
        anchor = v[mid];
        q.assign(n + 1, {});
        for (size_t i = mid; i < n; ++i) {
            const double y = v[i] - anchor;
            double p = 1;
            for (size_t k = 0; k < kPowers; ++k, p *= y)
                q[i + 1][k] = q[i][k] + p;
        }
        for (size_t i = mid; i-- > 0;) {
            const double y = v[i] - anchor;
            double p = 1;
            for (size_t k = 0; k < kPowers; ++k, p *= y)
                q[i][k] = q[i + 1][k] - p;
        }
    }
    // Adds the sums over the positions [a, b).
    void add(size_t a, size_t b, std::array<double, kPowers>& s) const {
        for (size_t k = 0; k < kPowers; ++k)
            s[k] += q[b][k] - q[a][k];
    }
};

struct Hints {
    size_t up = 0, lo = 0, hi = 0;
};

// biweightMeanFrom(others, median, MAD) of the values but the one at j, each
// step's sums over the window from the power sums.
// One set of sums for each value the median of the others can be near.
using CentralSums = std::array<PowerSums, 3>;

double biweightWithout(const std::vector<double>& v, size_t j, const CentralSums& central,
                       Hints& hints) {
    const Others w{v.data(), v.size() - 1, j};
    const size_t n = w.count;
    if (n == 0)
        return NAN;
    if (n == 1)
        return w[0];
    if (n == 2)
        return (w[0] + w[1]) / 2;
    const size_t m = n / 2;
    const double med = n % 2 ? w[m] : (w[m] + w[m - 1]) / 2;
    // The deviations below the median (walking down from `up`) and above it
    // (walking up) are two increasing sequences; the MAD is the m-th of their
    // merge (with the one before it for an even count).
    const size_t up = partitionFrom(n, hints.up, [&](size_t t) { return w[t] < med; });
    hints.up = up;
    const size_t nBelow = up, nAbove = n - up;
    auto below = [&](size_t i) { return std::fabs(w[up - 1 - i] - med); };
    auto above = [&](size_t i) { return std::fabs(w[up + i] - med); };
    auto kth = [&](size_t k) {
        // i of the first k + 1 come from below: the least i with below(i) at
        // or above the last taken from above.
        const size_t take = k + 1;
        size_t lo = take > nAbove ? take - nAbove : 0, hi = std::min(take, nBelow);
        while (lo < hi) {
            const size_t i = lo + (hi - lo) / 2;
            if (below(i) < above(take - i - 1))
                lo = i + 1;
            else
                hi = i;
        }
        const size_t fromAbove = take - lo;
        const double a = lo > 0 ? below(lo - 1) : -INFINITY;
        const double b = fromAbove > 0 ? above(fromAbove - 1) : -INFINITY;
        return std::max(a, b);
    };
    const double cur = kth(m);
    const double mad = n % 2 ? cur : (cur + kth(m - 1)) / 2;
    if (!(mad > 0))
        return med;
    // The sums anchored nearest the median: the iteration stays within a
    // fraction of its window of it, and the window holds the anchor (a far
    // anchor, as when the others' median jumps over a gap, loses the window's
    // detail in the rounding of large powers).
    const PowerSums* nearest = &central[0];
    for (const PowerSums& c : central)
        if (std::fabs(c.anchor - med) < std::fabs(nearest->anchor - med))
            nearest = &c;
    const PowerSums& sums = *nearest;

    const double scale = 9 * mad, scale2 = scale * scale;
    double center = med;
    for (int iter = 0; iter < 10; ++iter) {
        // The values with weight: |(x - center) / scale| < 1, a run of positions.
        const size_t lo =
            partitionFrom(n, hints.lo, [&](size_t t) { return (w[t] - center) / scale <= -1; });
        const size_t hi =
            partitionFrom(n, hints.hi, [&](size_t t) { return (w[t] - center) / scale < 1; });
        hints.lo = lo;
        hints.hi = hi;
        if (lo >= hi)
            break;
        std::array<double, PowerSums::kPowers> s{};
        const size_t a = w.at(lo), b = w.at(hi - 1) + 1;
        if (j >= a && j < b) {
            sums.add(a, j, s);
            sums.add(j + 1, b, s);
        } else {
            sums.add(a, b, s);
        }
        // Moments of d = x - center from those of x - anchor.
        const double f = sums.anchor - center, f2 = f * f, f3 = f2 * f, f4 = f3 * f, f5 = f4 * f;
        const double d1 = s[1] + f * s[0];
        const double d2 = s[2] + 2 * f * s[1] + f2 * s[0];
        const double d3 = s[3] + 3 * f * s[2] + 3 * f2 * s[1] + f3 * s[0];
        const double d4 = s[4] + 4 * f * s[3] + 6 * f2 * s[2] + 4 * f3 * s[1] + f4 * s[0];
        const double d5 =
            s[5] + 5 * f * s[4] + 10 * f2 * s[3] + 10 * f3 * s[2] + 5 * f4 * s[1] + f5 * s[0];
        // Weights (1 - d^2 / scale^2)^2 expanded.
        const double sw = s[0] - 2 * d2 / scale2 + d4 / (scale2 * scale2);
        const double swd = d1 - 2 * d3 / scale2 + d5 / (scale2 * scale2);
        if (!(sw > 0))
            break;
        const double next = center + swd / sw;
        const bool settled = std::fabs(next - center) < 1e-7 * scale;
        center = next;
        if (settled)
            break;
    }
    return center;
}

void biweightsWithoutEach(const std::vector<double>& sorted, CentralSums& central,
                          std::vector<double>& out) {
    out.assign(sorted.size(), NAN);
    // Without one value the median is at one of the three middle places or
    // between two of them.
    if (sorted.size() > 3)
        for (size_t i = 0; i < central.size(); ++i)
            central[i].build(sorted.data(), sorted.size(), sorted.size() / 2 - 1 + i);
    Hints hints;
    for (size_t j = 0; j < sorted.size(); ++j)
        out[j] = biweightWithout(sorted, j, central, hints);
}

} // namespace

std::vector<double> biweightsWithoutEach(const std::vector<double>& sorted) {
    CentralSums central;
    std::vector<double> out;
    biweightsWithoutEach(sorted, central, out);
    return out;
}

LeaveOneOutMasters::LeaveOneOutMasters(const std::vector<PreparedSeries>& series, int firstYear,
                                       int lastYear)
    : first(firstYear) {
    const size_t years = lastYear >= firstYear ? static_cast<size_t>(lastYear - firstYear + 1) : 0;
    center.assign(years, NAN);
    depth.assign(years, 0);
    seriesFirst_.resize(series.size());
    without_.resize(series.size());
    for (size_t k = 0; k < series.size(); ++k) {
        seriesFirst_[k] = series[k].firstYear;
        without_[k].assign(series[k].values.size(), NAN);
    }
    // The values of each year with their series, year after year in one
    // array, filled series by series (each series' values lie together).
    struct Entry {
        double value;
        size_t series;
    };
    auto yearIndex = [&](size_t k, size_t i) {
        return static_cast<long>(series[k].firstYear) + static_cast<long>(i) - firstYear;
    };
    std::vector<size_t> start(years + 1, 0);
    for (size_t k = 0; k < series.size(); ++k)
        for (size_t i = 0; i < series[k].values.size(); ++i) {
            const long at = yearIndex(k, i);
            if (!std::isnan(series[k].values[i]) && at >= 0 && at < static_cast<long>(years))
                ++start[static_cast<size_t>(at) + 1];
        }
    for (size_t i = 0; i < years; ++i)
        start[i + 1] += start[i];
    std::vector<Entry> entries(start[years]);
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (size_t k = 0; k < series.size(); ++k)
            for (size_t i = 0; i < series[k].values.size(); ++i) {
                const long at = yearIndex(k, i);
                if (!std::isnan(series[k].values[i]) && at >= 0 && at < static_cast<long>(years))
                    entries[next[static_cast<size_t>(at)]++] = {series[k].values[i], k};
            }
    }
    // Years apart on the cores: each writes only its own year's places.
    parallelFor(years, [&](size_t i) {
        const int y = firstYear + static_cast<int>(i);
        std::vector<double> values, out;
        CentralSums central;
        const auto begin = entries.begin() + static_cast<long>(start[i]);
        const auto end = entries.begin() + static_cast<long>(start[i + 1]);
        std::sort(begin, end, [](const Entry& a, const Entry& b) { return a.value < b.value; });
        values.reserve(static_cast<size_t>(end - begin));
        for (auto e = begin; e != end; ++e)
            values.push_back(e->value);
        center[i] = sortedBiweight(values);
        depth[i] = static_cast<int>(values.size());
        biweightsWithoutEach(values, central, out);
        for (size_t p = 0; p < values.size(); ++p) {
            const size_t k = begin[static_cast<long>(p)].series;
            without_[k][static_cast<size_t>(y - seriesFirst_[k])] = out[p];
        }
    });
    // Where a series has no value its master is the master of all.
    for (size_t k = 0; k < series.size(); ++k)
        for (size_t i = 0; i < series[k].values.size(); ++i) {
            const long at = yearIndex(k, i);
            if (std::isnan(series[k].values[i]) && at >= 0 && at < static_cast<long>(years))
                without_[k][i] = center[static_cast<size_t>(at)];
        }
}

PreparedSeries LeaveOneOutMasters::masterWithout(int skip, int from, int to) const {
    PreparedSeries m;
    m.id = "MASTER";
    m.firstYear = from;
    const std::vector<double>& own = without_[static_cast<size_t>(skip)];
    const int ownFirst = seriesFirst_[static_cast<size_t>(skip)];
    for (int y = from; y <= to; ++y) {
        const long at = static_cast<long>(y) - ownFirst;
        m.values.push_back(at >= 0 && at < static_cast<long>(own.size())
                               ? own[static_cast<size_t>(at)]
                               : center[static_cast<size_t>(y - first)]);
    }
    m.indices = m.values;
    return m;
}

} // namespace quendal
