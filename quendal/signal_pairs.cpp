#include "signal_pairs.h"

#include "stats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

namespace quendal {

namespace {

using Mask = std::vector<std::uint64_t>; // bit t: a value in year from + t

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
    Mask mask(words);
    for (size_t k = 0; k < series.size(); ++k) {
        const YearSpan& s = series[k];
        std::fill(mask.begin(), mask.end(), 0);
        int count = 0;
        for (int y = std::max(from, s.first); y <= std::min(to, s.last()); ++y)
            if (!std::isnan(s.at(y))) {
                const size_t t = static_cast<size_t>(y - from);
                mask[t / 64] |= std::uint64_t{1} << (t % 64);
                ++count;
            }
        if (count < need)
            continue;
        const auto [it, added] = groupOf.emplace(mask, members.size());
        if (added) {
            masks.push_back(&it->first);
            members.emplace_back();
        }
        members[it->second].push_back(k);
    }

    // One pair as the plain loop takes it: Pearson over the years both spans cover.
    auto direct = [&](size_t i, size_t j) {
        const YearSpan& x = series[i];
        const YearSpan& y = series[j];
        const int lo = std::max({from, x.first, y.first});
        const int hi = std::min({to, x.last(), y.last()});
        if (hi - lo + 1 < need)
            return;
        int common = 0;
        const double r = pearson(x.values.data() + (lo - x.first), y.values.data() + (lo - y.first),
                                 hi - lo + 1, &common);
        if (common < minCommon || std::isnan(r))
            return;
        out.sum += r;
        ++out.pairs;
    };

    std::vector<int> years;
    std::vector<double> zg, zh;
    for (size_t g = 0; g < members.size(); ++g)
        for (size_t h = g; h < members.size(); ++h) {
            const std::vector<size_t>& a = members[g];
            const std::vector<size_t>& b = members[h];
            years.clear();
            for (size_t w = 0; w < words; ++w)
                for (std::uint64_t bits = (*masks[g])[w] & (*masks[h])[w]; bits; bits &= bits - 1)
                    years.push_back(static_cast<int>(w * 64) + std::countr_zero(bits));
            if (static_cast<int>(years.size()) < need)
                continue;
            if (g == h) {
                if (a.size() < 2)
                    continue;
                if (a.size() == 2) {
                    direct(a[0], a[1]);
                    continue;
                }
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
    return out;
}

} // namespace quendal
