#include "detrend.h"

#include "stats.h"

#include <algorithm>
#include <cmath>

namespace quendal {

// ---- smoothing spline ----------------------------------------------------------

double splineLambda(double wavelength) {
    // Transfer function of the cubic smoothing spline on unit spacing:
    // H(w) = 1 / (1 + lambda * 12 (1 - cos w)^2 / (2 + cos w)); H = 1/2 at 2 pi / N.
    const double c = std::cos(2 * kPi / wavelength);
    return (2 + c) / (12 * (1 - c) * (1 - c));
}

std::vector<double> smoothingSpline(const std::vector<double>& raw, double wavelength) {
    const int n = static_cast<int>(raw.size());
    std::vector<double> y = raw;
    // Bridge gaps linearly; ends take the nearest value.
    int prev = -1;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(y[static_cast<size_t>(i)]))
            continue;
        if (prev < 0)
            for (int k = 0; k < i; ++k)
                y[static_cast<size_t>(k)] = y[static_cast<size_t>(i)];
        else
            for (int k = prev + 1; k < i; ++k)
                y[static_cast<size_t>(k)] =
                    y[static_cast<size_t>(prev)] +
                    (y[static_cast<size_t>(i)] - y[static_cast<size_t>(prev)]) * (k - prev) /
                        (i - prev);
        prev = i;
    }
    if (prev < 0)
        return y;
    for (int k = prev + 1; k < n; ++k)
        y[static_cast<size_t>(k)] = y[static_cast<size_t>(prev)];
    if (n < 4)
        return std::vector<double>(static_cast<size_t>(n), mean(y));

    // Reinsch: (R + lambda Q'Q) gamma = Q'y, g = y - lambda Q gamma, with a
    // symmetric pentadiagonal matrix solved by LDL' in O(n).
    const double lambda = splineLambda(wavelength);
    const int m = n - 2;
    std::vector<double> d(static_cast<size_t>(m), 2.0 / 3.0 + 6 * lambda);
    std::vector<double> e(static_cast<size_t>(m), 1.0 / 6.0 - 4 * lambda); // (j, j+1)
    std::vector<double> f(static_cast<size_t>(m), lambda);                 // (j, j+2)
    std::vector<double> b(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j)
        b[static_cast<size_t>(j)] = y[static_cast<size_t>(j)] - 2 * y[static_cast<size_t>(j + 1)] +
                                    y[static_cast<size_t>(j + 2)];
    // Factor A = L D L' with unit lower L having two sub-diagonals (l1, l2).
    std::vector<double> D(static_cast<size_t>(m)), l1(static_cast<size_t>(m)),
        l2(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) {
        const size_t u = static_cast<size_t>(j);
        double dj = d[u];
        if (j >= 1)
            dj -= l1[u - 1] * l1[u - 1] * D[u - 1];
        if (j >= 2)
            dj -= l2[u - 2] * l2[u - 2] * D[u - 2];
        D[u] = dj;
        if (j + 1 < m) {
            double v = e[u];
            if (j >= 1)
                v -= l1[u - 1] * l2[u - 1] * D[u - 1];
            l1[u] = v / dj; // L(j+1, j)
        }
        if (j + 2 < m)
            l2[u] = f[u] / dj; // L(j+2, j)
    }
    // Solve L z = b, D w = z, L' gamma = w.
    std::vector<double> z(static_cast<size_t>(m));
    for (int j = 0; j < m; ++j) {
        const size_t u = static_cast<size_t>(j);
        double v = b[u];
        if (j >= 1)
            v -= l1[u - 1] * z[u - 1];
        if (j >= 2)
            v -= l2[u - 2] * z[u - 2];
        z[u] = v;
    }
    std::vector<double> gamma(static_cast<size_t>(m));
    for (int j = m - 1; j >= 0; --j) {
        const size_t u = static_cast<size_t>(j);
        double v = z[u] / D[u];
        if (j + 1 < m)
            v -= l1[u] * gamma[u + 1];
        if (j + 2 < m)
            v -= l2[u] * gamma[u + 2];
        gamma[u] = v;
    }
    std::vector<double> g(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // (Q gamma)_i with gamma at the two end knots zero.
        auto gm = [&](int k) { return k >= 1 && k <= m ? gamma[static_cast<size_t>(k - 1)] : 0.0; };
        g[static_cast<size_t>(i)] =
            y[static_cast<size_t>(i)] - lambda * (gm(i - 1) - 2 * gm(i) + gm(i + 1));
    }
    return g;
}

// ---- autoregressive model ------------------------------------------------------------

ArModel fitAutoregressive(const std::vector<double>& values, int maxOrder) {
    ArModel model;
    model.mean = mean(values);
    int n = 0;
    for (double v : values)
        n += !std::isnan(v);
    maxOrder = std::max(0, std::min(maxOrder, n / 4));
    if (n < 8)
        return model;
    // Autocovariances over the pairs present.
    std::vector<double> acov(static_cast<size_t>(maxOrder + 1), 0.0);
    for (int k = 0; k <= maxOrder; ++k) {
        double s = 0;
        for (size_t t = static_cast<size_t>(k); t < values.size(); ++t) {
            const double a = values[t], b = values[t - static_cast<size_t>(k)];
            if (!std::isnan(a) && !std::isnan(b))
                s += (a - model.mean) * (b - model.mean);
        }
        acov[static_cast<size_t>(k)] = s / n;
    }
    if (acov[0] <= 0)
        return model;
    // Levinson-Durbin, keeping the order whose AIC is least.
    std::vector<double> phi, best;
    double sigma2 = acov[0];
    double bestAic = n * std::log(sigma2);
    for (int p = 1; p <= maxOrder; ++p) {
        double num = acov[static_cast<size_t>(p)];
        for (int j = 1; j < p; ++j)
            num -= phi[static_cast<size_t>(j - 1)] * acov[static_cast<size_t>(p - j)];
        const double k = num / sigma2;
        std::vector<double> next(static_cast<size_t>(p));
        for (int j = 1; j < p; ++j)
            next[static_cast<size_t>(j - 1)] =
                phi[static_cast<size_t>(j - 1)] - k * phi[static_cast<size_t>(p - j - 1)];
        next[static_cast<size_t>(p - 1)] = k;
        phi = next;
        sigma2 *= (1 - k * k);
        if (sigma2 <= 0)
            break;
        const double aic = n * std::log(sigma2) + 2.0 * p;
        if (aic < bestAic) {
            bestAic = aic;
            best = phi;
        }
    }
    model.order = static_cast<int>(best.size());
    model.coefficients = best;
    return model;
}

std::vector<double> arResiduals(const std::vector<double>& values, const ArModel& model) {
    std::vector<double> out(values.size(), kMissing);
    const size_t p = static_cast<size_t>(model.order);
    for (size_t t = p; t < values.size(); ++t) {
        double e = values[t] - model.mean;
        for (size_t k = 1; k <= p; ++k)
            e -= model.coefficients[k - 1] * (values[t - k] - model.mean);
        out[t] = e; // NaN propagates from any missing value used
    }
    return out;
}

// ---- preparation ----------------------------------------------------------------------

PreparedSeries prepareSeries(const Series& s, const Options& o) {
    PreparedSeries p;
    p.id = s.id;
    p.firstYear = s.firstYear;
    std::vector<double> x = s.values;
    if (o.logTransform) {
        // Absent rings get half the narrowest ring: log 0 has no value.
        double floor = INFINITY;
        for (double v : x)
            if (v > 0)
                floor = std::min(floor, v);
        floor = std::isfinite(floor) ? floor / 2 : 1e-3;
        for (double& v : x)
            if (!std::isnan(v))
                v = std::log(std::max(v, floor));
    }
    std::vector<double> curve;
    if (o.splineRigidity != 0) {
        const double wavelength = o.splineRigidity > 0
                                      ? o.splineRigidity
                                      : std::max(4.0, -o.splineRigidity / 100.0 * s.length());
        curve = smoothingSpline(x, wavelength);
    } else {
        curve.assign(x.size(), mean(x));
    }
    const double level = std::fabs(mean(x));
    std::vector<double> idx(x.size(), kMissing);
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::isnan(x[i]))
            continue;
        if (o.logTransform)
            idx[i] = x[i] - curve[i];
        else // a ratio to a curve that dips to zero would explode
            idx[i] = x[i] / std::max(curve[i], 0.05 * level);
    }
    if (o.firstDifference) {
        std::vector<double> d(idx.size(), kMissing);
        for (size_t i = 1; i < idx.size(); ++i)
            d[i] = idx[i] - idx[i - 1];
        idx = d;
    }
    std::vector<bool> omitted(idx.size(), false);
    if (o.omitAbsent)
        for (size_t i = 0; i < idx.size(); ++i)
            if (s.values[i] == 0.0) {
                idx[i] = kMissing;
                omitted[i] = true;
                if (o.firstDifference && i + 1 < idx.size()) {
                    idx[i + 1] = kMissing; // that difference holds the absent ring too
                    omitted[i + 1] = true;
                }
            }
    p.indices = idx;
    if (o.arModel) {
        const ArModel model = fitAutoregressive(idx, 8);
        p.arOrder = model.order;
        // An omitted ring stands in the filter as the model's prediction from
        // the years before it, so the residuals of the years after it keep
        // their values; only its own year is left out of the correlations.
        std::vector<double> filled = idx;
        const size_t order = static_cast<size_t>(model.order);
        for (size_t i = 0; i < filled.size(); ++i) {
            if (!omitted[i])
                continue;
            double predicted = model.mean;
            for (size_t k = 1; k <= order && i >= k; ++k)
                if (!std::isnan(filled[i - k]))
                    predicted += model.coefficients[k - 1] * (filled[i - k] - model.mean);
            filled[i] = predicted;
        }
        p.values = arResiduals(filled, model);
        for (size_t i = 0; i < p.values.size(); ++i)
            if (omitted[i])
                p.values[i] = kMissing;
    } else {
        p.values = idx;
    }
    return p;
}

} // namespace quendal
