// The report parts that show the crossdating analysis.
#include "analysis.h"
#include "report.h"
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace quendal {

using report_detail::fmt;

namespace {

// Six characters either way, so a missing correlation (NaN) keeps the columns after it aligned:
// 0.512 gives " 0.512" and NaN gives "   -  ".
std::string corrText(double r) {
    return std::isnan(r) ? std::string("   -  ") : fmt("%6.3f", r);
}

// Zero carries no sign and any other shift always does: -3 gives "-3" and 4 gives "+4".
std::string shiftText(int shift) {
    return shift == 0 ? std::string("0") : fmt("%+d", shift);
}

// The rule of the two flags, as parts 5 and 6 print it.
std::string flagLegend(double critical) {
    // The critical level appears twice: for A it is the bar the dated r falls below, and for B it
    // is the floor the other position must reach, on top of the kClearGain margin.
    return fmt("  A = r at the dated position below the critical level %.4f.\n"
               "  B = another position within %d years fits clearly better: its r is at or\n"
               "      above %.4f and at least %.2f higher than at the dated position.\n",
               critical, kShiftRange, critical, kClearGain);
}

// One row per decade of master values, then a depth row, then an absent row only when some year of
// that decade has absent rings. a.depth and a.absentByYear are indexed by the same offset from
// m.firstYear as m.values, so both must be at least as long as the master.
void writeMasterPart(std::ostream& out, const AnalysisResult& a) {
    const Series& m = a.master;
    out << "\n  Master dating series: " << a.masterHolds
        << ";\n  below each decade the number of series (depth) and of absent rings.\n\n";
    out << "  Year       0      1      2      3      4      5      6      7      8      9\n";
    const int first = m.firstYear, last = m.lastYear();
    // floor on a division by 10.0 makes negative years start in their own decade. With first =
    // -23, floor(-2.3) = -3 gives decade -30, which holds -23; integer division would give -20 and
    // drop -23 to -21.
    for (int decade = static_cast<int>(std::floor(first / 10.0)) * 10; decade <= last;
         decade += 10) {
        std::string values = fmt("  %5d ", decade), depth = "  depth", absent = "  absnt";
        bool anyAbsent = false;
        for (int y = decade; y < decade + 10; ++y) {
            // Years outside the series in the first and last decade get blank seven-character
            // cells, so each value stays under its digit in the year header.
            if (y < first || y > last) {
                values += "       ";
                depth += "       ";
                absent += "       ";
                continue;
            }
            const size_t i = static_cast<size_t>(y - first);
            // A missing master value prints as "." right-aligned in the same seven columns.
            values += std::isnan(m.values[i]) ? std::string("      .") : fmt(" %6.3f", m.values[i]);
            depth += fmt(" %6d", a.depth[i]);
            // A year with no absent rings prints "." rather than 0. anyAbsent decides whether the
            // whole absent row is printed.
            absent += a.absentByYear[i] ? fmt(" %6d", a.absentByYear[i]) : std::string("      .");
            anyAbsent = anyAbsent || a.absentByYear[i] > 0;
        }
        out << values << "\n" << depth << "\n";
        if (anyAbsent)
            out << absent << "\n";
    }
}

// Each master value becomes z = (value - mean) / SD over the whole master. The bar is 41 columns
// with '|' at column 20, and each side has 20 columns, that is 5 SD at 4 columns per SD.
void writeBarPlotPart(std::ostream& out, const AnalysisResult& a) {
    const Series& m = a.master;
    const double mu = mean(m.values), sd = standardDeviation(m.values);
    out << "\n  Master dating series in standard deviations (SD) from its mean; each '#'\n"
           "  is 0.25 SD, to 5 SD.  Depth is the number of series.\n\n";
    // Labels over the bar's scale: the centre at column 20, 4 columns per SD.
    std::string scale(41, ' ');
    // Labels at -4, -2, 0, +2 and +4 SD are centred on column 20 + 4·sd. For -4 that is column 4,
    // and the label "-4" is two wide, so it starts at 3. For +4, "+4" fills columns 35 and 36.
    for (int sd = -4; sd <= 4; sd += 2) {
        const std::string label = sd == 0 ? "0" : fmt("%+d", sd);
        const size_t at = static_cast<size_t>(20 + 4 * sd) - label.size() / 2;
        scale.replace(at, label.size(), label);
    }
    while (!scale.empty() && scale.back() == ' ')
        scale.pop_back();
    out << "  Year  Depth   Value  " << scale << "\n";
    for (int i = 0; i < m.length(); ++i) {
        const double v = m.values[static_cast<size_t>(i)];
        std::string bar(41, ' ');
        bar[20] = '|';
        // z stays NaN when the value is missing or the SD is not positive. The row then shows "."
        // and no bar.
        double z = NAN;
        if (!std::isnan(v) && sd > 0) {
            z = (v - mu) / sd;
            // The mark count is |z|·4 rounded and clamped to 20. z = -1.3 gives 5.2, so 5 marks at
            // columns 19 to 15. z = 6 gives 24, clamped to 20, so the bar stops at the edge.
            const int n = std::clamp(static_cast<int>(std::lround(std::fabs(z) * 4)), 0, 20);
            for (int k = 1; k <= n; ++k)
                bar[static_cast<size_t>(z < 0 ? 20 - k : 20 + k)] = '#';
        }
        while (!bar.empty() && bar.back() == ' ')
            bar.pop_back();
        out << fmt("  %4d  %5d  %6s  ", m.firstYear + i, a.depth[static_cast<size_t>(i)],
                   std::isnan(z) ? "   .  " : fmt("%+6.2f", z).c_str())
            << bar << "\n";
    }
}

// A chronology file is the master itself, so the part returns at once. Otherwise the segment
// columns print in blocks. Each series cell is the segment whose start equals that column's start,
// or blanks when the series has none there. Non-missing r values are summed per column for the
// average row.
void writeSegmentPart(std::ostream& out, const RunSetup& run, const AnalysisResult& a) {
    const Options& o = run.options;
    if (run.dated.isChronology()) {
        out << "\n  The crossdated file is a chronology: it is the master itself.  The\n"
               "  undated series' segments at their stated years are in part 8.\n";
        return;
    }
    out << fmt("\n  Correlations of %d-year segments lagged %d years with the master of all\n"
               "  other series.  Every segment is tried at every position within %d years.\n",
               o.segmentLength, o.lag, kShiftRange)
        << flagLegend(a.critical);
    // Nine segment columns per block. Each cell is nine characters: a space, six for r, two for
    // the flag.
    const size_t perBlock = 9;
    for (size_t b0 = 0; b0 < a.segmentStarts.size(); b0 += perBlock) {
        const size_t b1 = std::min(a.segmentStarts.size(), b0 + perBlock);
        const int w = report_detail::seqWidth(a.series.size());
        // Two header rows give each segment's first and last year: a start of 1700 with a segment
        // length of 50 prints 1700 over 1749.
        std::string h1 = "\n" + fmt("  %*s %-8s %-9s", w, "Seq", "Series", "Span"),
                    h2 = fmt("  %*s %-8s %-9s", w, "", "", "");
        for (size_t c = b0; c < b1; ++c) {
            h1 += fmt("  %5d  ", a.segmentStarts[c]);
            h2 += fmt("  %5d  ", a.segmentStarts[c] + o.segmentLength - 1);
        }
        out << h1 << "\n" << h2 << "\n";
        std::vector<double> sum(b1 - b0, 0.0);
        std::vector<int> cnt(b1 - b0, 0);
        for (size_t k = 0; k < a.series.size(); ++k) {
            const SeriesResult& s = a.series[k];
            std::string line = fmt("  %*d %-8s %4d-%4d", w, static_cast<int>(k + 1), s.id.c_str(),
                                   s.firstYear, s.lastYear);
            for (size_t c = b0; c < b1; ++c) {
                const auto seg = std::find_if(s.segments.begin(), s.segments.end(), [&](auto& g) {
                    return g.start == a.segmentStarts[c];
                });
                if (seg == s.segments.end()) {
                    line += "         ";
                    continue;
                }
                // The flag is cut or padded to two characters, and a lone B moves right, so A is
                // always in the first column and B in the second: "A ", "AB", " B", or blanks.
                std::string flag = seg->flag();
                flag.resize(2, ' ');
                if (flag == "B ")
                    flag = " B";
                line += " " + corrText(seg->r) + flag;
                // Only numeric r values enter the column average. A column with none gets nine
                // blanks in the average row rather than a division by zero.
                if (!std::isnan(seg->r)) {
                    sum[c - b0] += seg->r;
                    ++cnt[c - b0];
                }
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out << line << "\n";
        }
        std::string avg = "  Av segment correlation";
        for (size_t c = 0; c < sum.size(); ++c)
            avg += cnt[c] ? " " + corrText(sum[c] / cnt[c]) + "  " : std::string("         ");
        out << avg << "\n";
    }
    // With no segment starts the block loop printed nothing, so this line is the part's only
    // content.
    if (a.segmentStarts.empty())
        out << "\n  No series is as long as one segment.\n";
}

// Each series gets a header line and a whole-series verdict. Then come its unchecked and flagged
// segments, each flagged one with r at every tried shift, then the proposals, divergent years,
// absent rings and outliers. "No problems found" is printed only when no segment is flagged or has
// a NaN r, the best shift is 0, and the three year lists are empty.
void writeProblemsPart(std::ostream& out, const RunSetup& run, const AnalysisResult& a) {
    out << fmt("\n  For each series: flagged segments (A, B) with the position within %d years\n"
               "  that fits best; year-to-year changes against the master's; absent rings;\n"
               "  values far from the series' mean (standard deviations).\n",
               kShiftRange)
        << flagLegend(a.critical);
    for (size_t k = 0; k < a.series.size(); ++k) {
        const SeriesResult& s = a.series[k];
        out << fmt("\n  [%d] %-8s %4d to %4d  %3d years   correlation with master %s\n",
                   static_cast<int>(k + 1), s.id.c_str(), s.firstYear, s.lastYear,
                   s.lastYear - s.firstYear + 1, corrText(s.r).c_str());
        // The verdict that no position fits takes precedence over reporting a better shift.
        if (s.fitsNowhereWithin)
            out << fmt("      Whole series: no position within %d years fits well (highest r = "
                       "%.3f): it may be misplaced\n        by more than %d years; place it as "
                       "an undated series to search further\n",
                       kShiftRange, s.bestShiftR, kShiftRange);
        else if (s.bestShift != 0)
            out << fmt("      Whole series: higher at %s years (r = %.3f): check the dating\n",
                       shiftText(s.bestShift).c_str(), s.bestShiftR);
        for (const SegmentResult& g : s.segments) {
            // A segment counts as not checked when it carries a reason or its r is NaN. With no
            // reason given, the generic text about too few common years is used.
            if (!g.notChecked.empty() || std::isnan(g.r)) {
                out << fmt("      Segment %4d-%4d  not checked: %s\n", g.start, g.end,
                           g.notChecked.empty() ? "too few years in common with other series"
                                                : g.notChecked.c_str());
                continue;
            }
            if (!g.flagged)
                continue;
            out << fmt("      Segment %4d-%4d  %-2s r = %s", g.start, g.end, g.flag().c_str(),
                       corrText(g.r).c_str());
            if (g.betterElsewhere)
                out << fmt(";  highest at %s years: r = %.3f", shiftText(g.bestShift).c_str(),
                           g.bestR);
            else if (g.bestShift != 0)
                out << fmt(";  highest at %s years: r = %.3f, not clearly better",
                           shiftText(g.bestShift).c_str(), g.bestR);
            else
                out << ";  no better position within " << kShiftRange << " years";
            out << "\n";
            // Every position tried, in two rows: before and after the dated one.
            for (int half = 0; half < 2; ++half) {
                std::string row = half == 0 ? fmt("        %+3d to  0:", -kShiftRange)
                                            : fmt("         +1 to %+d:", kShiftRange);
                const int from = half == 0 ? -kShiftRange : 1;
                const int to = half == 0 ? 0 : kShiftRange;
                for (int k = from; k <= to; ++k)
                    row += " " + corrText(g.shifted[static_cast<size_t>(k + kShiftRange)]);
                out << row << "\n";
            }
        }
        writeProposals(out, s);
        for (const YearNote& n : s.divergent)
            out << fmt("      Year %4d  change %+.1f SD, master %+.1f SD: divergent\n", n.year,
                       n.seriesZ, n.masterZ);
        if (!s.absentYears.empty()) {
            std::string line = "      Absent rings:";
            for (int y : s.absentYears)
                line += fmt(" %d", y);
            out << line << "\n";
        }
        for (const YearNote& n : s.outliers)
            out << fmt("      Year %4d  value %+.1f SD from the series' mean: outlier\n", n.year,
                       n.seriesZ);
        const bool unchecked = std::any_of(s.segments.begin(), s.segments.end(),
                                           [](const SegmentResult& g) { return std::isnan(g.r); });
        if (s.flaggedCount() == 0 && s.divergent.empty() && s.absentYears.empty() &&
            s.outliers.empty() && s.bestShift == 0 && !unchecked)
            out << "      No problems found.\n";
    }
    (void)run;
}

// Without an undated file only a note is printed. Each undated series then takes one of three
// paths. It may be too short, it may overlap nowhere, or it gets the ranked table, its statistics
// at the stated years, the verdict, the dating probability and its stated segments.
void writeUndatedPart(std::ostream& out, const RunSetup& run, const AnalysisResult& a) {
    const Options& o = run.options;
    if (!run.undated) {
        out << "\n  No undated series in this run.\n";
        return;
    }
    // The spans overlap by a segment at least; the pairs correlated there
    // may be fewer, and the Overlap column counts those.
    out << fmt("\n  Each undated series against the master at every position where their\n"
               "  spans overlap by at least %d years and that ends by %d; the ten highest\n"
               "  correlations, listed by %s.  Overlap: the pairs of rings correlated,\n"
               "  fewer than the years in common where rings are missing or omitted or the\n"
               "  AR model starts.  The best position stands clearly ahead when its r is\n"
               "  significant (99%%) and its t exceeds that of every other position by %.1f.\n",
               o.segmentLength, a.currentYear,
               o.listUndatedByCorrelation ? "correlation" : "adjustment", kClearLeadT);
    for (const UndatedResult& u : a.undated) {
        out << fmt("\n  %-8s  stated %d to %d, %d years\n", u.id.c_str(), u.statedFirst,
                   u.statedFirst + u.length - 1, u.length);
        if (u.tooShort) {
            out << fmt(
                "      Too short to place: %d rings, a position needs %d years of overlap.\n",
                u.length, o.segmentLength);
            continue;
        }
        if (u.best.empty()) {
            out << "      No position overlaps the master enough.\n";
            continue;
        }
        out << "    Rank  Dated span  Adjust       r       t  Overlap  "
            << report_detail::pairColumnsHeader() << "\n";
        // u.listed holds indices into u.best, and the rank printed is that index plus one. When
        // the list follows adjustment, ranks can therefore appear out of order, for example 3, 1,
        // 2.
        for (const int i : u.listed) {
            const Placement& p = u.best[static_cast<size_t>(i)];
            out << fmt("    %4d  %4d-%4d   %+6d  %6.3f  %6.2f  %7d  ", i + 1, p.firstYear,
                       p.firstYear + u.length - 1, p.adjustment, p.r, p.t, p.overlap)
                << report_detail::pairColumns(p.pair) << "\n";
        }
        // An overlap of 0 means the stated years do not overlap the master, so no statistics are
        // shown for them.
        if (u.atStated.overlap > 0) {
            out << fmt("      At the stated years: r = %.3f, t = %.2f\n", u.atStated.r,
                       u.atStated.t);
            out << "        " << report_detail::pairSummary(u.atStated.pair) << "\n";
        }
        // u.best was checked as non-empty above, so front() has an element.
        const Placement& top = u.best.front();
        std::string verdict =
            fmt("      Positions tried: %d.  Best %d-%d, t = %.2f", u.positionsTried, top.firstYear,
                top.firstYear + u.length - 1, top.t);
        // The runner-up is named only when more than one position was tried.
        if (u.positionsTried > 1)
            verdict += fmt("; next highest t = %.2f at %d-%d", u.second.t, u.second.firstYear,
                           u.second.firstYear + u.length - 1);
        // There are three verdicts. The first is clearly ahead. Failing that, a best r below the
        // 99% critical correlation for its own overlap gives NOT DATED. Otherwise the result is
        // NOT CLEARLY AHEAD.
        verdict += u.clearlyAhead ? ":\n      the best position stands clearly ahead.\n"
                   : top.r < criticalCorrelation(top.overlap, 0.99)
                       ? ":\n      NOT DATED: the best r is below the 99% level for its overlap.\n"
                       : ":\n      NOT CLEARLY AHEAD: another position fits almost as well; the "
                         "dating is uncertain.\n";
        out << verdict;
        const DatingProbability& d = top.probability;
        out << fmt("      Dating probability of the best position: corrected p %.2g (p %.2g over "
                   "%.0f effective pairs, %d positions).\n",
                   d.pCorrected, d.p, d.effective, u.positionsTried);
        // The stronger position starts d.beside years before the best one. With the best at 1500
        // and beside = 3, it is printed as starting at 1497.
        if (d.beside != 0) // another listed position of lower p lies within 10 years
            out << fmt("      It was judged beside the stronger position %d-%d: p is that of what "
                       "it adds to it.\n",
                       top.firstYear - d.beside, top.firstYear - d.beside + u.length - 1);
        if (u.atStated.overlap > 0 && !u.statedSegments.empty()) {
            out << "      Segments at the stated years against the chronology:\n";
            for (const SegmentResult& g : u.statedSegments) {
                out << fmt("        %5d-%-5d  ", g.start, g.end);
                if (std::isnan(g.r))
                    out << "not checked" << (g.notChecked.empty() ? "" : ": " + g.notChecked);
                else
                    out << fmt("%6.3f  %-2s", g.r, g.flag().c_str())
                        << (g.flagged && g.bestShift != 0
                                ? fmt("  %6.3f at %+d years", g.bestR, g.bestShift)
                                : std::string());
                out << "\n";
            }
        }
    }
}

} // namespace

// The heading is always written, even with no analysis. Part numbers other than 3, 4, 5, 6 and 8
// get only the heading here.
void writeAnalysisPart(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis,
                       int part, const std::string& when) {
    out << report_detail::heading(run, part, when);
    if (!analysis) {
        out << "\n  Not computed.\n";
        return;
    }
    switch (part) {
    case 3:
        writeMasterPart(out, *analysis);
        break;
    case 4:
        writeBarPlotPart(out, *analysis);
        break;
    case 5:
        writeSegmentPart(out, run, *analysis);
        break;
    case 6:
        writeProblemsPart(out, run, *analysis);
        break;
    case 8:
        writeUndatedPart(out, run, *analysis);
        break;
    default:
        break;
    }
}

// Counts run over every segment of every dated series. A NaN r counts as not checked.
// belowCritical and betterElsewhere add 1 when true, so one segment can count under both A and B.
// The rings figure is the sum of each series' correlated pairs.
void writeSummaryOfAnalysis(std::ostream& out, const RunSetup&, const AnalysisResult* a) {
    if (!a)
        return;
    int checked = 0, skipped = 0, low = 0, better = 0, rings = 0;
    for (const SeriesResult& s : a->series) {
        for (const SegmentResult& g : s.segments) {
            if (std::isnan(g.r))
                ++skipped;
            else
                ++checked;
            low += g.belowCritical;
            better += g.betterElsewhere;
        }
        rings += s.pairs;
    }
    out << fmt("    Segments checked                      %6d\n", checked);
    out << fmt("    Segments not checked (see part 6)     %6d\n", skipped);
    out << fmt("    Segments below the critical level (A) %6d\n", low);
    out << fmt("    Segments better at another place (B)  %6d\n", better);
    out << fmt("    Critical correlation                  %6.4f\n", a->critical);
    out << fmt("    Rings correlated with their masters   %6d\n", rings);
    out << fmt("    Series intercorrelation               %6.3f\n", a->intercorrelation);
}

// The per-series table is followed by part 7's sign-agreement and signal statistics from
// report_crossdate.cpp.
void writeDescriptiveExtras(std::ostream& out, const RunSetup& run, const AnalysisResult* a) {
    if (!a)
        return;
    out << "\n  Prepared series: correlation with the master of the other series, best\n"
           "  whole-series position within 10 years, AR order, segments, flagged.\n\n";
    const int w = report_detail::seqWidth(a->series.size());
    out << fmt("  %*s", w, "Seq") << " Series    Corr   Best shift   AR  Segments  Flagged\n";
    for (size_t k = 0; k < a->series.size(); ++k) {
        const SeriesResult& s = a->series[k];
        out << fmt("  %*d %-8s %s  %10s  %3d  %8d  %7d\n", w, static_cast<int>(k + 1), s.id.c_str(),
                   corrText(s.r).c_str(), shiftText(s.bestShift).c_str(), s.arOrder,
                   static_cast<int>(s.segments.size()), s.flaggedCount());
    }
    writeCrossdateStatistics(out, run, *a);
}

} // namespace quendal
