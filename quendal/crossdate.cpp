/*
 * Computes the crossdating figures of one series placed against a master, and the signal strength
 * of a set of series. pairStatistics lines the series up with the master at a shift through
 * alignPairs, then takes r and t from index values, GLK from raw widths against the width
 * chronology, and TBP and THO from each side's own transform of those widths. widthSums builds
 * that chronology from each series' relativeWidths. signalStrength and runningSignal give rbar and
 * EPS over one window or over the windows segmentStarts lays out. No state is kept between calls.
 */
#include "crossdate.h"

#include "parallel.h"
#include "signal_pairs.h"
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace quendal {

// The offset is taken in long so a year far from first cannot overflow int; e.g. first 1900 with
// three values reads values[2] for 1902 and gives NaN for 1899 or 1903.
double YearSpan::at(int year) const {
    const long i = static_cast<long>(year) - first;
    return i < 0 || i >= static_cast<long>(values.size()) ? NAN : values[static_cast<size_t>(i)];
}

// Scales the excess over 50% to standard deviations as z = (p/100 - 0.5) · 2√n. E.g. 70% over 25
// intervals gives 0.2 · 2 · 5 = 2.0, past 1.645 but short of 2.326, so level 1.
int glkLevel(double glkPercent, int intervals) {
    if (std::isnan(glkPercent) || intervals < 1)
        return 0;
    // One-sided quantiles of the normal distribution at 95, 99 and 99.9%.
    const double z = (glkPercent / 100.0 - 0.5) * 2.0 * std::sqrt(static_cast<double>(intervals));
    return z >= 3.090232306 ? 3 : z >= 2.326347874 ? 2 : z >= 1.644853627 ? 1 : 0;
}

const char* glkMark(int level) {
    switch (level) {
    case 1:
        return "*";
    case 2:
        return "**";
    case 3:
        return "***";
    default:
        return "";
    }
}

// E.g. x = 1, 2, 2 against y = 3, 4, 5: both rise in the first interval (1), and x stays level in
// the second (0.5), so 1.5 of 2 intervals is 75%. With no usable interval, percent stays NaN and
// level stays 0.
GlkResult gleichlaeufigkeit(const double* x, const double* y, int n) {
    GlkResult g;
    double agree = 0;
    for (int i = 1; i < n; ++i) {
        const double dx = x[i] - x[i - 1], dy = y[i] - y[i - 1];
        if (std::isnan(dx) || std::isnan(dy))
            continue;
        ++g.intervals;
        if (dx == 0 || dy == 0)
            agree += 0.5;
        else if ((dx > 0) == (dy > 0))
            agree += 1;
    }
    if (g.intervals > 0) {
        g.percent = 100.0 * agree / g.intervals;
        g.level = glkLevel(g.percent, g.intervals);
    }
    return g;
}

namespace {

// Widths ready for a logarithm: absent rings missing when omitted, otherwise
// half the narrowest ring of the series.
std::vector<double> loggableWidths(std::span<const double> widths, bool omitAbsent) {
    std::vector<double> x(widths.begin(), widths.end());
    // E.g. widths 0, 4, 2 have 2 as the narrowest, so the 0 becomes 1 when absent rings are kept;
    // with no positive width at all, such values turn NaN instead.
    double narrowest = INFINITY;
    for (double v : x)
        if (v > 0)
            narrowest = std::min(narrowest, v);
    for (double& v : x)
        if (!(v > 0) && !std::isnan(v)) // zero, or a negative value no width can have
            v = omitAbsent || !std::isfinite(narrowest) ? NAN : narrowest / 2;
    return x;
}

std::vector<double> comparableWidths(std::span<const double> widths, bool omitAbsent) {
    std::vector<double> x(widths.begin(), widths.end());
    if (omitAbsent)
        for (double& v : x)
            if (v == 0)
                v = NAN;
    return x;
}

// Pairs of `a` (from aFirst) over its own years against `b` (from bFirst) at
// year + shift.
void alignPairs(const std::vector<double>& a, int aFirst, const std::vector<double>& b, int bFirst,
                int shift, std::vector<double>& outA, std::vector<double>& outB) {
    // outB[i] is b's value in year aFirst + i + shift; e.g. aFirst 1900, bFirst 1890 and shift 5
    // read b[15] for i = 0. Every slot is rewritten, so reused vectors keep nothing stale.
    outA.assign(a.begin(), a.end());
    outB.resize(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = static_cast<long>(aFirst) + static_cast<long>(i) + shift - bFirst;
        outB[i] = j < 0 || j >= static_cast<long>(b.size()) ? NAN : b[static_cast<size_t>(j)];
    }
}

} // namespace

// The first two and last two years stay NaN, and a series under five values gives all NaN. E.g. 1,
// 2, 3, 4, 5 sets only i = 2: 100 · 3 / (15 / 5) = 100, so ln 100.
std::vector<double> bailliePilcherTransform(std::span<const double> widths, bool omitAbsent) {
    const std::vector<double> x = loggableWidths(widths, omitAbsent);
    std::vector<double> out(x.size(), NAN);
    for (size_t i = 2; i + 2 < x.size(); ++i) {
        double sum = 0;
        for (size_t k = i - 2; k <= i + 2; ++k)
            sum += x[k]; // NaN spreads to the whole window
        if (!std::isnan(sum) && sum > 0)
            out[i] = std::log(100.0 * x[i] / (sum / 5.0));
    }
    return out;
}

std::vector<double> hollsteinTransform(std::span<const double> widths, bool omitAbsent) {
    const std::vector<double> x = loggableWidths(widths, omitAbsent);
    std::vector<double> out(x.size(), NAN);
    for (size_t i = 1; i < x.size(); ++i)
        if (!std::isnan(x[i]) && !std::isnan(x[i - 1]))
            out[i] = 100.0 * std::log(x[i] / x[i - 1]);
    return out;
}

// Years inside others' span take others' values even where those are NaN. E.g. master 1800 to 1900
// and others 1850 to 1870 give 1800 to 1900, with 1850 to 1870 from others.
MasterValues masterOfOthers(const PairMaster& master, const PairMaster& others) {
    MasterValues m;
    const YearSpan mIndex{master.first, master.index}, mWidths{master.first, master.widths};
    const YearSpan oIndex{others.first, others.index}, oWidths{others.first, others.widths};
    const int oLast =
        others.first + static_cast<int>(std::max(others.index.size(), others.widths.size())) - 1;
    const bool any = oLast >= others.first;
    m.first = any ? std::min(master.first, others.first) : master.first;
    const int last = std::max(mIndex.last(), std::max(mWidths.last(), any ? oLast : m.first - 1));
    for (int y = m.first; y <= last; ++y) {
        const bool own = any && y >= others.first && y <= oLast;
        m.index.push_back(own ? oIndex.at(y) : mIndex.at(y));
        m.widths.push_back(own ? oWidths.at(y) : mWidths.at(y));
    }
    return m;
}

// Four alignments at the same shift each overwrite a and b. Each transform runs over the whole
// series before alignment, so its windows also use years outside the overlap; the pair count of r
// is written to overlap.
PairStatistics pairStatistics(const PairSeries& s, const PairMaster& m, int shift,
                              const PairOptions& o) {
    PairStatistics p;
    std::vector<double> a, b;
    const std::vector<double> sIndex(s.index.begin(), s.index.end());
    const std::vector<double> mIndex(m.index.begin(), m.index.end());
    alignPairs(sIndex, s.first, mIndex, m.first, shift, a, b);
    p.r = correlation(a.data(), b.data(), static_cast<int>(a.size()), o.spearman, &p.overlap);
    p.t = tValue(p.r, p.overlap);

    alignPairs(comparableWidths(s.raw, o.omitAbsent), s.first,
               comparableWidths(m.widths, o.omitAbsent), m.first, shift, a, b);
    p.glk = gleichlaeufigkeit(a.data(), b.data(), static_cast<int>(a.size()));

    alignPairs(bailliePilcherTransform(s.raw, o.omitAbsent), s.first,
               bailliePilcherTransform(m.widths, o.omitAbsent), m.first, shift, a, b);
    const double rTbp = pearson(a.data(), b.data(), static_cast<int>(a.size()), &p.tbpPairs);
    p.tbp = tValue(rTbp, p.tbpPairs);

    alignPairs(hollsteinTransform(s.raw, o.omitAbsent), s.first,
               hollsteinTransform(m.widths, o.omitAbsent), m.first, shift, a, b);
    const double rTho = pearson(a.data(), b.data(), static_cast<int>(a.size()), &p.thoPairs);
    p.tho = tValue(rTho, p.thoPairs);
    return p;
}

// E.g. 2, 4, 0 with omitAbsent give level 3 and 0.67, 1.33, NaN; without omitAbsent, level 2 and
// 1, 2, 0. No usable value, or a total not above zero, leaves all NaN.
std::vector<double> relativeWidths(std::span<const double> widths, bool omitAbsent) {
    std::vector<double> out(widths.size(), NAN);
    double total = 0;
    int n = 0;
    for (double v : widths)
        if (!std::isnan(v) && !(omitAbsent && v == 0)) {
            total += v;
            ++n;
        }
    if (n == 0 || !(total > 0))
        return out;
    const double level = total / n;
    for (size_t i = 0; i < widths.size(); ++i)
        if (!std::isnan(widths[i]) && !(omitAbsent && widths[i] == 0))
            out[i] = widths[i] / level;
    return out;
}

// skip is matched against the position in rawSeries. Years outside [first, last] drop out, and
// last before first gives empty sums.
WidthSums widthSums(const std::vector<YearSpan>& rawSeries, int first, int last, int skip,
                    bool omitAbsent) {
    const size_t years = last >= first ? static_cast<size_t>(last - first + 1) : 0;
    WidthSums w;
    w.first = first;
    std::vector<double>& sum = w.sum;
    std::vector<int>& count = w.count;
    sum.assign(years, 0.0);
    count.assign(years, 0);
    for (size_t k = 0; k < rawSeries.size(); ++k) {
        if (static_cast<int>(k) == skip)
            continue;
        const YearSpan& s = rawSeries[k];
        const std::vector<double> rel = relativeWidths(s.values, omitAbsent);
        for (size_t i = 0; i < rel.size(); ++i) {
            const long y = static_cast<long>(s.first) + static_cast<long>(i);
            if (std::isnan(rel[i]) || y < first || y > last)
                continue;
            sum[static_cast<size_t>(y - first)] += rel[i];
            ++count[static_cast<size_t>(y - first)];
        }
    }
    return w;
}

std::vector<double> WidthSums::chronology() const {
    std::vector<double> out(sum.size(), NAN);
    for (size_t i = 0; i < sum.size(); ++i)
        if (count[i] > 0)
            out[i] = sum[i] / count[i];
    return out;
}

std::vector<double> widthChronology(const std::vector<YearSpan>& rawSeries, int first, int last,
                                    int skip, bool omitAbsent) {
    return widthSums(rawSeries, first, last, skip, omitAbsent).chronology();
}

// Rounding by ceil also gives the right multiple for negative years. E.g. first 1903, last 2000,
// length 50, lag 25: 77 · 25 = 1925, then 1950, which ends in 1999; 1975 would end in 2024, so
// there are two starts.
std::vector<int> segmentStarts(int first, int last, int length, int lag) {
    std::vector<int> starts;
    if (lag <= 0 || length <= 0)
        return starts;
    int s = static_cast<int>(std::ceil(static_cast<double>(first) / lag)) * lag;
    for (; s + length - 1 <= last; s += lag)
        starts.push_back(s);
    return starts;
}

// E.g. three series covering all of ten years give depth 30 / 10 = 3; with rbar 0.5, EPS is 1.5 /
// (1 + 2 · 0.5) = 0.75. With no qualifying pair, rbar and EPS stay NaN, and EPS also stays NaN
// when a negative rbar brings the denominator to zero or below.
SignalStrength signalStrength(const std::vector<YearSpan>& series, int from, int to,
                              int minCommon) {
    SignalStrength s;
    s.first = from;
    s.last = to;
    if (to < from)
        return s;
    long present = 0;
    for (const YearSpan& x : series)
        for (int y = std::max(from, x.first); y <= std::min(to, x.last()); ++y)
            present += !std::isnan(x.at(y));
    s.depth = static_cast<double>(present) / (to - from + 1);

    const PairCorrelationSum pairs = correlationsOfAllPairs(series, from, to, minCommon);
    s.pairs = static_cast<int>(pairs.pairs);
    const double sumR = pairs.sum;
    if (s.pairs == 0)
        return s;
    s.rbar = sumR / s.pairs;
    const double den = 1 + (s.depth - 1) * s.rbar;
    if (den > 0)
        s.eps = s.depth * s.rbar / den;
    return s;
}

// out is sized before the parallel loop, and each task writes only its own slot.
std::vector<SignalStrength> runningSignal(const std::vector<YearSpan>& series, int first, int last,
                                          int length, int lag, int minCommon) {
    const std::vector<int> starts = segmentStarts(first, last, length, lag);
    std::vector<SignalStrength> out(starts.size());
    parallelFor(starts.size(), [&](size_t i) {
        out[i] = signalStrength(series, starts[i], starts[i] + length - 1, minCommon);
    });
    return out;
}

} // namespace quendal
