#include "signal_pairs.h"

#include "parallel.h"
#include "stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

namespace quendal {

namespace {

using Mask = std::vector<std::uint64_t>; // bit t: a value in year from + t

// Below this many series a group's pairs cost more through its sums than one
// by one in the products of whole tiles.
constexpr size_t kBigGroup = 16;
// Series in a tile of the pair products (a multiple of 4, the kernel's block).
constexpr size_t kTile = 32;

// Each series over the common years, less its mean, scaled to length 1, added
// into `total`; false when it is constant there (Pearson's r has no value).
bool addStandardised(const YearSpan& s, int from, const std::vector<int>& years,
                     std::vector<double>& total, double* squares) {
    const double* x = s.values.data() + (from - s.first);
    double sx = 0;
    for (int t : years)
        sx += x[t];
    const double mean = sx / static_cast<double>(years.size());
    double sxx = 0;
    for (int t : years)
        sxx += (x[t] - mean) * (x[t] - mean);
    if (sxx <= 0)
        return false;
    const double scale = 1 / std::sqrt(sxx);
    double own = 0;
    for (size_t i = 0; i < years.size(); ++i) {
        const double z = (x[years[i]] - mean) * scale;
        total[i] += z;
        own += z * z;
    }
    if (squares)
        *squares += own;
    return true;
}

// One pair as the plain loop takes it: Pearson over the years both spans
// cover; nothing when it has no value or too few years.
std::optional<double> directPair(const YearSpan& x, const YearSpan& y, int from, int to,
                                 int minCommon) {
    const int need = std::max(minCommon, 3);
    const int lo = std::max({from, x.first, y.first});
    const int hi = std::min({to, x.last(), y.last()});
    if (hi - lo + 1 < need)
        return std::nullopt;
    int common = 0;
    const double r = pearson(x.values.data() + (lo - x.first), y.values.data() + (lo - y.first),
                             hi - lo + 1, &common);
    if (common < minCommon || std::isnan(r))
        return std::nullopt;
    return r;
}

// The wider vector units where the machine has them (the pair products are
// nearly all of the time of rbar over series of different spans).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define QUENDAL_WIDE_CLONES                                                                        \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QUENDAL_WIDE_CLONES
#endif

using Vec = double __attribute__((vector_size(32)));

// dots[i * kTile + j] = sum over t < length (a multiple of 4) of a_i[t] b_j[t],
// rows `stride` apart: four rows of each at a time, so that each value loaded
// serves four products.
QUENDAL_WIDE_CLONES
void tileProducts(const double* a, size_t strideA, const double* b, size_t strideB, size_t length,
                  double* dots) {
    for (size_t i = 0; i < kTile; i += 4)
        for (size_t j = 0; j < kTile; j += 4) {
            Vec acc[4][4] = {};
            for (size_t t = 0; t < length; t += 4) {
                Vec x[4], y[4];
#pragma GCC unroll 4
                for (size_t r = 0; r < 4; ++r) {
                    std::memcpy(&x[r], a + (i + r) * strideA + t, sizeof(Vec));
                    std::memcpy(&y[r], b + (j + r) * strideB + t, sizeof(Vec));
                }
#pragma GCC unroll 4
                for (size_t r = 0; r < 4; ++r)
#pragma GCC unroll 4
                    for (size_t c = 0; c < 4; ++c)
                        acc[r][c] += x[r] * y[c];
            }
            for (size_t r = 0; r < 4; ++r)
                for (size_t c = 0; c < 4; ++c)
                    dots[(i + r) * kTile + j + c] =
                        (acc[r][c][0] + acc[r][c][1]) + (acc[r][c][2] + acc[r][c][3]);
        }
}

// The series of the pair products: where each has values in the window
// (positions from `from`), and, for an unbroken run, the sums of its values
// and squares from the run's start, which give every pair's sums in the
// years both cover without a pass over them.
struct Member {
    size_t series; // index in the caller's list
    bool big;      // in a group whose pairs come from its sums
    bool run;      // values in every year from lo to hi
    int lo, hi;    // first and last position with a value
    double center; // subtracted from its values: sums of squares stay small
    size_t prefix; // run: offset of its sums in the prefix arrays
};

// Tiles of kTile members side by side, zero where a member has no value: the
// sum over years of the products of two rows is over the years both have.
// `values` are less each member's center; with a member that is no run the
// presence (1 or 0) and the squares too, for the sums over the common years.
struct Tile {
    size_t begin = 0, end = 0; // members
    int lo = 0, hi = 0;        // positions covered, from the first
    size_t stride = 0;         // per row: the positions and room for a block of 4
    bool gaps = false;
    std::vector<double> values, present, squares;
};

} // namespace

PairCorrelationSum correlationsOfAllPairs(const std::vector<YearSpan>& series, int from, int to,
                                          int minCommon) {
    PairCorrelationSum out;
    const int need = std::max(minCommon, 3);
    if (to - from + 1 < need)
        return out;
    const size_t width = static_cast<size_t>(to - from + 1);
    const size_t words = (width + 63) / 64;

    // Groups of the series with values in the same years of the window, in
    // the order of their first series; series with too few values take part
    // in no pair.
    std::map<Mask, size_t> groupOf;
    std::vector<const Mask*> masks;
    std::vector<std::vector<size_t>> members;
    std::vector<size_t> groupOfSeries(series.size(), SIZE_MAX);
    std::vector<Member> all;
    Mask mask(words);
    for (size_t k = 0; k < series.size(); ++k) {
        const YearSpan& s = series[k];
        std::fill(mask.begin(), mask.end(), 0);
        int count = 0, lo = -1, hi = -1;
        for (int y = std::max(from, s.first); y <= std::min(to, s.last()); ++y)
            if (!std::isnan(s.at(y))) {
                const int t = y - from;
                mask[static_cast<size_t>(t) / 64] |= std::uint64_t{1} << (t % 64);
                ++count;
                if (lo < 0)
                    lo = t;
                hi = t;
            }
        if (count < need)
            continue;
        const auto [it, added] = groupOf.emplace(mask, members.size());
        if (added) {
            masks.push_back(&it->first);
            members.emplace_back();
        }
        members[it->second].push_back(k);
        groupOfSeries[k] = it->second;
        all.push_back({k, false, count == hi - lo + 1, lo, hi, 0, 0});
    }
    for (Member& m : all)
        m.big = members[groupOfSeries[m.series]].size() >= kBigGroup;

    auto direct = [&](size_t i, size_t j) {
        if (const std::optional<double> r = directPair(series[i], series[j], from, to, minCommon)) {
            out.sum += *r;
            ++out.pairs;
        }
    };

    // The pairs within the large groups and between them, from the groups' sums.
    std::vector<int> years;
    std::vector<double> zg, zh;
    for (size_t g = 0; g < members.size(); ++g)
        for (size_t h = g; h < members.size(); ++h) {
            const std::vector<size_t>& a = members[g];
            const std::vector<size_t>& b = members[h];
            if (a.size() < kBigGroup || b.size() < kBigGroup)
                continue;
            years.clear();
            for (size_t w = 0; w < words; ++w)
                for (std::uint64_t bits = (*masks[g])[w] & (*masks[h])[w]; bits; bits &= bits - 1)
                    years.push_back(static_cast<int>(w * 64) + std::countr_zero(bits));
            if (static_cast<int>(years.size()) < need)
                continue;
            if (g == h) {
                // Sum over pairs of z_i z_j = (|sum z|^2 - sum |z|^2) / 2.
                zg.assign(years.size(), 0.0);
                double squares = 0;
                long valid = 0;
                for (size_t k : a)
                    valid += addStandardised(series[k], from, years, zg, &squares);
                double total = 0;
                for (double z : zg)
                    total += z * z;
                out.sum += (total - squares) / 2;
                out.pairs += valid * (valid - 1) / 2;
            } else if (a.size() * b.size() <= a.size() + b.size()) {
                for (size_t i : a)
                    for (size_t j : b)
                        i < j ? direct(i, j) : direct(j, i);
            } else {
                zg.assign(years.size(), 0.0);
                zh.assign(years.size(), 0.0);
                long validG = 0, validH = 0;
                for (size_t k : a)
                    validG += addStandardised(series[k], from, years, zg, nullptr);
                for (size_t k : b)
                    validH += addStandardised(series[k], from, years, zh, nullptr);
                double dot = 0;
                for (size_t i = 0; i < years.size(); ++i)
                    dot += zg[i] * zh[i];
                out.sum += dot;
                out.pairs += validG * validH;
            }
        }

    // Every other pair (one of them in no large group) from the products of
    // tiles of series, which cost a fraction of a pass over each pair when
    // the spans differ and the groups stay small.
    if (std::all_of(all.begin(), all.end(), [](const Member& m) { return m.big; }))
        return out;
    // The large groups' series first, those with gaps last, each part by its
    // first year: a tile covers few more years than its series do.
    std::stable_sort(all.begin(), all.end(), [](const Member& x, const Member& y) {
        if (x.big != y.big)
            return x.big;
        if (x.run != y.run)
            return x.run;
        return x.lo < y.lo;
    });
    const size_t firstSmall = static_cast<size_t>(
        std::find_if(all.begin(), all.end(), [](const Member& m) { return !m.big; }) - all.begin());
    auto valueAt = [&](const Member& m, int t) { return series[m.series].at(from + t); };
    std::vector<double> runSum, runSquares; // per run: from its start, one more than its years
    for (Member& m : all) {
        double sum = 0;
        int count = 0;
        for (int t = m.lo; t <= m.hi; ++t)
            if (const double v = valueAt(m, t); !std::isnan(v)) {
                sum += v;
                ++count;
            }
        m.center = sum / count;
        if (!m.run)
            continue;
        m.prefix = runSum.size();
        double s = 0, q = 0;
        runSum.push_back(0);
        runSquares.push_back(0);
        for (int t = m.lo; t <= m.hi; ++t) {
            const double y = valueAt(m, t) - m.center;
            runSum.push_back(s += y);
            runSquares.push_back(q += y * y);
        }
    }
    std::vector<Tile> tiles((all.size() + kTile - 1) / kTile);
    for (size_t k = 0; k < tiles.size(); ++k) {
        Tile& tile = tiles[k];
        tile.begin = k * kTile;
        tile.end = std::min(all.size(), tile.begin + kTile);
        tile.lo = all[tile.begin].lo;
        tile.hi = all[tile.begin].hi;
        for (size_t i = tile.begin; i < tile.end; ++i) {
            tile.lo = std::min(tile.lo, all[i].lo);
            tile.hi = std::max(tile.hi, all[i].hi);
            tile.gaps = tile.gaps || !all[i].run;
        }
        tile.stride = (static_cast<size_t>(tile.hi - tile.lo + 1) + 3 + 3) / 4 * 4;
        tile.values.assign(kTile * tile.stride, 0.0);
        if (tile.gaps) {
            tile.present.assign(kTile * tile.stride, 0.0);
            tile.squares.assign(kTile * tile.stride, 0.0);
        }
        for (size_t i = tile.begin; i < tile.end; ++i) {
            const Member& m = all[i];
            const size_t row = (i - tile.begin) * tile.stride;
            for (int t = m.lo; t <= m.hi; ++t) {
                const double v = valueAt(m, t);
                if (std::isnan(v))
                    continue;
                const size_t at = row + static_cast<size_t>(t - tile.lo);
                const double y = v - m.center;
                tile.values[at] = y;
                if (tile.gaps) {
                    tile.present[at] = 1;
                    tile.squares[at] = y * y;
                }
            }
        }
    }

    // Tile pairs in a fixed order, each summed apart: the total does not
    // depend on which core took which.
    std::vector<std::pair<size_t, size_t>> tilePairs;
    for (size_t a = 0; a < tiles.size(); ++a)
        for (size_t b = a; b < tiles.size(); ++b)
            if (tiles[b].end > firstSmall &&
                std::min(tiles[a].hi, tiles[b].hi) - std::max(tiles[a].lo, tiles[b].lo) + 1 >= need)
                tilePairs.push_back({a, b});
    std::vector<PairCorrelationSum> partial(tilePairs.size());
    auto pairsOfTiles = [&](size_t p) {
        const Tile& ta = tiles[tilePairs[p].first];
        const Tile& tb = tiles[tilePairs[p].second];
        const int c0 = std::max(ta.lo, tb.lo), c1 = std::min(ta.hi, tb.hi);
        // Past the common years one of the two rows is zero (or padding).
        const size_t length = (static_cast<size_t>(c1 - c0 + 1) + 3) / 4 * 4;
        const size_t offA = static_cast<size_t>(c0 - ta.lo), offB = static_cast<size_t>(c0 - tb.lo);
        auto products = [&](const std::vector<double>& x, const std::vector<double>& y,
                            std::vector<double>& dots) {
            dots.resize(kTile * kTile);
            tileProducts(x.data() + offA, ta.stride, y.data() + offB, tb.stride, length,
                         dots.data());
        };
        std::vector<double> xy, count, sumA, sumB, squaresA, squaresB;
        products(ta.values, tb.values, xy);
        const bool gaps = ta.gaps || tb.gaps;
        if (gaps) {
            // A run's presence and squares are its values' own, kept only
            // where a tile holds a series with gaps.
            std::vector<double> ownPresentA, ownSquaresA, ownPresentB, ownSquaresB;
            auto filled = [&](const Tile& t, std::vector<double>& present,
                              std::vector<double>& squares) {
                if (t.gaps)
                    return;
                present.assign(t.values.size(), 0.0);
                squares.assign(t.values.size(), 0.0);
                for (size_t i = t.begin; i < t.end; ++i) {
                    const Member& m = all[i];
                    const size_t row = (i - t.begin) * t.stride;
                    for (int u = m.lo; u <= m.hi; ++u) {
                        const size_t at = row + static_cast<size_t>(u - t.lo);
                        present[at] = 1;
                        squares[at] = t.values[at] * t.values[at];
                    }
                }
            };
            filled(ta, ownPresentA, ownSquaresA);
            filled(tb, ownPresentB, ownSquaresB);
            const std::vector<double>& pa = ta.gaps ? ta.present : ownPresentA;
            const std::vector<double>& qa = ta.gaps ? ta.squares : ownSquaresA;
            const std::vector<double>& pb = tb.gaps ? tb.present : ownPresentB;
            const std::vector<double>& qb = tb.gaps ? tb.squares : ownSquaresB;
            products(pa, pb, count);
            products(ta.values, pb, sumA);
            products(pa, tb.values, sumB);
            products(qa, pb, squaresA);
            products(pa, qb, squaresB);
        }
        PairCorrelationSum& sum = partial[p];
        for (size_t i = ta.begin; i < ta.end; ++i)
            for (size_t j = std::max(tb.begin, &ta == &tb ? i + 1 : 0); j < tb.end; ++j) {
                const Member& x = all[i];
                const Member& y = all[j];
                if (x.big && y.big)
                    continue;
                const int lo = std::max(x.lo, y.lo), hi = std::min(x.hi, y.hi);
                if (hi - lo + 1 < need)
                    continue;
                const size_t at = (i - ta.begin) * kTile + (j - tb.begin);
                double n, sx, sy, qx, qy;
                if (!gaps) {
                    auto between = [&](const std::vector<double>& prefix, const Member& m) {
                        return prefix[m.prefix + static_cast<size_t>(hi - m.lo + 1)] -
                               prefix[m.prefix + static_cast<size_t>(lo - m.lo)];
                    };
                    n = hi - lo + 1;
                    sx = between(runSum, x);
                    sy = between(runSum, y);
                    qx = between(runSquares, x);
                    qy = between(runSquares, y);
                } else {
                    n = count[at];
                    sx = sumA[at];
                    sy = sumB[at];
                    qx = squaresA[at];
                    qy = squaresB[at];
                    if (n < need)
                        continue;
                }
                const double vx = qx - sx * sx / n, vy = qy - sy * sy / n;
                // A series (nearly) constant in the common years: its r, if
                // any, only as the plain loop rounds it.
                if (!(vx > 1e-10 * qx) || !(vy > 1e-10 * qy)) {
                    const std::optional<double> r =
                        directPair(series[std::min(x.series, y.series)],
                                   series[std::max(x.series, y.series)], from, to, minCommon);
                    if (r) {
                        sum.sum += *r;
                        ++sum.pairs;
                    }
                    continue;
                }
                sum.sum += (xy[at] - sx * sy / n) / std::sqrt(vx * vy);
                ++sum.pairs;
            }
    };
    if (tilePairs.size() > 4)
        parallelFor(tilePairs.size(), pairsOfTiles);
    else
        for (size_t p = 0; p < tilePairs.size(); ++p)
            pairsOfTiles(p);
    for (const PairCorrelationSum& s : partial) {
        out.sum += s.sum;
        out.pairs += s.pairs;
    }
    return out;
}

} // namespace quendal
