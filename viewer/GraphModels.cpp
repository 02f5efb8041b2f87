/*
 * Computes, without any widget, what the graph views show: the part headings of a report's text,
 * tile colours on a diverging scale split at the critical r, and the grid of dated series against
 * the distinct segments they use. It also builds the hover texts, the span of years of the master
 * and series, and the candidate lines and tips of undated series. The functions read a Results (or
 * its SeriesPlot and Undated parts) and return values. None keeps state between calls, so the
 * views can call them at every paint or mouse move.
 */
#include "GraphModels.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace viewer {

// Walks the text one line at a time, counting lines from 0, and keeps each line that matches the
// heading pattern: "PART 5:  CORRELATION BY SEGMENT" gives part 5, the title "Part 5: Correlation
// by segment" and that line's index.
std::vector<OutlineEntry> reportOutline(const QString& text) {
    // The headings are "PART n:  NAME IN CAPITALS" at the start of a line.
    static const QRegularExpression heading(QStringLiteral("^PART ([1-9]):\\s+(\\S.*?)\\s*$"));
    std::vector<OutlineEntry> out;
    int line = 0;
    qsizetype start = 0;
    // The bound is <= so that a last line without a trailing newline is still read; a text ending
    // in a newline also gives one empty last row, which matches nothing.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QString row = text.mid(start, end - start);
        // The cheap prefix test keeps the regular expression off lines that cannot be headings.
        if (row.startsWith(QLatin1String("PART "))) {
            const QRegularExpressionMatch m = heading.match(row);
            if (m.hasMatch()) {
                // The captured name starts with a non-space character, so there is a first
                // character to capitalise after the rest is lowered.
                QString name = m.captured(2).toLower();
                name[0] = name[0].toUpper();
                out.push_back({m.captured(1).toInt(),
                               QStringLiteral("Part %1: %2").arg(m.captured(1), name), line});
            }
        }
        ++line;
        start = end + 1;
    }
    return out;
}

namespace {

// Blends linearly per RGB channel, with t held to 0..1 so a value past either end of the scale
// takes that end's colour; alpha is not carried over.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The ends of the two arms of the scale (ColorBrewer's PuOr).
const QColor kLowLight{0xFD, 0xB8, 0x63}, kLowDark{0xB3, 0x58, 0x06};
const QColor kHighLight{0xD8, 0xDA, 0xEB}, kHighDark{0x54, 0x27, 0x88};

} // namespace

// Each arm has its own range: below the critical level it runs from critical down to kScaleLow,
// above it from critical up to 1. With critical 0.3, r 0.05 lies halfway along the orange arm
// ((0.3 - 0.05) / 0.5), and r 0.65 lies halfway along the purple one ((0.65 - 0.3) / 0.7).
QColor correlationColour(double r, double critical) {
    if (std::isnan(r))
        return kMissingColour;
    if (r < critical) {
        // The 1e-9 floor keeps the division finite when the critical level sits at an end of its
        // arm.
        const double span = std::max(critical - kScaleLow, 1e-9);
        return mix(kLowLight, kLowDark, (critical - r) / span);
    }
    const double span = std::max(1.0 - critical, 1e-9);
    return mix(kHighLight, kHighDark, (r - critical) / span);
}

QColor textColourOn(const QColor& background) {
    // Relative luminance after the sRGB curve, with the crossover that gives
    // the larger contrast to either black or white.
    auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // These weights are the standard ones for the relative luminance of linear sRGB components.
    const double l = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF()) +
                     0.0722 * linear(background.blueF());
    // Light backgrounds take black text and dark ones take white.
    return l > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

// Row and column are grid positions, not series indices, and out-of-range positions give null. The
// segment is found by exact first and last year, so a series has a cell only in the columns that
// match one of its own segments.
const Segment* SegmentGrid::cell(const Results& results, int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
        column >= static_cast<int>(columns.size()))
        return nullptr;
    const SeriesEntry& s = results.series[static_cast<size_t>(rows[static_cast<size_t>(row)])];
    const SegmentColumn& c = columns[static_cast<size_t>(column)];
    for (const Segment& seg : s.segments)
        if (seg.first == c.first && seg.last == c.last)
            return &seg;
    return nullptr;
}

// Rows keep the series' order in the results and skip undated ones. The columns collect every
// dated segment, are sorted by first year and then by last, and lose duplicates, so two series
// with the same 1100-1149 segment share one column.
SegmentGrid segmentGrid(const Results& results) {
    SegmentGrid grid;
    for (size_t i = 0; i < results.series.size(); ++i) {
        const SeriesEntry& s = results.series[i];
        if (!s.dated)
            continue;
        grid.rows.push_back(static_cast<int>(i));
        for (const Segment& seg : s.segments)
            grid.columns.push_back({seg.first, seg.last});
    }
    std::sort(grid.columns.begin(), grid.columns.end(),
              [](const SegmentColumn& a, const SegmentColumn& b) {
                  return a.first != b.first ? a.first < b.first : a.last < b.last;
              });
    // std::unique removes only neighbouring duplicates, which the sort just before it makes of
    // every equal pair.
    grid.columns.erase(std::unique(grid.columns.begin(), grid.columns.end(),
                                   [](const SegmentColumn& a, const SegmentColumn& b) {
                                       return a.first == b.first && a.last == b.last;
                                   }),
                       grid.columns.end());
    return grid;
}

// Zero takes no sign, as in the report.
QString signedYears(int years) {
    return years > 0 ? QStringLiteral("+%1").arg(years) : QString::number(years);
}

QString figure(double value, int decimals) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

// Gives the id and years, then either why r is missing or r with an explanation of each flag A and
// B it carries. It ends with the best shift when the segment has a best r.
QString segmentDescription(const SeriesEntry& series, const Segment& segment, double critical) {
    QString text = QStringLiteral("%1  %2-%3").arg(series.id).arg(segment.first).arg(segment.last);
    if (std::isnan(segment.r))
        return text + QStringLiteral("\nnot checked: too few years in common with the master");
    text += QStringLiteral("\nr = %1").arg(figure(segment.r, 3));
    if (segment.flag.contains(QLatin1Char('A')))
        text += QStringLiteral("  A: below the critical %1").arg(figure(critical, 4));
    if (segment.flag.contains(QLatin1Char('B')))
        text += QStringLiteral("  B: higher at another position");
    if (!std::isnan(segment.bestR))
        text += QStringLiteral("\nbest shift %1 years: r = %2")
                    .arg(signedYears(segment.bestShift), figure(segment.bestR, 3));
    return text;
}

// Starts from the master when it has values and otherwise from the first series, then widens the
// range over every series, dated or not.
YearRange overallYears(const Results& results) {
    YearRange range{results.master.first, results.master.last()};
    bool any = !results.master.values.empty();
    for (const SeriesEntry& s : results.series) {
        if (!any) {
            range = {s.first, s.last};
            any = true;
        }
        range.first = std::min(range.first, s.first);
        range.last = std::max(range.last, s.last);
    }
    return range;
}

// The series' years are moved by the shift first. With a focus, the range is the shifted segment
// with its own length added on each side: a focus of 1100-1149 at shift 2 gives 1052-1201.
// Otherwise the range covers the shifted series and the master, or the series alone when the
// master is empty.
YearRange seriesPlotYears(const SeriesPlot& plot, bool aroundFocus) {
    const int sFirst = plot.seriesFirst + plot.shift;
    const int sLast = sFirst + static_cast<int>(plot.series.size()) - 1;
    if (aroundFocus && plot.focus) {
        const int length = plot.focus->last - plot.focus->first + 1;
        return {plot.focus->first + plot.shift - length, plot.focus->last + plot.shift + length};
    }
    const int mLast = plot.masterFirst + static_cast<int>(plot.master.size()) - 1;
    if (plot.master.empty())
        return {sFirst, sLast};
    return {std::min(sFirst, plot.masterFirst), std::max(sLast, mLast)};
}

namespace {

// A p-value as the library table writes it.
QString pFigure(double p) {
    if (std::isnan(p))
        return QStringLiteral("-");
    // A p of exactly zero is written as a bound rather than as "0.0e+00".
    if (p == 0)
        return QStringLiteral("<1e-300");
    // Small values take scientific notation with one decimal and the others four decimals: 0.00002
    // gives "2.0e-05" and 0.0123 gives "0.0123".
    return p < 0.001 ? QString::number(p, 'e', 1) : QString::number(p, 'f', 4);
}

} // namespace

QStringList candidateLines(const Undated& undated) {
    QStringList lines;
    for (size_t k = 0; k < undated.candidates.size(); ++k) {
        const Candidate& c = undated.candidates[k];
        // The shift is padded to four characters so that the r column lines up for signed shifts
        // of up to three digits.
        lines << QStringLiteral("%1. %2-%3 %4 r %5 t %6")
                     .arg(c.rank)
                     .arg(c.first)
                     .arg(c.last)
                     .arg(signedYears(c.shift), 4)
                     .arg(figure(c.r, 3), figure(c.t, 1));
        // The corrected p and the "beside" note are added only where the candidate carries them.
        if (!std::isnan(c.pCorrected))
            lines.back() += QStringLiteral("  p corr. %1").arg(pFigure(c.pCorrected));
        if (c.beside != 0)
            lines.back() += QStringLiteral("  beside %1").arg(signedYears(c.beside));
    }
    return lines;
}

// When p is missing the tip is empty, so the caller can show no tooltip.
QString candidateTip(const Candidate& c) {
    if (std::isnan(c.p))
        return {};
    QString tip = QStringLiteral("Dating probability: p %1 over the effective pairs, %2 "
                                 "corrected for the positions tried.")
                      .arg(pFigure(c.p), pFigure(c.pCorrected));
    // The stronger position is this one's years less the `beside` offset: a candidate 1001-1060
    // marked beside +1 names 1000-1059.
    if (c.beside != 0)
        tip += QStringLiteral("\nJudged beside the stronger position %1-%2: p is that of what this "
                              "position adds to it, never below the p of r alone.")
                   .arg(c.first - c.beside)
                   .arg(c.last - c.beside);
    return tip;
}

} // namespace viewer
