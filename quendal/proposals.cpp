#include "proposals.h"

#include "analysis.h"
#include "report.h"
#include "stats.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quendal {

namespace {

// At most this many edits for one series: more errors than that is a series
// to measure again, not to patch.
constexpr int kMaxEdits = 3;
// The whole series must gain at least this much r from an edit. On the
// untouched real files (tests/data/rwl) no edit that passes the windows gains
// more than 0.049 with the default preparation, 0.054 with logs and AR
// models; a ring left out or split 50 years or more from an end mostly gains
// 0.1 to 0.6.
constexpr double kMinGain = 0.06;
// Windows around the change shorter than this say too little.
constexpr int kMinWindowPairs = 20;
// After the coarse pick, the year is placed again within this many years of
// it, as the middle of the span of kSpan years either side that holds the
// most likelihood; the stated range holds kRangeMass of it.
constexpr int kReach = 12;
constexpr int kSpan = 4;
constexpr double kRangeMass = 0.9;
// An edit that moves only the first part of a long series gains the whole
// series little: it passes with a whole-series gain of kSmallGain if r from
// the series' start to a segment after the edit gains kLocalGain. On the
// untouched files of tests/data/rwl, among the edits that pass the windows,
// that span gains less than 0.15 with the default preparation and less than
// 0.17 with logs and AR models.
constexpr double kSmallGain = 0.01;
constexpr double kLocalGain = 0.2;
// Peaks of the change-point score tried with the whole series, each kind.
constexpr int kPeaks = 6;
constexpr int kPeakApart = 5;

// z-scores over the values present, held within 2 so that one extreme year
// does not place the change; NaN stays NaN.
std::vector<double> standardised(const std::vector<double>& v) {
    std::vector<double> z = zScores(v);
    for (double& x : z)
        if (!std::isnan(x))
            x = std::clamp(x, -2.0, 2.0);
    return z;
}

// AR residuals of the values (NaN where the model lacks a value). Values the
// analysis already prewhitened leave a model of order 0 or near it.
std::vector<double> whitened(const std::vector<double>& v) {
    return arResiduals(v, fitAutoregressive(v, 8));
}

double orZero(double v) {
    return std::isnan(v) ? 0.0 : v;
}

// The series being edited, with the year each ring had in the file (INT_MIN
// for an inserted ring), so that proposals name the file's years.
struct Edited {
    Series series;
    std::vector<int> stated;
};

Edited applied(const Edited& e, Proposal::Kind kind, int year) {
    Edited out;
    const size_t i = static_cast<size_t>(year - e.series.firstYear);
    out.stated = e.stated;
    if (kind == Proposal::Kind::Insert) {
        out.series = insertRing(e.series, year);
        out.stated.insert(out.stated.begin() + static_cast<std::ptrdiff_t>(i) + 1, INT_MIN);
    } else {
        out.series = deleteRing(e.series, year);
        out.stated.erase(out.stated.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

class Search {
public:
    Search(const PreparedSeries& master, const Options& o) : master_(master), o_(o) {}

    // r of the whole series with the master, prepared as the analysis prepares it.
    double wholeR(const Series& s) const {
        const PreparedSeries p = prepareSeries(s, o_);
        return shiftedCorrelation(p, master_, s.firstYear, s.lastYear(), 0, o_.spearman);
    }

    // z-scores of the prewhitened series (zx) and master (zm, from the year
    // before the series to the year after it), held within 2 so that one
    // extreme year does not place the change.
    struct Aligned {
        std::vector<double> zx, zm;
        double m(int i) const { return zm[static_cast<size_t>(i + 1)]; } // i from -1 to n
    };
    Aligned aligned(const PreparedSeries& p) const {
        const int first = p.firstYear, n = static_cast<int>(p.values.size());
        // Prewhitened, so that a year's fit tells of that year alone: with the
        // persistence of ring widths left in, the series fits the master
        // moved by a year almost as well, and the change blurs.
        Aligned a;
        a.zx = standardised(whitened(p.values));
        std::vector<double> m;
        for (int y = first - 1; y <= first + n; ++y)
            m.push_back(master_.at(y));
        m = whitened(m);
        // Standardised over the series' own years.
        std::vector<double> own(m.begin() + 1, m.end() - 1);
        const double mm = mean(own), msd = standardDeviation(own);
        a.zm.assign(m.size(), kMissing);
        if (msd > 0)
            for (size_t i = 0; i < m.size(); ++i)
                a.zm[i] = std::isnan(m[i]) ? kMissing : std::clamp((m[i] - mm) / msd, -2.0, 2.0);
        return a;
    }

    // Change-point scores: for each year, roughly how much the sum of
    // products of z-scores with the master grows when the years before the
    // change are moved by a year (insert: the ring of the year moves too,
    // shift -1; delete: the ring of the year goes, shift +1).
    static std::vector<double> scores(const Aligned& a, Proposal::Kind kind) {
        const int n = static_cast<int>(a.zx.size());
        std::vector<double> score(static_cast<size_t>(n), kMissing);
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double x = a.zx[static_cast<size_t>(i)];
            if (kind == Proposal::Kind::Insert) {
                if (!std::isnan(x))
                    sum += orZero(x * a.m(i - 1)) - orZero(x * a.m(i));
                score[static_cast<size_t>(i)] = sum;
            } else {
                score[static_cast<size_t>(i)] = sum - orZero(x * a.m(i));
                if (!std::isnan(x))
                    sum += orZero(x * a.m(i + 1)) - orZero(x * a.m(i));
            }
        }
        return score;
    }

    // The year of the change placed again near the coarse pick `peak`, and
    // the range it most likely lies in, from two measures of the fit of each
    // year tried, taken as log-likelihoods and averaged: the change-point
    // score (each product of z-scores weighs r / (1 - r^2), r of the z-scores
    // in the alignment of the pick) and r of the whole edited series, as the
    // analysis prepares it, over its n years (-n/2 log(1 - r^2)). Neither
    // alone places the year as well: the first sees the prewhitened years
    // only, the second the persistence the whitening takes away.
    void refine(const Edited& e, const Aligned& a, Proposal::Kind kind, int peak, int& year,
                int& lo, int& hi) const {
        const int n = static_cast<int>(a.zx.size());
        const int shift = kind == Proposal::Kind::Insert ? -1 : 1;
        double sxy = 0, sxx = 0, syy = 0, sx = 0, sy = 0;
        int k = 0;
        for (int t = 0; t < n; ++t) {
            const double x = a.zx[static_cast<size_t>(t)], m = a.m(t <= peak ? t + shift : t);
            if (std::isnan(x) || std::isnan(m))
                continue;
            sx += x, sy += m, sxx += x * x, syy += m * m, sxy += x * m, ++k;
        }
        // Held within 0.8 so that no one measure outweighs the other entirely.
        double fit = 0;
        if (k > 2) {
            const double vx = sxx - sx * sx / k, vy = syy - sy * sy / k;
            if (vx > 0 && vy > 0)
                fit = std::clamp((sxy - sx * sy / k) / std::sqrt(vx * vy), 0.0, 0.8);
        }
        const std::vector<double> score = scores(a, kind);
        const int from = std::max(0, peak - kReach), to = std::min(n - 1, peak + kReach);
        std::vector<double> ll(static_cast<size_t>(n), kMissing);
        double top = -HUGE_VAL;
        for (int i = from; i <= to; ++i) {
            if (e.stated[static_cast<size_t>(i)] == INT_MIN ||
                std::isnan(score[static_cast<size_t>(i)]))
                continue; // an inserted ring is not a ring of the file
            const double r = wholeR(applied(e, kind, e.series.firstYear + i).series);
            if (std::isnan(r))
                continue;
            // A fit no better than none, or a perfect one, stays finite.
            const double r2 = std::pow(std::clamp(r, 0.0, 0.999), 2);
            const double v = 0.5 * (fit / (1 - fit * fit) * score[static_cast<size_t>(i)] -
                                    0.5 * n * std::log(1 - r2));
            ll[static_cast<size_t>(i)] = v;
            top = std::max(top, v);
        }
        std::vector<double> like(static_cast<size_t>(n), 0.0);
        double total = 0;
        for (int i = from; i <= to; ++i)
            if (!std::isnan(ll[static_cast<size_t>(i)]))
                total += like[static_cast<size_t>(i)] = std::exp(ll[static_cast<size_t>(i)] - top);
        year = lo = hi = peak;
        if (!(total > 0))
            return;
        double bestMass = -1;
        for (int i = from; i <= to; ++i) {
            if (std::isnan(ll[static_cast<size_t>(i)]))
                continue;
            double mass = 0;
            for (int t = std::max(from, i - kSpan); t <= std::min(to, i + kSpan); ++t)
                mass += like[static_cast<size_t>(t)];
            if (mass > bestMass) {
                bestMass = mass;
                year = i;
            }
        }
        // The range: grown from the year to the likelier side until it holds
        // kRangeMass of the likelihood.
        lo = hi = year;
        double mass = like[static_cast<size_t>(year)];
        while (mass < kRangeMass * total && (lo > from || hi < to)) {
            const double left = lo > from ? like[static_cast<size_t>(lo - 1)] : -1;
            const double right = hi < to ? like[static_cast<size_t>(hi + 1)] : -1;
            if (left >= right)
                mass += like[static_cast<size_t>(--lo)];
            else
                mass += like[static_cast<size_t>(++hi)];
        }
    }

    // The windows of a segment's length before and after the change: before
    // it the series must fit better moved by `shift` by as much as flag B
    // asks of a segment, after it better as dated.
    bool windowsAgree(const PreparedSeries& p, Proposal::Kind kind, int year) const {
        const int w = o_.segmentLength;
        const int shift = kind == Proposal::Kind::Insert ? -1 : 1;
        const int beforeLast = kind == Proposal::Kind::Insert ? year : year - 1;
        const int lastYear = p.firstYear + static_cast<int>(p.values.size()) - 1;
        const int b0 = std::max(p.firstYear, beforeLast - w + 1);
        const int a1 = std::min(lastYear, year + w);
        int pairsMoved = 0, pairs = 0, pairsAfter = 0;
        const double moved =
            shiftedCorrelation(p, master_, b0, beforeLast, shift, o_.spearman, &pairsMoved);
        const double asDated =
            shiftedCorrelation(p, master_, b0, beforeLast, 0, o_.spearman, &pairs);
        const double after =
            shiftedCorrelation(p, master_, year + 1, a1, 0, o_.spearman, &pairsAfter);
        const double afterMoved = shiftedCorrelation(p, master_, year + 1, a1, shift, o_.spearman);
        if (pairsMoved < kMinWindowPairs || pairsAfter < kMinWindowPairs)
            return false;
        if (std::isnan(moved) || std::isnan(after))
            return false;
        const bool beforeMoved = std::isnan(asDated)
                                     ? moved >= criticalCorrelation(pairsMoved, 0.99)
                                     : moved - asDated >= kClearGain;
        const bool afterAsDated = std::isnan(afterMoved) || after > afterMoved;
        return beforeMoved && afterAsDated;
    }

    // The best edit of the series as it now stands, if one is clearly supported.
    bool best(const Edited& e, double rNow, Proposal& found) const {
        const Series& s = e.series;
        const PreparedSeries p = prepareSeries(s, o_);
        const Aligned a = aligned(p);
        const int n = s.length();
        bool any = false;
        double bestR = -HUGE_VAL;
        int bestPeak = 0;
        for (const Proposal::Kind kind : {Proposal::Kind::Insert, Proposal::Kind::Delete}) {
            const std::vector<double> score = scores(a, kind);
            // The highest peaks of the score, apart by more than kPeakApart years:
            // where the data are poor the highest may lie off the change.
            std::vector<int> peaks;
            for (int k = 0; k < kPeaks; ++k) {
                int at = -1;
                for (int i = 0; i < n; ++i) {
                    const double v = score[static_cast<size_t>(i)];
                    if (std::isnan(v) || e.stated[static_cast<size_t>(i)] == INT_MIN)
                        continue; // an inserted ring is not a ring of the file
                    bool near = false;
                    for (int q : peaks)
                        near = near || std::abs(q - i) <= kPeakApart;
                    if (!near && (at < 0 || v > score[static_cast<size_t>(at)]))
                        at = i;
                }
                if (at >= 0)
                    peaks.push_back(at);
            }
            for (int peak : peaks) {
                const int year = s.firstYear + peak;
                const Series edited = applied(e, kind, year).series;
                const double r = wholeR(edited);
                if (std::isnan(r) || r <= bestR)
                    continue;
                // The r before and after, from the series' start to a segment
                // after the edit, as the analysis prepares the series.
                bool ok = r >= rNow + kMinGain;
                if (!ok && r >= rNow + kSmallGain && year + o_.segmentLength < s.lastYear()) {
                    const PreparedSeries pe = prepareSeries(edited, o_);
                    const int to = year + o_.segmentLength;
                    const double after =
                        shiftedCorrelation(pe, master_, edited.firstYear, to, 0, o_.spearman);
                    const double before =
                        shiftedCorrelation(p, master_, s.firstYear, to, 0, o_.spearman);
                    ok = after - before >= kLocalGain;
                }
                if (!ok || !windowsAgree(p, kind, year))
                    continue;
                bestR = r;
                any = true;
                found.kind = kind;
                found.year = year;
                found.rBefore = rNow;
                found.rAfter = r;
                bestPeak = peak;
            }
        }
        if (!any)
            return false;
        int at = bestPeak, lo = bestPeak, hi = bestPeak;
        refine(e, a, found.kind, bestPeak, at, lo, hi);
        if (at != bestPeak) {
            const double r = wholeR(applied(e, found.kind, s.firstYear + at).series);
            if (!(r > rNow))
                at = lo = hi = bestPeak;
            else
                found.rAfter = r;
        }
        found.year = s.firstYear + at;
        found.from = s.firstYear + std::min(lo, at);
        found.to = s.firstYear + std::max(hi, at);
        return true;
    }

private:
    const PreparedSeries& master_;
    const Options& o_;
};

} // namespace

Series insertRing(const Series& s, int year) {
    Series out = s;
    const size_t i = static_cast<size_t>(year - s.firstYear);
    // The neighbours of the new ring: the ring stated at `year` (now one
    // earlier) and the one after it.
    double sum = 0;
    int n = 0;
    for (size_t k : {i, i + 1})
        if (k < s.values.size() && !std::isnan(s.values[k])) {
            sum += s.values[k];
            ++n;
        }
    out.values.insert(out.values.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      n ? sum / n : kMissing);
    out.firstYear = s.firstYear - 1;
    return out;
}

Series deleteRing(const Series& s, int year) {
    Series out = s;
    const size_t i = static_cast<size_t>(year - s.firstYear);
    out.values.erase(out.values.begin() + static_cast<std::ptrdiff_t>(i));
    out.firstYear = s.firstYear + 1;
    return out;
}

Series applyProposal(const Series& s, const Proposal& p) {
    return p.kind == Proposal::Kind::Insert ? insertRing(s, p.year) : deleteRing(s, p.year);
}

std::vector<Proposal> proposeEdits(const Series& raw, const SeriesResult& checked,
                                   const PreparedSeries& master, const Options& o) {
    std::vector<Proposal> proposals;
    if (checked.flaggedCount() == 0 || raw.length() < 2 * kMinWindowPairs)
        return proposals;
    const Search search(master, o);
    Edited e;
    e.series = raw;
    for (int y = raw.firstYear; y <= raw.lastYear(); ++y)
        e.stated.push_back(y);
    double r = search.wholeR(raw);
    if (std::isnan(r))
        return proposals;
    for (int k = 0; k < kMaxEdits; ++k) {
        Proposal p;
        if (!search.best(e, r, p))
            break;
        // In the file's years: the offset of the ring at the change holds
        // across the range.
        const int offset = e.stated[static_cast<size_t>(p.year - e.series.firstYear)] - p.year;
        e = applied(e, p.kind, p.year);
        r = p.rAfter;
        p.year += offset;
        p.from += offset;
        p.to += offset;
        proposals.push_back(p);
    }
    // Applied from the earliest year on, each edit leaves the years after it
    // as the file states them; the r figures follow that order.
    std::sort(proposals.begin(), proposals.end(),
              [](const Proposal& a, const Proposal& b) { return a.year < b.year; });
    // An edit that no longer raises r once the others are applied is left out.
    for (bool again = true; again;) {
        again = false;
        Series s = raw;
        double before = search.wholeR(s);
        for (size_t k = 0; k < proposals.size(); ++k) {
            Proposal& p = proposals[k];
            s = applyProposal(s, p);
            p.rBefore = before;
            p.rAfter = before = search.wholeR(s);
            if (!(p.rAfter > p.rBefore)) {
                proposals.erase(proposals.begin() + static_cast<std::ptrdiff_t>(k));
                again = true;
                break;
            }
        }
    }
    return proposals;
}

void writeProposals(std::ostream& out, const SeriesResult& s) {
    using report_detail::fmt;
    for (const Proposal& p : s.proposals) {
        if (p.kind == Proposal::Kind::Insert)
            out << fmt("      A ring is missing at %d (between %d and %d): insert one", p.year,
                       p.from, p.to);
        else
            out << fmt("      The ring of %d looks false (between %d and %d): delete it", p.year,
                       p.from, p.to);
        out << fmt(";  r %.3f -> %.3f\n", p.rBefore, p.rAfter);
    }
}

} // namespace quendal
