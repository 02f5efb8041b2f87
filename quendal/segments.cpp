/*
 * Checks one dated series against its master, as a whole and segment by segment. checkSeries
 * correlates the series with the master at its stated dates and at each shift within kShiftRange,
 * then does the same for each segment. A segment with too few pairs gets a reason from
 * whyNotChecked instead of flags. findProblemYears then adds absent years, years that move against
 * the master, and outliers.
 */
#include "segments.h"

#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quendal {

// Both flags give "AB"; neither gives an empty string.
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

// Absent years come from the raw values, because only an exact 0.0 marks a ring the tree did not
// make; a missing NaN never equals 0.
void findProblemYears(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                      SeriesResult& r) {
    for (int i = 0; i < raw.length(); ++i)
        if (raw.values[static_cast<size_t>(i)] == 0.0)
            r.absentYears.push_back(raw.firstYear + i);
    // Year-to-year changes that go against the master's, in standard units.
    std::vector<double> ds, dm;
    // Each change runs from year y-1 to y, so entry i stands for year firstYear + 1 + i.
    for (int y = p.firstYear + 1; y < p.firstYear + static_cast<int>(p.values.size()); ++y) {
        ds.push_back(p.at(y) - p.at(y - 1));
        dm.push_back(master.at(y) - master.at(y - 1));
    }
    const std::vector<double> zs = zScores(ds), zm = zScores(dm);
    std::vector<YearNote> div;
    // A year counts only when the two changes go opposite ways and their z-scores lie more than 3
    // apart; for example, series 1.8 against master -1.4 gives a gap of 3.2.
    for (size_t i = 0; i < zs.size(); ++i)
        if (!std::isnan(zs[i]) && !std::isnan(zm[i]) && zs[i] * zm[i] < 0 &&
            std::fabs(zs[i] - zm[i]) > 3.0)
            div.push_back({p.firstYear + 1 + static_cast<int>(i), zs[i], zm[i]});
    // Largest gaps first, so that the cut to five keeps the sharpest years.
    std::sort(div.begin(), div.end(), [](const YearNote& a, const YearNote& b) {
        return std::fabs(a.seriesZ - a.masterZ) > std::fabs(b.seriesZ - b.masterZ);
    });
    if (div.size() > 5)
        div.resize(5);
    r.divergent = div;
    const std::vector<double> z = zScores(p.values);
    // The master's value in that year is kept beside the outlier so both can be shown together.
    for (size_t i = 0; i < z.size(); ++i)
        if (!std::isnan(z[i]) && std::fabs(z[i]) > 3.5)
            r.outliers.push_back({p.firstYear + static_cast<int>(i), z[i],
                                  master.at(p.firstYear + static_cast<int>(i))});
}

std::string whyNotChecked(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                          const SegmentResult& s, const Options& o) {
    // Reasons are tried in a fixed order: the master's coverage first, then the series' own years,
    // and only then the count of shared pairs.
    const int need = minimumSegmentPairs(o);
    int own = 0, others = 0, missing = 0, absent = 0, model = 0;
    for (int y = s.start; y <= s.end; ++y) {
        others += !std::isnan(master.at(y));
        // Each year falls into exactly one bucket. A year with a raw value but no prepared one is
        // put down to the AR model or the differencing, unless it is an omitted absent ring.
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

} // namespace

SeriesResult checkSeries(const Series& raw, const PreparedSeries& p, const PreparedSeries& master,
                         const AnalysisResult& a, const Options& o) {
    SeriesResult r;
    r.id = p.id;
    r.firstYear = raw.firstYear;
    r.lastYear = raw.lastYear();
    r.arOrder = p.arOrder;
    // Starts from the stated dates; ties within 1e-12 never replace the current best, so a valid r
    // at shift 0 keeps bestShift at 0.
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
    // Set only when the stated dates have enough pairs and no shift reaches kFitsWellWithin.
    r.fitsNowhereWithin = r.pairs >= minimumSegmentPairs(o) && !std::isnan(r.bestShiftR) &&
                          r.bestShiftR < kFitsWellWithin;
    for (int start : segmentStarts(r.firstYear, r.lastYear, o.segmentLength, o.lag)) {
        SegmentResult s;
        s.start = start;
        // The segment covers segmentLength years, so start 1700 with length 50 ends at 1749.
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
        // shifted gets 2 * kShiftRange + 1 entries, and shift k sits at index k + kShiftRange.
        // Shift 0 reuses s.r, so its pair count was already checked above.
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
        // Flag B needs a nonzero best shift that reaches the critical level and beats the dated r
        // by at least kClearGain.
        s.betterElsewhere = s.bestShift != 0 && s.bestR >= a.critical &&
                            (std::isnan(s.r) || s.bestR - s.r >= kClearGain);
        s.flagged = s.belowCritical || s.betterElsewhere;
        r.segments.push_back(s);
    }
    findProblemYears(raw, p, master, r);
    return r;
}

} // namespace quendal
