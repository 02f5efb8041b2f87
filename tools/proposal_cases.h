// Dating errors made in real series, for the calibration of the proposed
// edits (bench) and its test: a ring left out, or a ring split in two (a
// false ring), the last year kept as the file states it.
#pragma once

#include "analysis.h"
#include "proposals.h"

#include <cmath>
#include <string>

struct ErrorCase {
    size_t series = 0;                                              // index in the file's dated set
    quendal::Proposal::Kind kind = quendal::Proposal::Kind::Insert; // the right fix
    int year = 0;                                                   // the year the right fix names
    double fraction = 0.5; // a false ring: the share of the split ring that stays
};

// The set with the error of `c` made in one series. Insert: the ring of
// `year` is left out, so the rings before it are stated one year late.
// Delete: the ring of `year` is split in two, the new ring stated at `year`
// and the rings before it one year early.
inline quendal::SeriesSet withError(const quendal::SeriesSet& set, const ErrorCase& c) {
    quendal::SeriesSet out = set;
    quendal::Series& s = out.series[c.series];
    const size_t i = static_cast<size_t>(c.year - s.firstYear);
    if (c.kind == quendal::Proposal::Kind::Insert) {
        s.values.erase(s.values.begin() + static_cast<std::ptrdiff_t>(i));
        s.firstYear += 1;
    } else {
        const double w = s.values[i];
        s.values[i] = w * c.fraction;
        s.values.insert(s.values.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        w * (1 - c.fraction));
        s.firstYear -= 1;
    }
    return out;
}

// Whether a proposal of the right kind lies within `tolerance` years of the truth.
inline bool located(const std::vector<quendal::Proposal>& proposals, const ErrorCase& c,
                    int tolerance = 5) {
    for (const quendal::Proposal& p : proposals)
        if (p.kind == c.kind && std::abs(p.year - c.year) <= tolerance)
            return true;
    return false;
}

// The analysis result of the set's series `index` (found by its id: the
// analysis leaves out unusable series).
inline const quendal::SeriesResult* resultOf(const quendal::AnalysisResult& a,
                                             const quendal::SeriesSet& set, size_t index) {
    for (const quendal::SeriesResult& r : a.series)
        if (r.id == set.series[index].id)
            return &r;
    return nullptr;
}
