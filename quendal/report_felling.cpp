// The report's felling dates: after the parts, when any series counts its
// sapwood or keeps its waney edge.
#include "felling_run.h"
#include "report.h"

#include <cmath>

namespace quendal {

using report_detail::fmt;

namespace {

// The sapwood column shows the count or "-". The waney-edge column shows the recorded season,
// "yes" when none is recorded, or "-" when there is no edge.
std::string endColumns(const TimberEnd& t) {
    const std::string sapwood = t.sapwood ? std::to_string(*t.sapwood) : "-";
    const std::string waney = t.waneyEdge ? (t.season.empty() ? "yes" : t.season) : "-";
    return fmt("  %7s  %-10s", sapwood.c_str(), waney.c_str());
}

// Interval leaves the switch and shares the final return: from 1612 to 1630 with mass 0.95 prints
// "1612-1630  (95.0%)".
std::string fellingColumn(const FellingEstimate& e) {
    switch (e.kind) {
    case FellingEstimate::Kind::Exact:
        return fmt("%d exact", e.interval.from);
    case FellingEstimate::Kind::After:
        return fmt("in or after %d", e.interval.from);
    case FellingEstimate::Kind::Beyond:
        return fmt("after %d, sapwood beyond the model", e.interval.from);
    case FellingEstimate::Kind::Interval:
        break;
    }
    return fmt("%d-%d  (%.1f%%)", e.interval.from, e.interval.to, 100 * e.interval.mass);
}

std::string agreementText(double a) {
    return std::isnan(a) ? std::string("-") : fmt("%.1f%%", a);
}

// OnlyAfter, SeveralExact and CannotCombine return after one statement and print no agreement
// table. Exact and Combined go on to the overall agreement, one row per dated series and the
// verdict. g.agreement is read with the same index as f.dated, so the two must be parallel.
void writeGroup(std::ostream& out, const RunFelling& f) {
    const GroupFelling& g = *f.group;
    out << "\n  Felled together? All " << f.dated.size() << " dated series as one group:\n";
    switch (g.outcome) {
    case GroupFelling::Outcome::OnlyAfter:
        out << fmt("    No series counts sapwood: felled in or after %d.\n", g.interval.from);
        return;
    case GroupFelling::Outcome::SeveralExact: {
        out << "    Waney edges of different years (";
        for (size_t i = 0; i < g.exactYears.size(); ++i)
            out << (i ? ", " : "") << g.exactYears[i];
        out << "): not felled in one year.\n";
        return;
    }
    case GroupFelling::Outcome::CannotCombine:
        out << "    Their felling intervals share no year: not felled in one year.\n";
        if (!g.outliers.empty()) {
            out << "    Without ";
            for (size_t i = 0; i < g.outliers.size(); ++i)
                out << (i ? (i + 1 == g.outliers.size() ? " or " : ", ") : "") << g.outliers[i];
            out << " the others share one.\n";
        }
        return;
    case GroupFelling::Outcome::Exact:
        out << fmt("    Felled together, in %d (waney edge)\n", g.interval.from);
        break;
    case GroupFelling::Outcome::Combined:
        // An interval of one year prints as that year alone.
        if (g.interval.from == g.interval.to)
            out << fmt("    Felled together, in %d (%.1f%%)\n", g.interval.from,
                       100 * g.interval.mass);
        else
            out << fmt("    Felled together, in %d-%d (%.1f%%)\n", g.interval.from, g.interval.to,
                       100 * g.interval.mass);
        break;
    }
    out << fmt("    Agreement index: overall %.1f%% (at least %.0f%% to share one year)\n",
               g.overallAgreement, kAgreementThreshold);
    out << "    Series      Agreement\n";
    for (size_t i = 0; i < f.dated.size(); ++i)
        out << fmt("    %-10s  %9s\n", f.dated[i].end.id.c_str(),
                   agreementText(g.agreement[i]).c_str());
    if (g.agrees()) {
        out << "    They can share one felling year.\n";
        return;
    }
    out << "    They cannot share one felling year";
    if (!g.outliers.empty()) {
        out << ": ";
        for (size_t i = 0; i < g.outliers.size(); ++i)
            out << (i ? ", " : "") << g.outliers[i];
        // The verb follows the count: one outlier "does", several "do".
        out << (g.outliers.size() == 1 ? " does" : " do") << " not agree with the others";
    }
    out << ".\n";
}

} // namespace

// Nothing at all is written when runFelling yields no result. Otherwise come the model and any
// problem with it, the sapwood band at kFellingMass, the dated table, the group verdict if any,
// and the undated series at their best position.
void writeFellingSection(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis) {
    const std::optional<RunFelling> f = runFelling(run, analysis);
    if (!f)
        return;
    out << "\n  Felling dates from sapwood and waney edge\n";
    out << "    Model: " << f->model.dataSet << ", " << f->model.describe() << "\n";
    if (!f->modelProblem.empty())
        out << "    " << f->modelProblem << "\n";
    const DensityInterval band = sapwoodInterval(f->model);
    out << fmt("    Sapwood rings of %.1f%% of the trees: %d-%d\n", 100 * kFellingMass, band.from,
               band.to);
    if (!f->dated.empty()) {
        out << "\n    Series      First  Last  Sapwood  Waney edge  Felled\n";
        for (const RunFelling::Timber& t : f->dated)
            out << fmt("    %-10s  %5d %5d", t.end.id.c_str(), t.first, t.end.lastRing)
                << endColumns(t.end) << "  " << fellingColumn(t.estimate) << "\n";
    }
    if (f->group)
        writeGroup(out, *f);
    if (!f->undated.empty()) {
        out << "\n  Undated series at their best position:\n";
        for (const RunFelling::Timber& t : f->undated)
            out << "    " << t.end.id << ": " << datingText(t.first, t.end, f->model) << "\n";
    }
}

} // namespace quendal
