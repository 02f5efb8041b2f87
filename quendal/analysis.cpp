#include "analysis.h"

#include "leave_one_out.h"
#include "match.h"
#include "parallel.h"
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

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

// ---- master and correlations ------------------------------------------------------------

PreparedSeries buildMaster(const std::vector<PreparedSeries>& series, int first, int last, int skip,
                           std::vector<int>* depth) {
    PreparedSeries m;
    m.id = "MASTER";
    m.firstYear = first;
    std::vector<double> v;
    for (int y = first; y <= last; ++y) {
        v.clear();
        for (size_t k = 0; k < series.size(); ++k)
            if (static_cast<int>(k) != skip) {
                const double x = series[k].at(y);
                if (!std::isnan(x))
                    v.push_back(x);
            }
        if (depth)
            depth->push_back(static_cast<int>(v.size()));
        m.values.push_back(biweightMean(v));
    }
    m.indices = m.values;
    return m;
}

double shiftedCorrelation(const PreparedSeries& s, const PreparedSeries& master, int from, int to,
                          int shift, bool spearman, int* pairs) {
    // Outside either span a value is missing and its pair drops out: only the
    // years both cover are read, in place.
    const int lo = std::max({from, s.firstYear, master.firstYear - shift});
    const int hi =
        std::min({to, s.firstYear + static_cast<int>(s.values.size()) - 1,
                  master.firstYear + static_cast<int>(master.values.size()) - 1 - shift});
    if (hi < lo)
        return correlation(nullptr, nullptr, 0, spearman, pairs);
    return correlation(s.values.data() + (lo - s.firstYear),
                       master.values.data() + (lo + shift - master.firstYear), hi - lo + 1,
                       spearman, pairs);
}

std::string SegmentResult::flag() const {
    return std::string(belowCritical ? "A" : "") + (betterElsewhere ? "B" : "");
}

int SeriesResult::flaggedCount() const {
    int n = 0;
    for (const SegmentResult& s : segments)
        n += s.flagged;
    return n;
}

namespace {

// z-scores of a series' values (NaN kept).
std::vector<double> zScores(const std::vector<double>& v) {
    const double m = mean(v), sd = standardDeviation(v);
    std::vector<double> z(v.size(), kMissing);
    if (!(sd > 0))
        return z;
    for (size_t i = 0; i < v.size(); ++i)
        if (!std::isnan(v[i]))
            z[i] = (v[i] - m) / sd;
    return z;
}

void findProblemYears(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                      SeriesResult& r) {
    for (int i = 0; i < raw.length(); ++i)
        if (raw.values[static_cast<size_t>(i)] == 0.0)
            r.absentYears.push_back(raw.firstYear + i);
    // Year-to-year changes that go against the master's, in standard units.
    std::vector<double> ds, dm;
    for (int y = p.firstYear + 1; y < p.firstYear + static_cast<int>(p.values.size()); ++y) {
        ds.push_back(p.at(y) - p.at(y - 1));
        dm.push_back(master.at(y) - master.at(y - 1));
    }
    const std::vector<double> zs = zScores(ds), zm = zScores(dm);
    std::vector<YearNote> div;
    for (size_t i = 0; i < zs.size(); ++i)
        if (!std::isnan(zs[i]) && !std::isnan(zm[i]) && zs[i] * zm[i] < 0 &&
            std::fabs(zs[i] - zm[i]) > 3.0)
            div.push_back({p.firstYear + 1 + static_cast<int>(i), zs[i], zm[i]});
    std::sort(div.begin(), div.end(), [](const YearNote& a, const YearNote& b) {
        return std::fabs(a.seriesZ - a.masterZ) > std::fabs(b.seriesZ - b.masterZ);
    });
    if (div.size() > 5)
        div.resize(5);
    r.divergent = div;
    const std::vector<double> z = zScores(p.values);
    for (size_t i = 0; i < z.size(); ++i)
        if (!std::isnan(z[i]) && std::fabs(z[i]) > 3.5)
            r.outliers.push_back({p.firstYear + static_cast<int>(i), z[i],
                                  master.at(p.firstYear + static_cast<int>(i))});
}

std::string whyNotChecked(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                          const SegmentResult& s, const Options& o) {
    const int need = minimumSegmentPairs(o);
    int own = 0, others = 0, missing = 0, absent = 0, model = 0;
    for (int y = s.start; y <= s.end; ++y) {
        others += !std::isnan(master.at(y));
        if (!std::isnan(p.at(y)))
            ++own;
        else if (std::isnan(raw.at(y)))
            ++missing;
        else if (raw.at(y) == 0.0 && o.omitAbsent)
            ++absent;
        else
            ++model; // start of the AR model or of the differences
    }
    char text[200];
    if (others < need) {
        if (others == 0)
            return "no other series has values in these years";
        std::snprintf(text, sizeof text,
                      "the other series have values in only %d of these years "
                      "(%d needed)",
                      others, need);
        return text;
    }
    if (own < need) {
        std::string parts;
        auto add = [&](int n, const char* what) {
            if (n == 0)
                return;
            parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
        };
        add(missing, "missing");
        add(absent, "absent and omitted");
        add(model, o.arModel ? "without the years before them that the AR model needs"
                             : "without the year before them that a difference needs");
        std::snprintf(text, sizeof text, "only %d of its years can be correlated (%d needed): %s",
                      own, need, parts.c_str());
        return text;
    }
    std::snprintf(text, sizeof text, "only %d years in common with the other series (%d needed)",
                  s.pairs, need);
    return text;
}

SeriesResult checkSeries(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                         const AnalysisResult& a, const Options& o) {
    SeriesResult r;
    r.id = p.id;
    r.firstYear = raw.firstYear;
    r.lastYear = raw.lastYear();
    r.arOrder = p.arOrder;
    r.r = shiftedCorrelation(p, master, r.firstYear, r.lastYear, 0, o.spearman, &r.pairs);
    r.bestShiftR = r.r;
    // As for a segment: a position with fewer pairs than a segment needs
    // correlates highly by chance alone.
    if (r.pairs < minimumSegmentPairs(o))
        r.bestShiftR = kMissing;
    for (int k = -kShiftRange; k <= kShiftRange; ++k) {
        int pairs = 0;
        const double c =
            shiftedCorrelation(p, master, r.firstYear, r.lastYear, k, o.spearman, &pairs);
        if (pairs < minimumSegmentPairs(o))
            continue;
        if (!std::isnan(c) && (std::isnan(r.bestShiftR) || c > r.bestShiftR + 1e-12)) {
            r.bestShiftR = c;
            r.bestShift = k;
        }
    }
    r.fitsNowhereWithin = r.pairs >= minimumSegmentPairs(o) && !std::isnan(r.bestShiftR) &&
                          r.bestShiftR < kFitsWellWithin;
    for (int start : segmentStarts(r.firstYear, r.lastYear, o.segmentLength, o.lag)) {
        SegmentResult s;
        s.start = start;
        s.end = start + o.segmentLength - 1;
        s.r = shiftedCorrelation(p, master, s.start, s.end, 0, o.spearman, &s.pairs);
        // Too few years to correlate: not checked, not flagged, and the report
        // says which side lacks them.
        if (s.pairs < minimumSegmentPairs(o) || std::isnan(s.r)) {
            s.notChecked = s.pairs < minimumSegmentPairs(o) ? whyNotChecked(raw, p, master, s, o)
                                                            : "no variation in these years";
            s.r = kMissing;
            r.segments.push_back(s);
            continue;
        }
        // Every position within the range, so that a misdated segment whose r
        // at its dates happens to clear the critical level is caught too.
        s.bestR = s.r;
        for (int k = -kShiftRange; k <= kShiftRange; ++k) {
            int pairs = 0;
            double c =
                k == 0 ? s.r : shiftedCorrelation(p, master, s.start, s.end, k, o.spearman, &pairs);
            if (k != 0 && pairs < minimumSegmentPairs(o))
                c = kMissing;
            s.shifted.push_back(c);
            if (!std::isnan(c) && (std::isnan(s.bestR) || c > s.bestR + 1e-12)) {
                s.bestR = c;
                s.bestShift = k;
            }
        }
        s.belowCritical = !std::isnan(s.r) && s.r < a.critical;
        s.betterElsewhere = s.bestShift != 0 && s.bestR >= a.critical &&
                            (std::isnan(s.r) || s.bestR - s.r >= kClearGain);
        s.flagged = s.belowCritical || s.betterElsewhere;
        r.segments.push_back(s);
    }
    findProblemYears(raw, p, master, r);
    return r;
}

UndatedResult placeUndated(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                           const Options& o, int currentYear) {
    UndatedResult u;
    u.id = raw.id;
    u.statedFirst = raw.firstYear;
    u.length = raw.length();
    u.arOrder = p.arOrder;
    // A position is judged over a segment's length at least: a few rings
    // correlate highly somewhere by chance alone.
    const int minOverlap = o.segmentLength;
    if (u.length < minOverlap) {
        u.tooShort = true;
        return u;
    }
    const int mFirst = master.firstYear;
    const int mLast = master.firstYear + static_cast<int>(master.values.size()) - 1;
    const int lastStart = std::min(mLast - minOverlap + 1, currentYear - u.length + 1);
    std::vector<Placement> all;
    for (int start = mFirst - u.length + minOverlap; start <= lastStart; ++start) {
        Placement pl;
        pl.firstYear = start;
        pl.adjustment = start - u.statedFirst;
        pl.r = shiftedCorrelation(p, master, p.firstYear, raw.lastYear(), start - p.firstYear,
                                  o.spearman, &pl.overlap);
        // Years in common of the two spans; the pairs correlated may be fewer
        // (missing and omitted rings, the start of the AR model).
        const int common = std::min(start + u.length - 1, mLast) - std::max(start, mFirst) + 1;
        if (common < minOverlap || pl.overlap < minimumSegmentPairs(o) || std::isnan(pl.r))
            continue;
        pl.t = tValue(pl.r, pl.overlap);
        if (start == u.statedFirst)
            u.atStated = pl;
        all.push_back(pl);
    }
    u.positionsTried = static_cast<int>(all.size());
    std::sort(all.begin(), all.end(),
              [](const Placement& x, const Placement& y) { return x.r > y.r; });
    if (!all.empty()) {
        const Placement& top = all.front();
        for (size_t i = 1; i < all.size(); ++i)
            if (std::isnan(u.second.t) || all[i].t > u.second.t)
                u.second = all[i];
        u.clearlyAhead = top.r >= criticalCorrelation(top.overlap, 0.99) &&
                         (all.size() == 1 || top.t - u.second.t >= kClearLeadT);
    }
    if (all.size() > 10)
        all.resize(10);
    u.best = all;
    return u;
}

// Adds to a finished analysis the width chronologies, the pair statistics of
// each dated series against the master of the others and of each position of
// the undated series, their dating probabilities and listing order, and the
// chronology's signal (whole span: pairs with a segment's length in common;
// windows: as many years as a segment correlation needs). `dated` are the
// series the master was built from, the dated series of the analysis in the
// same order (or a chronology).
void addCrossdateStatistics(AnalysisResult& a, const Options& o, const SeriesSet& dated) {
    const PairOptions pairOptions{o.spearman, o.omitAbsent};
    const int first = a.master.firstYear, last = a.master.lastYear();
    std::vector<YearSpan> raw;
    for (const Series& s : dated.series)
        raw.push_back({s.firstYear, s.values});
    // The width chronology without each series in turn: its own relative
    // widths taken out of the year sums (in other years it is the master's).
    const WidthSums sums = widthSums(raw, first, last, -1, o.omitAbsent);
    a.masterWidths = sums.chronology();

    // With a chronology as the master the series checked are not part of it:
    // the master of the others is the master.
    const bool inMaster = !dated.isChronology();
    // Series apart on the cores: each writes only its own result.
    parallelFor(a.series.size(), [&](size_t k) {
        SeriesResult& r = a.series[k];
        const std::vector<double> relative =
            inMaster && k < dated.series.size()
                ? relativeWidths(dated.series[k].values, o.omitAbsent)
                : std::vector<double>();
        r.othersWidths.assign(static_cast<size_t>(r.lastYear - r.firstYear + 1), NAN);
        for (size_t i = 0; i < r.othersWidths.size(); ++i) {
            const long y = static_cast<long>(r.firstYear) + static_cast<long>(i) - first;
            if (y < 0 || y >= static_cast<long>(sums.sum.size()))
                continue;
            const size_t u = static_cast<size_t>(y);
            const double own = i < relative.size() ? relative[i] : NAN;
            if (std::isnan(own))
                r.othersWidths[i] = a.masterWidths[u];
            else if (sums.count[u] > 1)
                r.othersWidths[i] = (sums.sum[u] - own) / (sums.count[u] - 1);
        }
        const MasterValues others = masterOfOthers({first, a.masterIndex, a.masterWidths},
                                                   {r.firstYear, r.othersIndex, r.othersWidths});
        r.pair = pairStatistics({r.firstYear, r.raw, r.index}, others.view(), 0, pairOptions);
    });
    std::vector<YearSpan> index;
    for (const SeriesResult& r : a.series)
        index.push_back({r.firstYear, r.index});

    const PairMaster master{first, a.masterIndex, a.masterWidths};
    for (UndatedResult& u : a.undated) {
        const PairSeries series{u.statedFirst, u.raw, u.index};
        for (Placement& p : u.best) {
            p.pair = pairStatistics(series, master, p.firstYear - u.statedFirst, pairOptions);
            p.probability = datingProbability(a, u, p);
        }
        u.pair = pairStatistics(series, master, 0, pairOptions);
        if (u.atStated.overlap > 0)
            u.atStated.pair = u.pair;
        u.listed.resize(u.best.size());
        for (size_t i = 0; i < u.best.size(); ++i)
            u.listed[i] = static_cast<int>(i);
        if (!o.listUndatedByCorrelation)
            std::stable_sort(u.listed.begin(), u.listed.end(), [&u](int x, int y) {
                return u.best[static_cast<size_t>(x)].adjustment <
                       u.best[static_cast<size_t>(y)].adjustment;
            });
    }

    a.signal = signalStrength(index, first, last, o.segmentLength);
    a.running = runningSignal(index, first, last, o.segmentLength, o.lag, minimumSegmentPairs(o));
}

} // namespace

std::string unusableReason(const Series& s) {
    int measured = 0, absent = 0;
    double width = kMissing;
    bool varies = false;
    for (double v : s.values) {
        if (std::isnan(v))
            continue;
        ++measured;
        if (v == 0.0) {
            ++absent;
            continue;
        }
        if (std::isnan(width))
            width = v;
        else if (v != width)
            varies = true;
    }
    if (measured == 0)
        return "no measured rings";
    if (measured == 1)
        return "a single ring";
    if (absent == measured)
        return "every ring absent";
    if (!varies) {
        char text[80];
        std::snprintf(text, sizeof text, "every measured ring %.3f wide: nothing to correlate",
                      width);
        return text;
    }
    return {};
}

SeriesSet usableSeries(const SeriesSet& set, bool undated, std::vector<UnusableSeries>* left) {
    SeriesSet out = set;
    out.series.clear();
    for (const Series& s : set.series) {
        std::string why = unusableReason(s);
        if (why.empty())
            out.series.push_back(s);
        else if (left)
            left->push_back({s.id, std::move(why), undated});
    }
    return out;
}

std::vector<double> chronologyIndices(const std::vector<double>& master, const Options& o,
                                      std::string* scaling) {
    std::vector<double> out = master;
    std::string note;
    if (o.logTransform) {
        // Out of logs the indices are ratios again; their mean is above 1 by
        // half the variance of the logs, so they are scaled back to mean 1.
        for (double& v : out)
            v = std::exp(v);
        const double m = mean(out);
        if (m > 0)
            for (double& v : out)
                v /= m;
        note = "ratios out of logs, scaled to mean 1";
    } else if ((o.arModel && !o.keepArInMaster) || o.firstDifference) {
        // Residuals and differences of ratios are centred on 0: 1 is added.
        // Where that would leave an index below 0 the deviations are scaled
        // down (a change of units that keeps every correlation).
        double lowest = 0;
        for (double v : out)
            if (!std::isnan(v))
                lowest = std::min(lowest, v);
        const double factor = lowest < -0.95 ? 0.95 / -lowest : 1.0;
        for (double& v : out)
            v = 1 + factor * v;
        char text[96];
        std::snprintf(text, sizeof text, "1 + deviation%s", factor < 1 ? " x " : "");
        note = text;
        if (factor < 1) {
            std::snprintf(text, sizeof text, "%.3f, so that no index is below 0.05", factor);
            note += text;
        }
    } else {
        note = "ratios";
    }
    if (scaling)
        *scaling = note;
    return out;
}

std::string describeMaster(const Options& o, bool brief, const std::string& scaling) {
    std::string kind = o.firstDifference                ? "difference index chronology"
                       : o.arModel && !o.keepArInMaster ? "residual index chronology"
                                                        : "standard index chronology";
    if (brief)
        return kind + ", mean 1, no data -9999";
    std::string how = o.logTransform ? "log widths" : "widths";
    how += o.splineRigidity == 0 ? " over their mean"
                                 : " over a spline of " + describeSpline(o.splineRigidity);
    if (o.firstDifference)
        how += ", first differences";
    if (o.arModel && !o.keepArInMaster)
        how += ", AR residuals";
    return kind + " (" + how + ", biweight mean; " + scaling + "); no data: -9999";
}

int currentCalendarYear() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &now);
#else
    ::localtime_r(&now, &tm);
#endif
    return tm.tm_year + 1900;
}

AnalysisResult analyse(const RunSetup& run) {
    return analyse(run, currentCalendarYear());
}

AnalysisResult analyse(const RunSetup& run, int currentYear) {
    const Options& o = run.options;
    AnalysisResult a;
    a.currentYear = currentYear;
    a.critical = o.criticalLevel > 0 ? o.criticalLevel : criticalCorrelation(o.segmentLength, 0.99);
    // From here on only the series that can take part: every statistic below,
    // the pair statistics included, sees the same sets in the same order.
    RunSetup usable = run;
    usable.dated = usableSeries(run.dated, false, &a.unusable);
    if (run.undated)
        usable.undated = usableSeries(*run.undated, true, &a.unusable);
    const SeriesSet& d = usable.dated;
    const int first = d.firstYear(), last = d.lastYear();
    a.segmentStarts = segmentStarts(first, last, o.segmentLength, o.lag);

    std::vector<PreparedSeries> prepared(d.series.size());
    parallelFor(prepared.size(), [&](size_t k) { prepared[k] = prepareSeries(d.series[k], o); });
    // Each series' master of the others is the robust mean of the others,
    // found without a pass over them for each one.
    const LeaveOneOutMasters table(prepared, first, last);
    PreparedSeries full;
    full.id = "MASTER";
    full.firstYear = first;
    full.values = table.center;
    full.indices = table.center;
    a.depth = table.depth;

    // The master listed and saved; with AR modelling it may keep the persistence.
    a.master.id = run.job.empty() ? std::string("MASTER") : run.job + "MDS";
    a.master.firstYear = first;
    if (o.arModel && o.keepArInMaster) {
        std::vector<PreparedSeries> kept = prepared;
        for (PreparedSeries& p : kept)
            p.values = p.indices;
        a.depth.clear(); // the depth of the master listed
        a.master.values = buildMaster(kept, first, last, -1, &a.depth).values;
    } else {
        a.master.values = full.values;
    }
    std::string scaling;
    a.master.values = chronologyIndices(a.master.values, o, &scaling);
    a.masterHolds = describeMaster(o, false, scaling);
    a.masterKind = describeMaster(o, true, scaling);
    a.absentByYear.assign(a.depth.size(), 0);
    for (const Series& s : d.series)
        for (int i = 0; i < s.length(); ++i)
            if (s.values[static_cast<size_t>(i)] == 0.0)
                ++a.absentByYear[static_cast<size_t>(s.firstYear + i - first)];

    double sumR = 0;
    int nR = 0;
    if (d.isChronology()) {
        // A chronology is a master on its own: nothing of it to leave out, and
        // the series checked against it are the undated ones, at their stated years.
        if (!d.series.front().depth.empty())
            a.depth = d.series.front().depth;
        std::vector<Series> checked;
        if (usable.undated)
            checked = usable.undated->series;
        if (!checked.empty()) {
            SeriesSet spans;
            spans.series = checked;
            a.segmentStarts =
                segmentStarts(spans.firstYear(), spans.lastYear(), o.segmentLength, o.lag);
        }
        for (const Series& s : checked) {
            const PreparedSeries p = prepareSeries(s, o);
            a.series.push_back(checkSeries(s, p, full, a, o));
            a.series.back().proposals = proposeEdits(s, a.series.back(), full, o);
            a.series.back().raw = s.values;
            a.series.back().index = p.values;
            for (int y = s.firstYear; y <= s.lastYear(); ++y)
                a.series.back().othersIndex.push_back(full.at(y)); // the chronology itself
            if (!std::isnan(a.series.back().r)) {
                sumR += a.series.back().r;
                ++nR;
            }
        }
    }
    std::vector<SeriesResult> checked(d.isChronology() ? 0 : d.series.size());
    parallelFor(checked.size(), [&](size_t k) {
        const Series& s = d.series[k];
        // The master of all the others, with room for the shifted positions.
        const int from = std::max(first, s.firstYear - kShiftRange);
        const int to = std::min(last, s.lastYear() + kShiftRange);
        const PreparedSeries others = table.masterWithout(static_cast<int>(k), from, to);
        SeriesResult& r = checked[k];
        r = checkSeries(s, prepared[k], others, a, o);
        r.proposals = proposeEdits(s, r, others, o);
        r.raw = s.values;
        r.index = prepared[k].values;
        for (int y = s.firstYear; y <= s.lastYear(); ++y)
            r.othersIndex.push_back(others.at(y));
    });
    for (SeriesResult& r : checked) {
        if (!std::isnan(r.r)) {
            sumR += r.r;
            ++nR;
        }
        a.series.push_back(std::move(r));
    }
    a.intercorrelation = nR ? sumR / nR : kMissing;

    a.masterIndex = full.values;
    if (usable.undated)
        for (const Series& s : usable.undated->series) {
            const PreparedSeries p = prepareSeries(s, o);
            a.undated.push_back(placeUndated(s, p, full, o, currentYear));
            a.undated.back().raw = s.values;
            a.undated.back().index = p.values;
            if (d.isChronology()) // its segments at the years the file states
                a.undated.back().statedSegments = checkSeries(s, p, full, a, o).segments;
        }
    addCrossdateStatistics(a, run.options, d);
    return a;
}

} // namespace quendal
