/*
 * Writes the text report of a run in numbered parts. writeReport first drops unusable series from
 * a copy of the run and gathers the reasons, then calls the writer of each part that the options
 * ask for, in ascending order: title and summary (1), span chart (2), descriptive statistics (7),
 * and writeAnalysisPart for the rest. Each part begins with `heading`, and the fixed columns come
 * from `fmt`. The felling section follows, then any files kept beside the report, and, on request,
 * the raw measurements of the unfiltered files.
 */
#include "report.h"

#include "analysis.h"
#include "readers.h"
#include "stats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quendal {

namespace report_detail {

// printf-style formatting into a 512-byte buffer. vsnprintf truncates longer output and always
// ends it with a null, so a report line can be cut short but never overrun.
std::string fmt(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

int seqWidth(size_t count) {
    // The sequence column is at least 3 wide; 1234 series give 4.
    return std::max(3, static_cast<int>(std::to_string(count).size()));
}

std::string heading(const RunSetup& run, int part, const std::string& when) {
    std::string h = "\n[" + run.job + "]  " + run.title;
    // Job and title are padded to 60 characters so that the version and time line up across parts,
    // unless the title is longer.
    if (h.size() < 60)
        h.resize(60, ' ');
    h += "  QUENDAL " + std::string(kProgramVersion) + "  " + when + "\n\n";
    // `part` counts from 1, so part 1 takes the first name.
    std::string name = kPartNames[part - 1];
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    h += "PART " + std::to_string(part) + ":  " + name + "\n";
    h += std::string(79, '-') + "\n";
    return h;
}

} // namespace report_detail

using report_detail::fmt;

namespace {

std::string yesNoText(bool b) {
    return b ? "yes" : "no";
}

void writeTitlePart(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis,
                    const std::string& when) {
    const Options& o = run.options;
    out << report_detail::heading(run, 1, when);
    out << "\n  Crossdated series file     " << run.dated.fileName << "  ("
        << formatName(run.dated.format) << ")\n";
    out << "  Undated series file        "
        << (run.undated ? run.undated->fileName + "  (" + formatName(run.undated->format) + ")"
                        : std::string("none"))
        << "\n";
    // What the readers repaired in the files, so that the report says it too.
    std::vector<std::string> repairs = run.dated.warnings;
    // Warnings from both files are listed together, those of the crossdated file first.
    if (run.undated)
        repairs.insert(repairs.end(), run.undated->warnings.begin(), run.undated->warnings.end());
    if (!repairs.empty()) {
        out << "\n  Repairs made while reading:\n";
        for (const std::string& w : repairs)
            out << "    " << w << "\n";
    }
    if (run.dated.isChronology())
        out << "\n  The crossdated file is a chronology: it is the master dating series on its "
               "own.\n";
    out << "\n  Options selected:\n";
    out << fmt("    Segments examined are %d years lagged successively by %d years\n",
               o.segmentLength, o.lag);
    out << "    Series filtered by a cubic smoothing spline: "
        << (o.splineRigidity == 0 ? std::string("no")
                                  : "50% response at " + describeSpline(o.splineRigidity))
        << "\n";
    out << "    Log transform: " << yesNoText(o.logTransform)
        << ";  first differences: " << yesNoText(o.firstDifference) << "\n";
    out << "    Autoregressive model (order by AIC): " << yesNoText(o.arModel)
        << ";  persistence kept in the master listed and saved: " << yesNoText(o.keepArInMaster)
        << "\n";
    out << "    Absent rings " << (o.omitAbsent ? "omitted from" : "included in")
        << " correlations\n";
    out << "    Correlation: " << (o.spearman ? "Spearman rank" : "Pearson") << ";  critical level "
        << describeCritical(o) << "\n";
    out << "    Master dating series file: "
        << (o.masterFormat == MasterFileFormat::None
                ? std::string("not saved")
                : masterFileName(run.reportPath, o.masterFormat))
        << "\n";
    out << "    Parts printed: " << describeParts(o.parts)
        << ";  measurements listed: " << yesNoText(o.listMeasurements) << "\n";
    out << "    Undated series listed by "
        << (o.listUndatedByCorrelation ? "highest correlation" : "adjustment") << "\n";

    const SeriesSet& d = run.dated;
    // These totals use the filtered series, so unusable series are not counted.
    int absent = 0, missing = 0;
    for (const Series& s : d.series) {
        absent += s.absentRings();
        missing += s.missingRings();
    }
    out << "\n  Summary:\n";
    out << fmt("    Number of dated series                %6d\n",
               static_cast<int>(d.series.size()));
    out << fmt("    Time span of the dated series          %d to %d  (%d years)\n", d.firstYear(),
               d.lastYear(), d.lastYear() - d.firstYear() + 1);
    out << fmt("    Total rings in all dated series       %6d\n", d.totalRings());
    out << fmt("    Absent rings                          %6d  (%.3f%%)\n", absent,
               d.totalRings() ? 100.0 * absent / d.totalRings() : 0.0);
    out << fmt("    Missing rings                         %6d\n", missing);
    if (run.undated)
        out << fmt("    Number of undated series              %6d\n",
                   static_cast<int>(run.undated->series.size()));
    writeSummaryOfAnalysis(out, run, analysis);

    out << "\n  Absent rings by series:\n";
    bool any = false;
    for (const Series& s : d.series) {
        if (s.absentRings() == 0)
            continue;
        any = true;
        std::string line = fmt("    %-8s %3d absent rings:", s.id.c_str(), s.absentRings());
        for (int i = 0; i < s.length(); ++i) {
            // Only values exactly 0.0 count as absent; missing values are not 0, so they are
            // skipped.
            if (s.values[static_cast<size_t>(i)] != 0.0)
                continue;
            // Once a line passes 72 characters it is written out, and the years go on under an
            // indent of 30 spaces.
            if (line.size() > 72) {
                out << line << "\n";
                line = std::string(30, ' ');
            }
            line += fmt(" %d", s.firstYear + i);
        }
        out << line << "\n";
    }
    if (!any)
        out << "    none\n";

    // Years the file leaves out or marks as not measured: in no correlation.
    out << "\n  Missing rings by series (left out of every correlation):\n";
    any = false;
    for (const Series& s : d.series) {
        if (s.missingRings() == 0)
            continue;
        any = true;
        std::string line = fmt("    %-8s %3d missing rings:", s.id.c_str(), s.missingRings());
        // Runs of missing years are collapsed. For example, 1701, 1702, 1703 and 1710 print as "
        // 1701-1703 1710", and the wrap at 68 leaves room for a range.
        for (int i = 0; i < s.length();) {
            if (!isMissing(s.values[static_cast<size_t>(i)])) {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < s.length() && isMissing(s.values[static_cast<size_t>(j + 1)]))
                ++j;
            if (line.size() > 68) {
                out << line << "\n";
                line = std::string(30, ' ');
            }
            line += j == i ? fmt(" %d", s.firstYear + i)
                           : fmt(" %d-%d", s.firstYear + i, s.firstYear + j);
            i = j + 1;
        }
        out << line << "\n";
    }
    if (!any)
        out << "    none\n";
}

void writeHistogramPart(std::ostream& out, const RunSetup& run, const std::string& when) {
    out << report_detail::heading(run, 2, when);
    const SeriesSet& d = run.dated;
    const int first = d.firstYear(), last = d.lastYear();
    // One character per `step` years, the whole span in at most 50 columns.
    const int span = last - first + 1;
    int step = 1;
    // Example: a span of 180 years gives 180, then 90, then 36 columns, so the step is 5. Past
    // 1000 the step becomes ceil(span / 50).
    for (int s : {1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000})
        if (span / s <= 50) {
            step = s;
            break;
        }
    if (span / step > 50)
        step = (span + 49) / 50;
    // floor keeps the base at or before the first year even for negative years. A first year of
    // -13 with step 5 gives -15, where integer division would give -10.
    const int base = static_cast<int>(std::floor(static_cast<double>(first) / step)) * step;
    const int cols = (last - base) / step + 1;
    out << fmt("\n  One character is %d year%s; from %d.\n\n", step, step == 1 ? "" : "s", base);
    std::vector<const Series*> order;
    for (const Series& s : d.series)
        order.push_back(&s);
    // A stable sort keeps file order among series that share both first and last years.
    std::stable_sort(order.begin(), order.end(), [](const Series* a, const Series* b) {
        return a->firstYear != b->firstYear ? a->firstYear < b->firstYear
                                            : a->lastYear() < b->lastYear();
    });
    out << "  Series    First  Last  Years  |\n";
    for (const Series* s : order) {
        std::string bar(static_cast<size_t>(cols), ' ');
        // Every column touched by the series' years is marked, so a series of one year still shows
        // one mark.
        for (int c = (s->firstYear - base) / step; c <= (s->lastYear() - base) / step; ++c)
            bar[static_cast<size_t>(c)] = '=';
        while (!bar.empty() && bar.back() == ' ')
            bar.pop_back();
        out << fmt("  %-8s  %5d %5d  %5d  |", s->id.c_str(), s->firstYear, s->lastYear(),
                   s->length())
            << bar << "\n";
    }
    // Year axis: a mark every ten columns.
    std::string axis(static_cast<size_t>(cols), '-');
    std::string labels;
    // A label is written only when the previous one ended before this column, so a long label
    // makes the next one be skipped rather than overlap it.
    for (int c = 0; c < cols; c += 10) {
        axis[static_cast<size_t>(c)] = ':';
        const std::string year = std::to_string(base + c * step);
        if (labels.size() < static_cast<size_t>(c))
            labels.resize(static_cast<size_t>(c), ' ');
        if (labels.size() == static_cast<size_t>(c))
            labels += year;
    }
    out << std::string(33, ' ') << "|" << axis << "\n" << std::string(34, ' ') << labels << "\n";
}

void writeStatisticsPart(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis,
                         const std::string& when) {
    out << report_detail::heading(run, 7, when);
    out << "\n  Raw measurements (mm); autocorrelation of first order; mean sensitivity.\n\n";
    const int w = report_detail::seqWidth(run.dated.series.size());
    out << fmt("  %*s", w, "Seq")
        << " Series    First  Last  Years    Mean     Max   Std dev  Auto corr  Mean sens\n";
    int seq = 0;
    std::vector<double> allMean, allSd, allAc, allSens;
    for (const Series& s : run.dated.series) {
        double mx = NAN, sens = 0;
        int nSens = 0;
        for (size_t i = 0; i < s.values.size(); ++i) {
            const double v = s.values[i];
            if (std::isnan(v))
                continue;
            mx = std::isnan(mx) ? v : std::max(mx, v);
            // Mean sensitivity averages 2|a-b|/(a+b) over consecutive pairs, skipping pairs with a
            // missing year or a zero sum. Values 1.0 then 3.0 give 2·2/4 = 1.0.
            if (i > 0 && !std::isnan(s.values[i - 1]) && v + s.values[i - 1] > 0) {
                sens += 2 * std::fabs(v - s.values[i - 1]) / (v + s.values[i - 1]);
                ++nSens;
            }
        }
        const double m = mean(s.values), sd = standardDeviation(s.values),
                     ac = autocorrelation1(s.values), ms = nSens ? sens / nSens : NAN;
        allMean.push_back(m);
        allSd.push_back(sd);
        allAc.push_back(ac);
        allSens.push_back(ms);
        out << fmt("  %*d %-8s  %5d %5d  %5d  %6.3f  %6.3f   %6.3f    %6.3f     %6.3f\n", w, ++seq,
                   s.id.c_str(), s.firstYear, s.lastYear(), s.length(), m, mx, sd, ac, ms);
    }
    // The closing row averages the per-series column values.
    out << fmt("  Mean of %*d series                    %6.3f           %6.3f    %6.3f     %6.3f\n",
               w, seq, mean(allMean), mean(allSd), mean(allAc), mean(allSens));
    writeDescriptiveExtras(out, run, analysis);
}

void writeUnusable(std::ostream& out, const std::vector<UnusableSeries>& unusable) {
    if (unusable.empty())
        return;
    out << "\n  Series not usable, left out of every statistic:\n";
    for (const UnusableSeries& u : unusable)
        out << fmt("    %-8s (%s)  %s\n", u.id.c_str(), u.undated ? "undated" : "crossdated",
                   u.reason.c_str());
}

// Lists each series in rows of one decade, ten 7-character slots each. Years outside the series
// and missing values are left blank, and trailing blanks are trimmed.
void writeMeasurements(std::ostream& out, const SeriesSet& set, const std::string& label) {
    out << "\n"
        << label << " measurements (" << set.fileName << "), mm; absent rings 0, "
        << "missing rings blank\n";
    for (const Series& s : set.series) {
        out << fmt("\n  %s  %d to %d\n", s.id.c_str(), s.firstYear, s.lastYear());
        int year = s.firstYear;
        while (year <= s.lastYear()) {
            // floor keeps negative years in the right decade: -13 falls in -20.
            const int decade = static_cast<int>(std::floor(year / 10.0)) * 10;
            std::string line = fmt("  %6d", decade);
            for (int y = decade; y < decade + 10; ++y) {
                const double v = s.at(y);
                line += y < s.firstYear || y > s.lastYear() || std::isnan(v) ? std::string(7, ' ')
                                                                             : fmt(" %6.3f", v);
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out << line << "\n";
            // The next row starts at the next decade, so a series ending mid-decade stops after
            // that row.
            year = decade + 10;
        }
    }
}

} // namespace

void writeReport(std::ostream& out, const RunSetup& run, const AnalysisResult* analysis,
                 const std::string& when) {
    // Series that can take part in no statistic are named with the reason and
    // left out of every part, as the analysis leaves them out.
    std::vector<UnusableSeries> unusable;
    // The parts are given a copy in which both files hold only their usable series. The original
    // run stays whole for the measurement listing.
    RunSetup shown = run;
    shown.dated = usableSeries(run.dated, false, &unusable);
    if (run.undated)
        shown.undated = usableSeries(*run.undated, true, &unusable);
    for (int part = 1; part <= kReportParts; ++part) {
        if (!run.options.wantsPart(part))
            continue;
        switch (part) {
        case 1:
            writeTitlePart(out, shown, analysis, when);
            // Unusable series are named in both part 1 and part 7, so that each part, printed
            // alone, still says what it left out.
            writeUnusable(out, unusable);
            break;
        case 2:
            writeHistogramPart(out, shown, when);
            break;
        case 7:
            writeStatisticsPart(out, shown, analysis, when);
            writeUnusable(out, unusable);
            break;
        default:
            writeAnalysisPart(out, shown, analysis, part, when);
            break;
        }
    }
    // The felling section is written whatever parts were chosen.
    writeFellingSection(out, shown, analysis);
    if (!run.keptBeside.empty()) {
        out << "\n  Files beside this report that this run did not write:\n";
        for (const std::string& kept : run.keptBeside)
            out << "    " << kept << "\n";
    }
    if (run.options.listMeasurements) {
        // Measurements come from `run`, not `shown`, so unusable series are listed too. The
        // leading "\n" in the label gives a blank line before the heading.
        writeMeasurements(out, run.dated, "\nCrossdated series");
        if (run.undated)
            writeMeasurements(out, *run.undated, "\nUndated series");
    }
}

} // namespace quendal
