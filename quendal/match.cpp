/*
 * Places series against every reference of a library and ranks the possible dates. allPositions
 * lists each start year that gives a segment's overlap with a reference, with its r, its t and its
 * effective number of pairs. A position's p comes from a t test on the effective pairs. When a
 * stronger position lies within kBesideYears (in the same reference, or leading a nearby year in
 * another), p comes instead from the partial correlation given that stronger position, and never
 * falls below the position's own p. matchSeries computes p lazily, in falling order of t over the
 * effective pairs, stops once no lower t could enter the kept list, and then weighs the winner
 * against the best other date. datingProbabilities applies the same judgement to a run's listed
 * placements against its master, and matchTable and matchJson write out the results.
 */
#include "match.h"

#include "analysis.h"
#include "json_text.h"
#include "stats.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quendal {

// Counts the pairs that carry independent information. The two series' autocorrelations are
// multiplied lag by lag and summed (lags that are NaN in either are passed over), and the pairs
// are divided by 1 + 2 x that sum. Example: 100 pairs, lag-1 autocorrelations of 0.5 and 0.4 and
// all others 0: the sum is 0.2, the factor 1.4, giving 71.4 effective pairs.
double effectivePairs(int pairs, const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
        if (!std::isnan(a[k]) && !std::isnan(b[k]))
            sum += a[k] * b[k];
    // Opposite persistence would add pairs: never counted as more than there
    // are. Three pairs at least: a p-value needs one degree of freedom.
    const double factor = std::max(1.0, 1 + 2 * sum);
    // With only 2 raw pairs the floor is 2, not 3, so datingP returns NaN for such a position.
    return std::max(pairs / factor, std::min(3.0, static_cast<double>(pairs)));
}

// A one-sided p from the upper tail of Student's t with pairs - 2 degrees of freedom, so a
// negative r gives a p above one half. Fractional pairs are accepted, as effective pairs are
// fractional. Example: r of 0.5 on 27 pairs gives df 25 and t = 0.5 x sqrt(25 / 0.75) = 2.89.
double datingP(double r, double pairs) {
    if (std::isnan(r) || !(pairs > 2))
        return NAN;
    // An r of 1 would divide by zero in t; it is taken as a certain date.
    if (r >= 1)
        return 0;
    const double df = pairs - 2;
    return studentUpperTail(r * std::sqrt(df / (1 - r * r)), df);
}

// The chance that the best of trials independent positions reaches p: 1 - (1 - p)^trials, computed
// through log1p and expm1 so that a p such as 1e-9 survives rounding. Example: a p of 1e-6 over
// 1000 positions gives about 0.001.
double correctedP(double p, long trials) {
    if (std::isnan(p) || trials < 1)
        return NAN;
    // A p of 1 would need log1p(-1), which is minus infinity, so 1 is returned directly.
    if (p >= 1)
        return 1;
    return -std::expm1(static_cast<double>(trials) * std::log1p(-p));
}

// The correlation of x and y with z held fixed. When rxz or ryz is ±1 the denominator is 0 and the
// result is NaN. Rounding can carry the quotient just past ±1, so it is clamped.
double partialCorrelation(double rxy, double rxz, double ryz) {
    const double d = (1 - rxz * rxz) * (1 - ryz * ryz);
    if (std::isnan(d) || !(d > 0))
        return NAN;
    return std::clamp((rxy - rxz * ryz) / std::sqrt(d), -1.0, 1.0);
}

namespace {

// The p of a position beside a stronger one: that of the partial correlation
// of the series with the reference `ref` at `first` given the reference
// `strongRef` at `strongFirst` (the same reference or another), over the rings
// where all three have values. `index` starts at the series' own first ring,
// `ref` in `refFirst`, `strongRef` in `strongRefFirst`.
double pBeside(const std::vector<double>& index, const std::vector<double>& ref, int refFirst,
               int first, const std::vector<double>& strongRef, int strongRefFirst, int strongFirst,
               double effective, double ownP, bool spearman) {
    std::vector<double> x, a, b;
    x.reserve(index.size());
    a.reserve(index.size());
    b.reserve(index.size());
    const long size = static_cast<long>(ref.size()),
               strongSize = static_cast<long>(strongRef.size());
    // Ring k of the series falls in year first + k of ref and in year strongFirst + k of
    // strongRef. Only rings that lie inside both references and have all three values present are
    // kept.
    for (size_t k = 0; k < index.size(); ++k) {
        const long ya = first + static_cast<long>(k) - refFirst;
        const long yb = strongFirst + static_cast<long>(k) - strongRefFirst;
        if (ya < 0 || yb < 0 || ya >= size || yb >= strongSize)
            continue;
        const double va = ref[static_cast<size_t>(ya)], vb = strongRef[static_cast<size_t>(yb)];
        if (std::isnan(index[k]) || std::isnan(va) || std::isnan(vb))
            continue;
        x.push_back(index[k]);
        a.push_back(va);
        b.push_back(vb);
    }
    const int n = static_cast<int>(x.size());
    // All three correlations are taken over the same kept rings, as the partial-correlation
    // formula requires.
    const double partial = partialCorrelation(correlation(x.data(), a.data(), n, spearman),
                                              correlation(x.data(), b.data(), n, spearman),
                                              correlation(a.data(), b.data(), n, spearman));
    // One pair fewer for the position held fixed. When the stronger position
    // explains the series or this position entirely, it adds nothing.
    const double p = datingP(partial, effective - 1);
    // The maximum keeps the judged p from ever falling below the position's own raw p: being
    // beside a stronger date can only weaken a position.
    return std::isnan(p) ? 1.0 : std::max(ownP, p);
}

// Raw p first, then t, then the earlier year: a strict order, so that of two
// neighbours only one is judged beside the other.
bool strongerThan(double pa, double ta, int firstA, double pb, double tb, int firstB) {
    // When either p is NaN, the first test is true and pa < pb is false, so any comparison
    // involving a NaN p returns false.
    if (pa != pb)
        return pa < pb;
    if (ta != tb)
        return ta > tb;
    return firstA < firstB;
}

// t over the effective pairs: what p falls with, without computing it.
double tEffective(const LibraryPosition& pos) {
    // The same t that datingP computes, using the effective pairs in place of the overlap. An r of
    // 1 gives infinity, so such a position leads every order by tEffective.
    return pos.r >= 1 ? INFINITY : pos.r * std::sqrt((pos.effective - 2) / (1 - pos.r * pos.r));
}

// For each year a series may start in, the position of highest tEffective
// over every reference (-1: none).
struct YearLeaders {
    // first is the lowest start year among the positions; at holds, for each year from it, an
    // index into those positions or -1.
    int first = 0;
    std::vector<long> at;
    long operator()(int year) const {
        // Years outside the span give -1, the same as years in which no position starts.
        const long k = static_cast<long>(year) - first;
        return k < 0 || k >= static_cast<long>(at.size()) ? -1 : at[static_cast<size_t>(k)];
    }
};

YearLeaders leadersByYear(const std::vector<LibraryPosition>& all) {
    YearLeaders y;
    if (all.empty())
        return y;
    // The span covers every start year in the list, so each position has a slot in at.
    int lo = all.front().first, hi = lo;
    for (const LibraryPosition& pos : all) {
        lo = std::min(lo, pos.first);
        hi = std::max(hi, pos.first);
    }
    y.first = lo;
    y.at.assign(static_cast<size_t>(hi - lo + 1), -1);
    for (size_t i = 0; i < all.size(); ++i) {
        long& top = y.at[static_cast<size_t>(all[i].first - lo)];
        // Only a strictly higher tEffective replaces the current leader, so on a tie the position
        // earlier in the list keeps the year.
        if (top < 0 || tEffective(all[i]) > tEffective(all[static_cast<size_t>(top)]))
            top = static_cast<long>(i);
    }
    return y;
}

// The strongest position within kBesideYears years of all[i], when it
// is stronger than all[i]; -1 otherwise. Those of all[i]'s own reference are
// weighed, and the leader of each other year in any reference: a
// neighbouring site's chronology one year off a true match echoes it as its
// own shifted positions do. Positions of a reference are consecutive in
// `all`, by year. `raw(j)` gives all[j]'s own p.
template <class RawP>
long strongestBeside(const std::vector<LibraryPosition>& all, size_t i, const YearLeaders& leaders,
                     RawP&& raw) {
    const LibraryPosition& pos = all[i];
    long best = -1;
    // The search starts with all[i] itself as the best, so only a position strictly stronger than
    // it is ever returned.
    double bestP = raw(i), bestT = pos.t;
    int bestFirst = pos.first;
    auto consider = [&](size_t j) {
        const double pj = raw(j);
        if (strongerThan(pj, all[j].t, all[j].first, bestP, bestT, bestFirst)) {
            best = static_cast<long>(j);
            bestP = pj;
            bestT = all[j].t;
            bestFirst = all[j].first;
        }
    };
    // Walks back, then forward, from i while the reference stays the same and the years stay
    // within kBesideYears. Because positions are ordered by reference and year, each walk can stop
    // at the first position outside that window.
    for (size_t j = i; j-- > 0;) {
        if (all[j].reference != pos.reference || pos.first - all[j].first > kBesideYears)
            break;
        consider(j);
    }
    for (size_t j = i + 1; j < all.size(); ++j) {
        if (all[j].reference != pos.reference || all[j].first - pos.first > kBesideYears)
            break;
        consider(j);
    }
    // Only each year's single overall leader is looked at. When that leader belongs to all[i]'s
    // own reference, other references starting in that year are not weighed here; the leader
    // itself was already met in the walks.
    for (int year = pos.first - kBesideYears; year <= pos.first + kBesideYears; ++year) {
        const long j = leaders(year);
        // Other references at the same years agree with it: no echo.
        if (year != pos.first && j >= 0 && all[static_cast<size_t>(j)].reference != pos.reference)
            consider(static_cast<size_t>(j));
    }
    return best;
}

template <class RawP>
void judgeBeside(std::vector<LibraryPosition>& all, size_t i, const YearLeaders& leaders,
                 const std::vector<double>& index, const Library& library, bool spearman,
                 RawP&& raw) {
    LibraryPosition& pos = all[i];
    // The raw p is restored first, so judging a position twice gives the same result. beside stays
    // 0 and besideReference stays -1 when nothing stronger is near or the raw p is NaN.
    pos.p = raw(i);
    pos.beside = 0;
    pos.besideReference = -1;
    const long j = strongestBeside(all, i, leaders, raw);
    if (j < 0 || std::isnan(pos.p))
        return;
    const LibraryPosition& strong = all[static_cast<size_t>(j)];
    const LibraryReference& ref = library.references[static_cast<size_t>(pos.reference)];
    const LibraryReference& other = library.references[static_cast<size_t>(strong.reference)];
    // The partial correlation uses the stronger position's own reference and start year, and that
    // reference may differ from all[i]'s.
    pos.p = pBeside(index, ref.index, ref.first, pos.first, other.index, other.first, strong.first,
                    pos.effective, pos.p, spearman);
    // Positive when this position starts later than the stronger one: a stronger start of 1850
    // against 1853 gives +3.
    pos.beside = pos.first - strong.first;
    pos.besideReference = strong.reference;
}

} // namespace

std::vector<LibraryPosition> allPositions(int first, const std::vector<double>& index,
                                          const std::vector<double>& acf, const Library& library,
                                          const Options& o, int currentYear, bool pValues) {
    std::vector<LibraryPosition> out;
    const int length = static_cast<int>(index.size());
    // A position needs at least a segment's length of overlapping years with a reference.
    const int minOverlap = o.segmentLength;
    (void)first;
    for (size_t k = 0; k < library.references.size(); ++k) {
        const LibraryReference& ref = library.references[k];
        const int rFirst = ref.first, rLast = ref.last();
        // Starts run from the one whose last minOverlap years meet the reference's first years to
        // the one whose first minOverlap years meet its last, and never past the start whose end
        // would fall in currentYear. Example: a series of 80 years, a segment of 50, reference
        // 1500-1900, currentYear 2024: starts run from 1470 to 1851.
        const int lastStart = std::min(rLast - minOverlap + 1, currentYear - length + 1);
        for (int start = rFirst - length + minOverlap; start <= lastStart; ++start) {
            const int lo = std::max(start, rFirst), hi = std::min(start + length - 1, rLast);
            // This skips every start against a reference shorter than a segment, for which the
            // loop above still produces starts.
            if (hi - lo + 1 < minOverlap)
                continue;
            LibraryPosition pos;
            pos.reference = static_cast<int>(k);
            pos.first = start;
            // The series is read from its first overlapping year and the reference from that same
            // year; overlap receives the number of pairs that correlation used.
            pos.r = correlation(index.data() + (lo - start), ref.index.data() + (lo - rFirst),
                                hi - lo + 1, o.spearman, &pos.overlap);
            // As a run's placements: the overlap of the spans a segment at least.
            if (pos.overlap < minimumSegmentPairs(o) || std::isnan(pos.r))
                continue;
            pos.t = tValue(pos.r, pos.overlap);
            pos.effective = effectivePairs(pos.overlap, acf, ref.autocorrelations);
            out.push_back(pos);
        }
    }
    if (pValues) {
        // Every raw p is computed before any judging, and judgeBeside only reads this array. Each
        // position is therefore judged against its neighbours' raw p, and the order of judging
        // does not change the result.
        std::vector<double> raw(out.size());
        for (size_t i = 0; i < out.size(); ++i)
            raw[i] = datingP(out[i].r, out[i].effective);
        const YearLeaders leaders = leadersByYear(out);
        for (size_t i = 0; i < out.size(); ++i)
            judgeBeside(out, i, leaders, index, library, o.spearman,
                        [&raw](size_t j) { return raw[j]; });
    }
    return out;
}

void datingProbabilities(const AnalysisResult& a, UndatedResult& u, bool spearman) {
    // Both autocorrelations are taken at lags 1..kAutocorrelationLags and feed effectivePairs for
    // every placement.
    const std::vector<double> acf = autocorrelations(u.index),
                              masterAcf = autocorrelations(a.masterIndex);
    std::vector<double> raw(u.best.size(), NAN);
    for (size_t i = 0; i < u.best.size(); ++i) {
        const Placement& pl = u.best[i];
        // probability is reset for every placement, so a placement that is skipped keeps nothing
        // from an earlier call.
        u.best[i].probability = {};
        // With fewer than 3 pairs there is no degree of freedom; such a placement keeps a raw p of
        // NaN and is skipped below.
        if (pl.overlap < 3 || std::isnan(pl.r))
            continue;
        u.best[i].probability.effective = effectivePairs(pl.overlap, acf, masterAcf);
        raw[i] = datingP(pl.r, u.best[i].probability.effective);
    }
    // As against a library of the master alone. The positions listed are those
    // of highest r, so a stronger neighbour of one listed is listed too.
    for (size_t i = 0; i < u.best.size(); ++i) {
        Placement& pl = u.best[i];
        DatingProbability& d = pl.probability;
        if (std::isnan(raw[i]))
            continue;
        d.p = raw[i];
        long strong = -1;
        // Finds the strongest other listed placement within kBesideYears, by strongerThan; it is
        // used only if it also beats placement i.
        for (size_t j = 0; j < u.best.size(); ++j) {
            const Placement& o = u.best[j];
            if (j == i || std::isnan(raw[j]) || std::abs(o.firstYear - pl.firstYear) > kBesideYears)
                continue;
            const bool beatsBest =
                strong < 0 ||
                strongerThan(raw[j], o.t, o.firstYear, raw[static_cast<size_t>(strong)],
                             u.best[static_cast<size_t>(strong)].t,
                             u.best[static_cast<size_t>(strong)].firstYear);
            if (beatsBest)
                strong = static_cast<long>(j);
        }
        if (strong >= 0) {
            const Placement& s = u.best[static_cast<size_t>(strong)];
            if (strongerThan(raw[static_cast<size_t>(strong)], s.t, s.firstYear, raw[i], pl.t,
                             pl.firstYear)) {
                // The master stands in as both references: the partial correlation is taken with
                // the master at this start, given the master at the stronger start.
                d.p =
                    pBeside(u.index, a.masterIndex, a.master.firstYear, pl.firstYear, a.masterIndex,
                            a.master.firstYear, s.firstYear, d.effective, raw[i], spearman);
                d.beside = pl.firstYear - s.firstYear;
            }
        }
        // Corrected over every position the run tried, not only those listed here.
        d.pCorrected = correctedP(d.p, u.positionsTried);
    }
}

namespace {

bool ranksBefore(const LibraryPosition& a, const LibraryPosition& b) {
    // A complete order for sorting: p, then t, then reference index, then start year, so equal
    // statistics always sort the same way.
    if (a.p != b.p)
        return a.p < b.p;
    if (a.t != b.t)
        return a.t > b.t;
    return a.reference != b.reference ? a.reference < b.reference : a.first < b.first;
}

} // namespace

SeriesMatches matchSeries(const Series& s, const Library& lib, const Options& o, int currentYear,
                          int keep) {
    SeriesMatches m;
    m.id = s.id;
    m.statedFirst = s.firstYear;
    m.length = s.length();
    m.rival.reference = -1;
    m.unusable = unusableReason(s);
    // A series shorter than a segment, or one with a reason it cannot be used, returns with no
    // positions; tooShort tells these two cases apart.
    if (m.length < o.segmentLength || !m.unusable.empty()) {
        m.tooShort = m.length < o.segmentLength;
        return m;
    }
    const PreparedSeries prepared = prepareSeries(s, o);
    // Positions are listed without p (pValues is false); p is computed below only for positions
    // that may rank.
    std::vector<LibraryPosition> all =
        allPositions(s.firstYear, prepared.values, autocorrelations(prepared.values), lib, o,
                     currentYear, false);
    // positionsTried counts every position with enough overlap, and it serves as the number of
    // trials for the corrected p.
    m.positionsTried = static_cast<long>(all.size());
    if (all.empty())
        return m;
    // A keep below 1 still keeps one match.
    const size_t n = std::min(all.size(), static_cast<size_t>(std::max(keep, 1)));

    // The p-value of every position would take most of the time. It falls as
    // t over the effective pairs rises and, for a positive t, as the degrees
    // of freedom rise; so the p of a t at the most degrees of freedom of any
    // position is a floor for every position of lower t, and once n p-values
    // lie below that floor no other position can rank among them.
    double mostPairs = 0;
    // order lists the positions by falling tEffective. mostPairs becomes the largest effective
    // pairs of any position, whose degrees of freedom give the lowest p that any given t can
    // reach.
    std::vector<std::pair<double, size_t>> order;
    order.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        mostPairs = std::max(mostPairs, all[i].effective);
        order.push_back({tEffective(all[i]), i});
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<double> rawP(all.size(), NAN);
    // Each raw p is computed on first use and cached. NaN marks a p not yet computed, so a
    // position whose p is itself NaN is simply computed again, with the same result.
    auto raw = [&](size_t j) {
        if (std::isnan(rawP[j]))
            rawP[j] = datingP(all[j].r, all[j].effective);
        return rawP[j];
    };
    const YearLeaders leaders = leadersByYear(all);
    // Judged beside a stronger neighbour p only rises, so the floor holds.
    std::vector<LibraryPosition> ranked;
    for (const auto& [t, i] : order) {
        // The floor is checked only once n positions are kept, so ranked is never empty after the
        // loop. Example: with a next t of 2 and 102 as the most pairs, the floor is the upper tail
        // of 2 at 100 degrees of freedom, about 0.024; a kept n-th p of 0.001 ends the search.
        if (ranked.size() >= n) {
            const double floor =
                t > 0 ? studentUpperTail(t, mostPairs - 2) : 0.5; // p of t <= 0 is 1/2 or more
            if (ranked[n - 1].p < floor)
                break;
        }
        // A position is judged only when it is reached, against its neighbours' raw p through the
        // cache. ranked is then re-sorted and cut back to n.
        judgeBeside(all, i, leaders, prepared.values, lib, o.spearman, raw);
        ranked.push_back(all[i]);
        std::sort(ranked.begin(), ranked.end(), ranksBefore);
        if (ranked.size() > n)
            ranked.pop_back();
    }

    // Full statistics are computed only for the kept positions and the rival: pairStatistics
    // compares the widths and the prepared index with the reference's view at the shift from the
    // stated first year. A position that was never judged gets its raw p here.
    auto full = [&](const LibraryPosition& pos) {
        LibraryMatch x;
        x.reference = pos.reference;
        x.first = pos.first;
        x.last = pos.first + m.length - 1;
        // Example: a series stated to start in 1900 and placed at 1873 has a shift of -27.
        x.shift = pos.first - s.firstYear;
        x.pair = pairStatistics({s.firstYear, s.values, prepared.values},
                                lib.references[static_cast<size_t>(pos.reference)].view(), x.shift,
                                {o.spearman, o.omitAbsent});
        x.effective = pos.effective;
        x.p = std::isnan(pos.p) ? datingP(pos.r, pos.effective) : pos.p;
        x.beside = pos.beside;
        x.besideReference = pos.besideReference;
        x.pCorrected = correctedP(x.p, m.positionsTried);
        return x;
    };
    for (const LibraryPosition& pos : ranked)
        m.best.push_back(full(pos));

    // Other references at the same years agree with the best: only other
    // dates compete with it.
    long rival = -1;
    // The rival is the position with the highest t at any start other than the best's, in any
    // reference; this t is the plain one from the overlap, not tEffective.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].first != ranked.front().first &&
            (rival < 0 || all[i].t > all[static_cast<size_t>(rival)].t))
            rival = static_cast<long>(i);
    if (rival >= 0) {
        // A rival left outside the ranked search has no p yet, so it is judged here with the same
        // leaders and cached raw p values.
        if (std::isnan(all[static_cast<size_t>(rival)].p))
            judgeBeside(all, static_cast<size_t>(rival), leaders, prepared.values, lib, o.spearman,
                        raw);
        m.rival = full(all[static_cast<size_t>(rival)]);
    }
    const LibraryMatch& top = m.best.front();
    // A date is clearly ahead only when all three hold: a corrected p below kClearlyAheadP; a lead
    // in t of at least kClearLeadT over the rival, counted as met when there is no rival; and
    // nothing reported by unsupportedBy.
    m.clearlyAhead = top.pCorrected < kClearlyAheadP &&
                     (rival < 0 || top.pair.t - m.rival.pair.t >= kClearLeadT) &&
                     unsupportedBy(top.pair).empty();
    return m;
}

std::string unsupportedBy(const PairStatistics& pair) {
    std::string why;
    auto add = [&why](const std::string& what) { why += (why.empty() ? "" : ", ") + what; };
    char text[64];
    // A GLK level below 1 is treated as not significant; a NaN percent is reported as no GLK.
    if (pair.glk.level < 1) {
        std::snprintf(text, sizeof text, "GLK %.1f%% not significant", pair.glk.percent);
        add(std::isnan(pair.glk.percent) ? std::string("no GLK") : std::string(text));
    }
    for (const auto& [name, t] : {std::pair{"TBP", pair.tbp}, std::pair{"THO", pair.tho}})
        if (!(t >= kSupportT)) {
            std::snprintf(text, sizeof text, "%s %.2f below %.1f", name, t, kSupportT);
            add(std::isnan(t) ? std::string("no ") + name : std::string(text));
        }
    return why;
}

// ---- output ------------------------------------------------------------------------

namespace {

std::string fmt(const char* format, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

std::string pText(double p) {
    if (std::isnan(p))
        return "-";
    // A p of exactly 0, which datingP gives for an r of 1, is shown as a bound rather than as 0.
    if (p == 0)
        return "<1e-300";
    // Values below 0.001 are shown in scientific notation (0.00042 as 4.2e-04); others get four
    // decimals.
    return p < 0.001 ? fmt("%.1e", p) : fmt("%.4f", p);
}

std::string num(double v, const char* format) {
    return std::isnan(v) ? "-" : fmt(format, v);
}

// Years to the stronger position p was judged beside, and its reference when
// another.
std::string besideText(const Library& lib, const LibraryMatch& x) {
    // A beside of 0 means p was not judged beside another position. Otherwise the number, written
    // with its sign, says how many years earlier the stronger position starts, and its file is
    // added only when it is another reference.
    if (!x.beside)
        return "-";
    std::string text = fmt("%+.0f", x.beside);
    if (x.besideReference >= 0 && x.besideReference != x.reference)
        text += " " + lib.references[static_cast<size_t>(x.besideReference)].file;
    return text;
}

} // namespace

std::string fileNote(const LibrarySkipped& k) {
    // The reason may name the file already.
    return k.reason.compare(0, k.file.size(), k.file) == 0 ? k.reason : k.file + ": " + k.reason;
}

std::string matchTable(const Library& lib, const std::vector<SeriesMatches>& all) {
    std::string out;
    char line[1200]; // a file name has 255 bytes at most
    std::snprintf(line, sizeof line, "Library %s: %zu references\n", lib.folder.c_str(),
                  lib.references.size());
    out += line;
    // The rule's line appears only when the rule cuts years. It sums the years left out over all
    // references and counts the references that lost any.
    if (!lib.depthRule.none()) {
        long years = 0, cut = 0;
        for (const LibraryReference& r : lib.references) {
            years += r.yearsLeftOut;
            cut += r.yearsLeftOut > 0;
        }
        std::snprintf(line, sizeof line, "  %s: %ld years in %ld references\n",
                      lib.depthRule.describe().c_str(), years, cut);
        out += line;
    }
    for (const LibrarySkipped& k : lib.skipped)
        out += "  not used: " + fileNote(k) + "\n";
    // Repairs are common in a large library (a data bank's -999 for a missing
    // ring): the first few by name, all of them in the JSON.
    constexpr size_t kListedRepaired = 10;
    for (size_t i = 0; i < lib.repaired.size() && i < kListedRepaired; ++i)
        out += "  read with repairs: " + fileNote(lib.repaired[i]) + "\n";
    if (lib.repaired.size() > kListedRepaired) {
        std::snprintf(line, sizeof line,
                      "  and %zu more files read with repairs (--json lists them)\n",
                      lib.repaired.size() - kListedRepaired);
        out += line;
    }
    for (const SeriesMatches& m : all) {
        std::snprintf(line, sizeof line, "\nSeries %s, %d years (stated %d-%d)\n", m.id.c_str(),
                      m.length, m.statedFirst, m.statedFirst + m.length - 1);
        out += line;
        if (!m.unusable.empty()) {
            out += "  cannot be matched: " + m.unusable + "\n";
            continue;
        }
        if (m.tooShort) {
            out += "  shorter than a segment: not matched\n";
            continue;
        }
        if (m.best.empty()) {
            out += "  no position with a segment's overlap in any reference\n";
            continue;
        }
        std::snprintf(line, sizeof line, "  %ld positions tried in %zu references\n",
                      m.positionsTried, lib.references.size());
        out += line;
        // Columns as wide as the names listed (long file names stay readable).
        int wFile = 9, wId = 2;
        for (const LibraryMatch& x : m.best) {
            const LibraryReference& ref = lib.references[static_cast<size_t>(x.reference)];
            wFile = std::max(wFile, static_cast<int>(std::min<size_t>(ref.file.size(), 60)));
            wId = std::max(wId, static_cast<int>(std::min<size_t>(ref.id.size(), 30)));
        }
        std::snprintf(line, sizeof line,
                      "  %4s %-*s %-*s %5s %5s %6s %7s %6s %6s %9s %6s %6s %9s %9s %6s\n", "Rank",
                      wFile, "Reference", wId, "Id", "First", "Last", "Shift", "Overlap", "r", "t",
                      "GLK%", "TBP", "THO", "p", "p corr.", "Beside");
        out += line;
        int rank = 0;
        for (const LibraryMatch& x : m.best) {
            const LibraryReference& ref = lib.references[static_cast<size_t>(x.reference)];
            const std::string glk = num(x.pair.glk.percent, "%.1f") + glkMark(x.pair.glk.level);
            std::snprintf(
                line, sizeof line,
                "  %4d %-*s %-*s %5d %5d %+6d %7d %6s %6s %9s %6s %6s %9s %9s %6s\n", ++rank, wFile,
                ref.file.c_str(), wId, ref.id.c_str(), x.first, x.last, x.shift, x.pair.overlap,
                num(x.pair.r, "%.3f").c_str(), num(x.pair.t, "%.2f").c_str(), glk.c_str(),
                num(x.pair.tbp, "%.2f").c_str(), num(x.pair.tho, "%.2f").c_str(),
                pText(x.p).c_str(), pText(x.pCorrected).c_str(), besideText(lib, x).c_str());
            out += line;
        }
        const LibraryMatch& top = m.best.front();
        if (m.clearlyAhead) {
            std::snprintf(line, sizeof line, "  Clearly ahead: dated %d-%d", top.first, top.last);
            out += line;
        } else {
            out += "  Not clearly ahead";
        }
        const std::string unsupported = unsupportedBy(top.pair);
        // Only the first failed condition is explained, checked in the order corrected p, lead in
        // t, support by the widths. A match that is clearly ahead passes all three and gets no
        // reason.
        if (top.pCorrected >= kClearlyAheadP)
            out += " (corrected p " + pText(top.pCorrected) + " is not below 0.01)";
        else if (m.rival.reference >= 0 && top.pair.t - m.rival.pair.t < kClearLeadT) {
            const LibraryReference& ref = lib.references[static_cast<size_t>(m.rival.reference)];
            std::snprintf(line, sizeof line,
                          " (t %.2f against %.2f at the best other dating, %d-%d in %s: lead "
                          "%.2f, %.1f needed)",
                          top.pair.t, m.rival.pair.t, m.rival.first, m.rival.last, ref.file.c_str(),
                          top.pair.t - m.rival.pair.t, kClearLeadT);
            out += line;
        } else if (!unsupported.empty()) {
            out += " (the widths do not support it: " + unsupported + ")";
        }
        out += "\n";
    }
    return out;
}

namespace {

// Writes a quoted key followed by its colon. The name is written as given, without escaping, so
// only plain literal names are passed.
void key(std::string& out, const char* name) {
    out += '"';
    out += name;
    out += "\": ";
}

} // namespace

std::string matchJson(const Library& lib, const std::vector<SeriesMatches>& all) {
    std::string out = "{\n  ";
    key(out, "depth_rule");
    appendJsonString(out, lib.depthRule.describe());
    out += ",\n  ";
    key(out, "repaired");
    out += "[";
    for (size_t i = 0; i < lib.repaired.size(); ++i) {
        // The first element opens on a new line without a comma; later elements are preceded by
        // one.
        out += i ? ",\n    {" : "\n    {";
        key(out, "file");
        appendJsonString(out, lib.repaired[i].file);
        out += ", ";
        key(out, "repairs");
        appendJsonString(out, lib.repaired[i].reason);
        out += "}";
    }
    // An empty array closes on the same line, as []; a filled one closes on a line of its own.
    out += lib.repaired.empty() ? "],\n  \"library\": [" : "\n  ],\n  \"library\": [";
    for (size_t i = 0; i < lib.references.size(); ++i) {
        const LibraryReference& r = lib.references[i];
        out += i ? ",\n    {" : "\n    {";
        key(out, "file");
        appendJsonString(out, r.file);
        out += ", ";
        key(out, "id");
        appendJsonString(out, r.id);
        out += ", ";
        key(out, "first");
        out += std::to_string(r.first) + ", ";
        key(out, "last");
        out += std::to_string(r.last()) + ", ";
        key(out, "depth");
        out += std::to_string(r.depth) + ", ";
        key(out, "years_left_out");
        out += std::to_string(r.yearsLeftOut) + ", ";
        key(out, "rbar");
        appendJsonNumber(out, r.rbar);
        out += "}";
    }
    out += lib.references.empty() ? "],\n  \"series\": [" : "\n  ],\n  \"series\": [";
    for (size_t i = 0; i < all.size(); ++i) {
        const SeriesMatches& m = all[i];
        out += i ? ",\n    {" : "\n    {";
        key(out, "id");
        appendJsonString(out, m.id);
        out += ", ";
        key(out, "first");
        out += std::to_string(m.statedFirst) + ", ";
        key(out, "last");
        out += std::to_string(m.statedFirst + m.length - 1) + ", ";
        key(out, "positions");
        out += std::to_string(m.positionsTried) + ", ";
        key(out, "too_short");
        out += m.tooShort ? "true" : "false";
        out += ",\n     ";
        key(out, "matches");
        out += "[";
        for (size_t k = 0; k < m.best.size(); ++k) {
            const LibraryMatch& x = m.best[k];
            const LibraryReference& r = lib.references[static_cast<size_t>(x.reference)];
            out += k ? ",\n       {" : "\n       {";
            key(out, "reference");
            appendJsonString(out, r.file);
            out += ", ";
            key(out, "id");
            appendJsonString(out, r.id);
            out += ", ";
            key(out, "first");
            out += std::to_string(x.first) + ", ";
            key(out, "last");
            out += std::to_string(x.last) + ", ";
            key(out, "shift");
            out += std::to_string(x.shift) + ", ";
            key(out, "overlap");
            out += std::to_string(x.pair.overlap) + ", ";
            key(out, "r");
            appendJsonNumber(out, x.pair.r);
            out += ", ";
            key(out, "t");
            appendJsonNumber(out, x.pair.t);
            out += ", ";
            key(out, "glk");
            appendJsonNumber(out, x.pair.glk.percent);
            out += ", ";
            key(out, "glk_mark");
            appendJsonString(out, glkMark(x.pair.glk.level));
            out += ", ";
            key(out, "tbp");
            appendJsonNumber(out, x.pair.tbp);
            out += ", ";
            key(out, "tho");
            appendJsonNumber(out, x.pair.tho);
            out += ", ";
            key(out, "effective_pairs");
            appendJsonNumber(out, x.effective);
            out += ", ";
            key(out, "beside");
            out += std::to_string(x.beside) + ", ";
            key(out, "beside_reference");
            // null when the position was not judged beside another.
            if (x.besideReference >= 0)
                appendJsonString(out, lib.references[static_cast<size_t>(x.besideReference)].file);
            else
                out += "null";
            out += ", ";
            key(out, "p");
            appendJsonNumber(out, x.p);
            out += ", ";
            key(out, "p_corrected");
            appendJsonNumber(out, x.pCorrected);
            out += "}";
        }
        out += m.best.empty() ? "],\n     " : "\n     ],\n     ";
        key(out, "clearly_ahead");
        out += m.clearlyAhead ? "true}" : "false}";
    }
    out += all.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

} // namespace quendal
