#include "signal_pairs.h"

#include "parallel.h"
#include "stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

namespace quendal {

namespace {

using Mask = std::vector<std::uint64_t>; // bit t: a value in year from + t

// The size from which a group's pairs come from its sums: the one at which
// the two ways cost least together, roughly counted. A group's sums take a
// pass over its series for every other large group (and its own), where the
// products of tiles take about an eighth of a pass, and a fixed amount, for
// each pair.
size_t largeGroupSize(const std::vector<std::vector<size_t>>& members, size_t width) {
    std::vector<size_t> sizes;
    double n = 0;
    for (const std::vector<size_t>& m : members) {
        sizes.push_back(m.size());
        n += static_cast<double>(m.size());
    }
    const double years = static_cast<double>(width);
    size_t best = SIZE_MAX;
    double least = n * n / 2 * (years / 8 + 24);
    for (const size_t size : {2, 3, 4, 6, 8, 12, 16, 24, 32, 64, 128}) {
        double large = 0, groups = 0;
        for (const size_t s : sizes)
            if (s >= size) {
                large += static_cast<double>(s);
                ++groups;
            }
        const double cost =
            (groups + 1) * large * years + (n * n - large * large) / 2 * (years / 8 + 24);
        if (cost < least) {
            least = cost;
            best = size;
        }
    }
    return best;
}

// Series in a tile of the pair products (a multiple of 4, the kernel's block).
constexpr size_t kTile = 32;

// Each series over the common years, less its mean, scaled to length 1, added
// into `total`; false when it is constant there (Pearson's r has no value).
// Its sums in the order Pearson's r of one pair takes them: a series constant
// there is left out, or not, as there.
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

// A large group: series with values in the same years. Its standardised
// values summed over all those years are kept for every partner that has
// them all; for a partner with a stretch of them, each member's values less
// its mean, and the sums of those and of their squares before each year, give
// the member's mean and spread in the stretch without a pass over it.
struct LargeGroup {
    const std::vector<size_t>* members = nullptr;
    std::vector<int> years; // positions from the window's first year
    std::vector<double> whole;
    long wholeValid = 0;
    double wholeSquares = 0;
    std::vector<double> centered, before; // per member: years.size(), and 2 (years.size() + 1)

    // Adds the standardised values of the members in `common` (the group's
    // years or some of them) into `total`; returns how many are not constant there.
    long addInto(const std::vector<YearSpan>& series, int from, const std::vector<int>& common,
                 std::vector<double>& total, double* squares);
};

long LargeGroup::addInto(const std::vector<YearSpan>& series, int from,
                         const std::vector<int>& common, std::vector<double>& total,
                         double* squares) {
    const size_t count = years.size();
    if (common.size() == count) {
        if (whole.empty()) {
            whole.assign(count, 0.0);
            for (size_t k : *members)
                wholeValid += addStandardised(series[k], from, years, whole, &wholeSquares);
        }
        for (size_t i = 0; i < count; ++i)
            total[i] += whole[i];
        if (squares)
            *squares += wholeSquares;
        return wholeValid;
    }
    const size_t k0 = static_cast<size_t>(
        std::lower_bound(years.begin(), years.end(), common.front()) - years.begin());
    const size_t n = common.size();
    long valid = 0;
    if (k0 + n > count || years[k0 + n - 1] != common.back()) { // not one stretch
        for (size_t k : *members)
            valid += addStandardised(series[k], from, common, total, squares);
        return valid;
    }
    if (centered.empty()) {
        centered.resize(members->size() * count);
        before.resize(members->size() * (count + 1) * 2);
        for (size_t m = 0; m < members->size(); ++m) {
            const YearSpan& s = series[(*members)[m]];
            const double* x = s.values.data() + (from - s.first);
            double center = 0;
            for (int t : years)
                center += x[t];
            center /= static_cast<double>(count);
            double* c = centered.data() + m * count;
            double* b = before.data() + m * (count + 1) * 2;
            b[0] = b[1] = 0;
            for (size_t i = 0; i < count; ++i) {
                c[i] = x[years[i]] - center;
                b[2 * i + 2] = b[2 * i] + c[i];
                b[2 * i + 3] = b[2 * i + 1] + c[i] * c[i];
            }
        }
    }
    for (size_t m = 0; m < members->size(); ++m) {
        const double* c = centered.data() + m * count + k0;
        const double* b = before.data() + m * (count + 1) * 2;
        const double sum = b[2 * (k0 + n)] - b[2 * k0];
        const double sumSquares = b[2 * (k0 + n) + 1] - b[2 * k0 + 1];
        const double mean = sum / static_cast<double>(n);
        const double sxx = sumSquares - sum * mean;
        if (!(sxx > 1e-10 * sumSquares)) { // (nearly) constant: as the plain passes round it
            valid += addStandardised(series[(*members)[m]], from, common, total, squares);
            continue;
        }
        const double scale = 1 / std::sqrt(sxx);
        double own = 0;
        for (size_t i = 0; i < n; ++i) {
            const double z = (c[i] - mean) * scale;
            total[i] += z;
            own += z * z;
        }
        if (squares)
            *squares += own;
        ++valid;
    }
    return valid;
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
// nearly all of the time of rbar over series of different spans). Not under
// ThreadSanitizer: the clones are chosen by a resolver that runs before its
// runtime is ready, and the program dies at its start.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) &&       \
    !defined(__SANITIZE_THREAD__)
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

// The sums of a pair over the years both have, their values less each one's
// center: count, sums, sums of squares and of products.
struct PairSums {
    size_t count = 0;
    double n[kTile * kTile], sx[kTile * kTile], sy[kTile * kTile], qx[kTile * kTile],
        qy[kTile * kTile], xy[kTile * kTile];
    unsigned short first[kTile * kTile], second[kTile * kTile]; // rows in the two tiles
};

// Pearson's r of each pair from its sums, in a loop of its own (no lookups
// between the divisions); NaN where a series is (nearly) constant in the pair's years, whose r only
// the plain loop's rounding decides.
QUENDAL_WIDE_CLONES
void correlationsFromSums(const PairSums& p, double* r) {
    for (size_t k = 0; k < p.count; ++k) {
        const double meanX = p.sx[k] / p.n[k], meanY = p.sy[k] / p.n[k];
        const double vx = p.qx[k] - p.sx[k] * meanX, vy = p.qy[k] - p.sy[k] * meanY;
        const bool varies = vx > 1e-10 * p.qx[k] && vy > 1e-10 * p.qy[k];
        r[k] = varies ? (p.xy[k] - p.sx[k] * meanY) / std::sqrt(vx * vy) : NAN;
    }
}

// The series of the pair products: where each has values in the window
// (positions from `from`).
struct Member {
    size_t series; // index in the caller's list
    bool big;      // in a group whose pairs come from its sums
    bool run;      // values in every year from lo to hi
    int lo, hi;    // first and last position with a value
    double center; // subtracted from its values: sums of squares stay small
};

// Tiles of kTile members side by side, zero where a member has no value: the
// sum over years of the products of two rows is over the years both have.
// `values` are less each member's center. When every member is an unbroken
// run, the sums of each row's values and squares up to each position give a
// pair's sums over the years both cover without a pass over them (kept with
// the tile: the pairs of two tiles look up nothing else); otherwise the
// presence (1 or 0) and the squares, whose products give those sums.
struct Tile {
    size_t begin = 0, end = 0; // members
    int lo = 0, hi = 0;        // positions covered, from the first
    size_t stride = 0;         // per row: the positions and room for a block of 4
    bool gaps = false;
    std::vector<double> values, present, squares;
    // Before each position (stride + 1 of them), for each row: the sum of
    // its values and of their squares, position by position. The pairs of two
    // tiles look up the rows of one at the first and last years of the
    // other's series (or their whole sums): a few positions, each one block.
    std::vector<double> positionBefore;
    const double* atPosition(size_t position, size_t row) const {
        return positionBefore.data() + (position * kTile + row) * 2;
    }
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
        all.push_back({k, false, count == hi - lo + 1, lo, hi, 0});
    }
    const size_t largeGroup = largeGroupSize(members, width);
    for (Member& m : all)
        m.big = members[groupOfSeries[m.series]].size() >= largeGroup;

    // The pairs within the large groups and between them, from the groups' sums.
    std::vector<LargeGroup> large;
    for (const std::vector<size_t>& m : members) {
        if (m.size() < largeGroup)
            continue;
        LargeGroup& group = large.emplace_back();
        group.members = &m;
        const Mask& own = *masks[static_cast<size_t>(&m - members.data())];
        for (size_t w = 0; w < words; ++w)
            for (std::uint64_t bits = own[w]; bits; bits &= bits - 1)
                group.years.push_back(static_cast<int>(w * 64) + std::countr_zero(bits));
    }
    std::vector<int> years;
    std::vector<double> zg, zh;
    for (size_t g = 0; g < large.size(); ++g)
        for (size_t h = g; h < large.size(); ++h) {
            LargeGroup& a = large[g];
            LargeGroup& b = large[h];
            years.clear();
            std::set_intersection(a.years.begin(), a.years.end(), b.years.begin(), b.years.end(),
                                  std::back_inserter(years));
            if (static_cast<int>(years.size()) < need)
                continue;
            if (g == h) {
                // Sum over pairs of z_i z_j = (|sum z|^2 - sum |z|^2) / 2.
                zg.assign(years.size(), 0.0);
                double squares = 0;
                const long valid = a.addInto(series, from, years, zg, &squares);
                double total = 0;
                for (double z : zg)
                    total += z * z;
                out.sum += (total - squares) / 2;
                out.pairs += valid * (valid - 1) / 2;
            } else {
                zg.assign(years.size(), 0.0);
                zh.assign(years.size(), 0.0);
                const long validG = a.addInto(series, from, years, zg, nullptr);
                const long validH = b.addInto(series, from, years, zh, nullptr);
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
    for (Member& m : all) {
        double sum = 0;
        int count = 0;
        for (int t = m.lo; t <= m.hi; ++t)
            if (const double v = valueAt(m, t); !std::isnan(v)) {
                sum += v;
                ++count;
            }
        m.center = sum / count;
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
        } else {
            tile.positionBefore.assign((tile.stride + 1) * kTile * 2, 0.0);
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
            if (tile.gaps)
                continue;
            double sum = 0, squares = 0;
            for (size_t t = 0; t < tile.stride; ++t) {
                const double y = tile.values[row + t];
                sum += y;
                squares += y * y;
                double* at = tile.positionBefore.data() + ((t + 1) * kTile + (i - tile.begin)) * 2;
                at[0] = sum;
                at[1] = squares;
            }
        }
    }

    // Tile pairs in a fixed order, each summed apart: the total does not
    // depend on which core took which.
    // Those with the same second tile one after another: its sums stay in
    // the cache from one to the next.
    std::vector<std::pair<size_t, size_t>> tilePairs;
    for (size_t b = 0; b < tiles.size(); ++b)
        for (size_t a = 0; a <= b; ++a)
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
        auto sums = std::make_unique<PairSums>();
        for (size_t i = ta.begin; i < ta.end; ++i) {
            const Member& x = all[i];
            const size_t rowA = i - ta.begin;
            for (size_t j = std::max(tb.begin, &ta == &tb ? i + 1 : 0); j < tb.end; ++j) {
                const Member& y = all[j];
                if (x.big && y.big)
                    continue;
                const int lo = std::max(x.lo, y.lo), hi = std::min(x.hi, y.hi);
                if (hi - lo + 1 < need)
                    continue;
                const size_t rowB = j - tb.begin;
                const size_t at = rowA * kTile + rowB;
                double n, sx, sy, qx, qy;
                if (!gaps) {
                    // A row's sums before its first year are 0 and from its
                    // last year on its whole sums: the positions looked up are
                    // the first and last years of the two tiles' series.
                    const size_t lo0 = static_cast<size_t>(lo), hi1 = static_cast<size_t>(hi + 1);
                    const double* a0 = ta.atPosition(lo0 - static_cast<size_t>(ta.lo), rowA);
                    const double* a1 = ta.atPosition(hi1 - static_cast<size_t>(ta.lo), rowA);
                    const double* b0 = tb.atPosition(lo0 - static_cast<size_t>(tb.lo), rowB);
                    const double* b1 = tb.atPosition(hi1 - static_cast<size_t>(tb.lo), rowB);
                    n = hi - lo + 1;
                    sx = a1[0] - a0[0];
                    sy = b1[0] - b0[0];
                    qx = a1[1] - a0[1];
                    qy = b1[1] - b0[1];
                } else {
                    n = count[at];
                    sx = sumA[at];
                    sy = sumB[at];
                    qx = squaresA[at];
                    qy = squaresB[at];
                    if (n < need)
                        continue;
                }
                const size_t k = sums->count++;
                sums->n[k] = n;
                sums->sx[k] = sx;
                sums->sy[k] = sy;
                sums->qx[k] = qx;
                sums->qy[k] = qy;
                sums->xy[k] = xy[at];
                sums->first[k] = static_cast<unsigned short>(rowA);
                sums->second[k] = static_cast<unsigned short>(rowB);
            }
        }
        std::vector<double> r(sums->count);
        correlationsFromSums(*sums, r.data());
        double sumR = 0;
        long pairs = 0;
        for (size_t k = 0; k < r.size(); ++k) {
            if (std::isnan(r[k])) {
                const size_t i = all[ta.begin + sums->first[k]].series;
                const size_t j = all[tb.begin + sums->second[k]].series;
                if (const std::optional<double> plain = directPair(
                        series[std::min(i, j)], series[std::max(i, j)], from, to, minCommon)) {
                    sumR += *plain;
                    ++pairs;
                }
                continue;
            }
            sumR += r[k];
            ++pairs;
        }
        partial[p] = {sumR, pairs};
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
