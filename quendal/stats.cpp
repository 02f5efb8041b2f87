/*
 * Correlations of two series over the positions where both have values, a rank transform,
 * Student's t tail and quantile, the critical correlation and t value built on them, Tukey's
 * biweight mean, and moments that skip NaN. Spearman ranks the shared values and hands them to
 * Pearson. The critical correlation bisects the t tail, which comes from the regularised
 * incomplete beta and its continued fraction. Both biweight entry points find a median and MAD and
 * then share one iteration. There is no shared state.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quendal {

// Two passes: means over the shared pairs first, then sums of centred deviations, which avoids the
// cancellation that raw sums of squares suffer.
double pearson(const double* x, const double* y, int n, int* count) {
    double sx = 0, sy = 0;
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (!std::isnan(x[i]) && !std::isnan(y[i])) {
            sx += x[i];
            sy += y[i];
            ++m;
        }
    if (count)
        *count = m;
    // The count is reported even when the result is NaN for fewer than 3 shared pairs.
    if (m < 3)
        return NAN;
    const double mx = sx / m, my = sy / m;
    double sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < n; ++i)
        if (!std::isnan(x[i]) && !std::isnan(y[i])) {
            const double dx = x[i] - mx, dy = y[i] - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
    // A side that is constant over the shared pairs has zero spread, so the result is NaN instead
    // of a division by zero.
    if (sxx <= 0 || syy <= 0)
        return NAN;
    return sxy / std::sqrt(sxx * syy);
}

std::vector<double> ranks(const std::vector<double>& values) {
    const size_t n = values.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> r(n);
    // Equal values form one run in sorted order, and each gets the mean of its 1-based ranks. For
    // {5,3,5}, 3 gets 1 and both 5s get (1+2)/2+1 = 2.5.
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && values[order[j + 1]] == values[order[i]])
            ++j;
        const double rank = (static_cast<double>(i + j) / 2.0) + 1.0;
        for (size_t k = i; k <= j; ++k)
            r[order[k]] = rank;
        i = j + 1;
    }
    return r;
}

double spearman(const double* x, const double* y, int n, int* count) {
    std::vector<double> a, b;
    for (int i = 0; i < n; ++i)
        if (!std::isnan(x[i]) && !std::isnan(y[i])) {
            a.push_back(x[i]);
            b.push_back(y[i]);
        }
    if (count)
        *count = static_cast<int>(a.size());
    // Ranks are taken only over the shared pairs, so the Pearson call sees no NaN. The count comes
    // from here, not from that call.
    const std::vector<double> ra = ranks(a), rb = ranks(b);
    return pearson(ra.data(), rb.data(), static_cast<int>(ra.size()));
}

double correlation(const double* x, const double* y, int n, bool useSpearman, int* count) {
    return useSpearman ? spearman(x, y, n, count) : pearson(x, y, n, count);
}

namespace {
// Continued fraction of the incomplete beta function (modified Lentz).
double betaFraction(double a, double b, double x) {
    const double tiny = 1e-300;
    // Modified Lentz replaces near-zero denominators with tiny. The loop stops when a step's
    // factor is within 1e-15 of 1, or after 300 steps with the value reached so far.
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < tiny)
        d = tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 300; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
        d = 1 + aa * d;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1) < 1e-15)
            break;
    }
    return h;
}
} // namespace

double incompleteBeta(double a, double b, double x) {
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    const double lnFront =
        std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x);
    // The fraction converges quickly only below (a+1)/(a+b+2). Above that, the symmetry I_x(a,b) =
    // 1 - I_{1-x}(b,a) is used.
    if (x < (a + 1) / (a + b + 2))
        return std::exp(lnFront) * betaFraction(a, b, x) / a;
    return 1 - std::exp(lnFront) * betaFraction(b, a, 1 - x) / b;
}

double studentUpperTail(double t, double df) {
    const double p = 0.5 * incompleteBeta(df / 2, 0.5, df / (df + t * t));
    return t >= 0 ? p : 1 - p;
}

double studentQuantileUpper(double alpha, double df) {
    // The tail falls as t grows, so a tail above alpha moves the lower bound up. Quantiles beyond
    // ±1000 end at the bound.
    double lo = -1e3, hi = 1e3;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (studentUpperTail(mid, df) > alpha)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

double criticalCorrelation(int n, double confidence) {
    // Below 3 pairs there are no degrees of freedom, so only a perfect correlation would count.
    if (n < 3)
        return 1.0;
    const double df = n - 2;
    // For example, n = 10 and confidence 0.99 give df 8 and t ≈ 2.896, so the result is
    // 2.896/sqrt(8+8.387) ≈ 0.715.
    const double t = studentQuantileUpper(1 - confidence, df);
    return t / std::sqrt(df + t * t);
}

double tValue(double r, int n) {
    if (n < 3 || std::isnan(r))
        return NAN;
    if (r >= 1)
        return INFINITY;
    return r * std::sqrt((n - 2) / (1 - r * r));
}

double biweightMeanFrom(const std::vector<double>& v, double center, double mad) {
    const size_t n = v.size();
    if (n == 0)
        return NAN;
    // One or two values are returned directly, or averaged, without iterating.
    if (n <= 2)
        return n == 1 ? v[0] : (v[0] + v[1]) / 2;
    // A zero or NaN MAD gives no usable scale, so the start is returned.
    if (!(mad > 0))
        return center;
    // Weights (1 - u^2)^2 with u scaled by 9 MADs; a few iterations settle it.
    for (int iter = 0; iter < 10; ++iter) {
        double sw = 0, swx = 0;
        for (double x : v) {
            // Values 9 MADs or more from the current centre get zero weight.
            const double u = (x - center) / (9 * mad);
            if (std::fabs(u) < 1) {
                const double w = (1 - u * u) * (1 - u * u);
                sw += w;
                swx += w * x;
            }
        }
        // If every value falls outside the window, the current centre is kept.
        if (sw <= 0)
            break;
        const double next = swx / sw;
        // It settles once a step moves less than 1e-7 of the scale, or after 10 rounds.
        const bool settled = std::fabs(next - center) < 1e-7 * (9 * mad);
        center = next;
        if (settled)
            break;
    }
    return center;
}

double biweightMean(std::vector<double>& v, double* madOut) {
    // NaN are removed from the caller's vector itself.
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (madOut)
        *madOut = 0;
    if (v.size() <= 2)
        return biweightMeanFrom(v, 0, 0);
    // nth_element leaves the smaller elements before m, so their maximum is the lower middle for
    // even sizes. For {4,1,3,2}: w[2] = 3, the maximum below is 2, and the median is 2.5.
    auto median = [](std::vector<double> w) {
        const size_t m = w.size() / 2;
        std::nth_element(w.begin(), w.begin() + static_cast<long>(m), w.end());
        double med = w[m];
        if (w.size() % 2 == 0)
            med = (med + *std::max_element(w.begin(), w.begin() + static_cast<long>(m))) / 2;
        return med;
    };
    const double center = median(v);
    std::vector<double> dev(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        dev[i] = std::fabs(v[i] - center);
    const double mad = median(dev);
    if (madOut)
        *madOut = mad;
    return biweightMeanFrom(v, center, mad);
}

double sortedBiweight(const std::vector<double>& v) {
    const size_t n = v.size();
    if (n <= 2)
        return biweightMeanFrom(v, 0, 0);
    const size_t m = n / 2;
    const double med = n % 2 ? v[m] : (v[m] + v[m - 1]) / 2;
    // Deviations from the median in increasing order: a merge of those below
    // it (walking down) and those above it (walking up).
    size_t up = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), med) - v.begin());
    size_t down = up; // v[down - 1] is the next below
    double prev = 0, cur = 0;
    // Each step takes the smaller of the next deviations below and above. Step k gives the k-th
    // smallest deviation, so the last two steps give the MAD. For {1,2,4,7} (median 3), the
    // deviations come out as 1, 1, 2, so the MAD is (2+1)/2 = 1.5.
    for (size_t k = 0; k <= m; ++k) {
        prev = cur;
        const double below = down > 0 ? std::fabs(v[down - 1] - med) : INFINITY;
        const double above = up < n ? std::fabs(v[up] - med) : INFINITY;
        if (below <= above) {
            cur = below;
            --down;
        } else {
            cur = above;
            ++up;
        }
    }
    const double mad = n % 2 ? cur : (cur + prev) / 2;
    return biweightMeanFrom(v, med, mad);
}

double mean(const std::vector<double>& v) {
    double s = 0;
    int n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            s += x;
            ++n;
        }
    return n ? s / n : NAN;
}

double standardDeviation(const std::vector<double>& v) {
    const double m = mean(v);
    double s = 0;
    int n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            s += (x - m) * (x - m);
            ++n;
        }
    return n > 1 ? std::sqrt(s / (n - 1)) : NAN;
}

double autocorrelation1(const std::vector<double>& v) {
    const double m = mean(v);
    double num = 0, den = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i]))
            continue;
        den += (v[i] - m) * (v[i] - m);
        // A lag product counts only when the previous position is also present, while the
        // denominator takes every present value.
        if (i > 0 && !std::isnan(v[i - 1]))
            num += (v[i] - m) * (v[i - 1] - m);
    }
    return den > 0 ? num / den : NAN;
}

std::vector<double> zScores(const std::vector<double>& v) {
    const double m = mean(v), sd = standardDeviation(v);
    std::vector<double> z(v.size(), std::numeric_limits<double>::quiet_NaN());
    // An sd that is zero, or NaN because fewer than 2 values exist, leaves everything NaN.
    if (!(sd > 0))
        return z;
    for (size_t i = 0; i < v.size(); ++i)
        if (!std::isnan(v[i]))
            z[i] = (v[i] - m) / sd;
    return z;
}

} // namespace quendal
