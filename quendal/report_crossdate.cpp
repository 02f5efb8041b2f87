// The report's sign-agreement and t-value columns and the chronology signal.
#include "analysis.h"
#include "report.h"

#include <cmath>

namespace quendal {

using report_detail::fmt;

namespace report_detail {

// Nine characters: the percent in five, a space, then the mark left-aligned in three, or "   -
// " when the percent is missing.
std::string glkText(const GlkResult& g) {
    return std::isnan(g.percent) ? std::string("   -     ")
                                 : fmt("%5.1f %-3s", g.percent, glkMark(g.level));
}

// Infinite t gets its own six-character text, so a row stays aligned whatever the value.
std::string tText(double t) {
    if (std::isnan(t))
        return "   -  ";
    if (std::isinf(t))
        return t > 0 ? "   inf" : "  -inf";
    return fmt("%6.2f", t);
}

// Unlike the column forms, this one has no fixed widths: a missing value is a bare "-".
std::string pairSummary(const PairStatistics& p) {
    auto t = [](double v) { return std::isnan(v) ? std::string("-") : fmt("%.2f", v); };
    const std::string glk = std::isnan(p.glk.percent)
                                ? std::string("-")
                                : fmt("%.1f%%%s", p.glk.percent, glkMark(p.glk.level));
    return "GLK " + glk + ", TBP " + t(p.tbp) + ", THO " + t(p.tho);
}

std::string pairColumnsHeader() {
    return "GLK %       TBP    THO";
}

// Trailing blanks are trimmed, such as those of a missing THO ("   -  "), so rows end at their
// last visible character.
std::string pairColumns(const PairStatistics& p) {
    std::string text = glkText(p.glk) + "  " + tText(p.tbp) + " " + tText(p.tho);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace report_detail

namespace {

std::string ratioText(double v) {
    return std::isnan(v) ? std::string("   -  ") : fmt("%6.3f", v);
}

} // namespace

// A per-series table of r, correlated years and the GLK, TBP and THO columns comes first. The
// chronology's overall rbar and EPS follow. Then comes the running table, with each segment whose
// EPS is below the threshold marked, and those segments listed again at the end.
void writeCrossdateStatistics(std::ostream& out, const RunSetup& run, const AnalysisResult& a) {
    using namespace report_detail;
    const Options& o = run.options;
    out << "\n  Sign agreement and t-values with the master of the other series, from\n"
           "  the raw widths: GLK % (* 95%, ** 99%, *** 99.9%), t after Baillie and\n"
           "  Pilcher (TBP) and after Hollstein (THO), beside r and its years.\n\n";
    const int w = seqWidth(a.series.size());
    out << fmt("  %*s", w, "Seq") << " Series      Corr  Years  " << pairColumnsHeader() << "\n";
    for (size_t k = 0; k < a.series.size(); ++k) {
        const SeriesResult& s = a.series[k];
        out << fmt("  %*d %-8s  %s  %5d  ", w, static_cast<int>(k + 1), s.id.c_str(),
                   ratioText(s.r).c_str(), s.pairs)
            << pairColumns(s.pair) << "\n";
    }

    const SignalStrength& c = a.signal;
    out << fmt("\n  Signal of the chronology: mean correlation (rbar) of the prepared series\n"
               "  over every pair with at least %d years in common, and the expressed\n"
               "  population signal (EPS) at the mean sample depth.\n",
               o.segmentLength);
    // With no qualifying pair, rbar and EPS are not printed at all.
    if (c.pairs == 0)
        out << "    No pair of series has that many years in common.\n";
    else
        out << fmt("    rbar %s from %d pairs;  mean depth %.1f;  EPS %s\n",
                   ratioText(c.rbar).c_str(), c.pairs, c.depth, ratioText(c.eps).c_str());

    if (a.running.empty())
        return;
    out << fmt("\n  Running rbar and EPS in the %d-year segments lagged %d years (pairs with\n"
               "  at least %d years in common in the segment); * EPS below %.2f.\n\n",
               o.segmentLength, o.lag, minimumSegmentPairs(o), kEpsThreshold);
    out << "    Segment     Pairs   Depth    rbar     EPS\n";
    std::vector<const SignalStrength*> low;
    for (const SignalStrength& w : a.running) {
        // Written as "not at or above" so that a NaN EPS also counts as below the threshold.
        const bool below = !(w.eps >= kEpsThreshold);
        if (below)
            low.push_back(&w);
        auto value = [](double v) {
            return std::isnan(v) ? std::string("     -") : fmt("%6.3f", v);
        };
        out << fmt("    %4d-%4d  %5d  %6.1f  %s  %s%s\n", w.first, w.last, w.pairs, w.depth,
                   value(w.rbar).c_str(), value(w.eps).c_str(), below ? " *" : "");
    }
    if (low.empty()) {
        out << fmt("    EPS is %.2f or more in every segment.\n", kEpsThreshold);
        return;
    }
    std::string line = fmt("    EPS below %.2f in", kEpsThreshold);
    for (size_t i = 0; i < low.size(); ++i) {
        const std::string item =
            fmt(" %d-%d%s", low[i]->first, low[i]->last, i + 1 < low.size() ? "," : ".");
        // The list wraps before a line would pass 76 characters, and continuation lines start with
        // three spaces. Each item such as " 1700-1749," takes 11 characters.
        if (line.size() + item.size() > 76) {
            out << line << "\n";
            line = "   ";
        }
        line += item;
    }
    out << line << "\n";
}

} // namespace quendal
