/*
 * Builds the run's results as one JSON document in a string: the run and its options, the critical
 * level, every dated and undated series, the unusable ones, the master, the undated placements,
 * the chronology signal and the felling dates. JsonWriter holds the text and a stack with one
 * entry per open container, and it places the commas, newlines and indentation itself. Callers
 * must pair each begin with its end and, inside an object, call key before each value. The series
 * as read from the files are found by id so that the sapwood and waney-edge fields come from them.
 * The text is reserved ahead from the size of the results and moved out at the end.
 */
#include "results_json.h"

#include "analysis.h"
#include "felling_run.h"
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <map>

namespace quendal {

namespace {

// A small writer that keeps the commas and indentation right.
class JsonWriter {
public:
    // Public so that resultsJson can reserve it and move it out when done.
    std::string text;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The next value goes on the key's line with no comma or newline, because item sees afterKey_
    // and only clears it.
    void key(const char* name) {
        item();
        appendJsonString(text, name);
        text += ": ";
        afterKey_ = true;
    }
    void value(double v) {
        item();
        appendJsonNumber(text, v);
    }
    void value(int v) {
        item();
        text += std::to_string(v);
    }
    void value(bool v) {
        item();
        text += v ? "true" : "false";
    }
    void value(const std::string& v) {
        item();
        appendJsonString(text, v);
    }
    void value(const char* v) { value(std::string(v)); }
    void null() {
        item();
        text += "null";
    }
    // Numbers on one line: arrays of years stay readable.
    template <typename T> void numbers(const std::vector<T>& values) {
        item();
        text += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i)
                text += ", ";
            appendJsonNumber(text, static_cast<double>(values[i]));
        }
        text += ']';
    }
    template <typename T> void field(const char* name, const T& v) {
        key(name);
        value(v);
    }
    void numbersField(const char* name, const std::vector<double>& v) {
        key(name);
        numbers(v);
    }

private:
    // True while nothing has been written in that container. The stack's size is the nesting depth
    // used for indentation.
    std::vector<bool> first_; // per open container: nothing written in it yet
    bool afterKey_ = false;

    // At top level (empty stack) nothing is added. Inside a container, a comma goes after the
    // previous item, then a newline and two spaces per open container. The second field of the
    // root object therefore gets ",\n  ", and one nested a level deeper gets four spaces.
    void item() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back())
                text += ',';
            first_.back() = false;
            text += '\n';
            text.append(2 * first_.size(), ' ');
        }
    }
    void open(char c) {
        item();
        text += c;
        first_.push_back(true);
    }
    // An empty container closes on its own line, as "[]" or "{}". Otherwise the bracket goes on a
    // new line indented to the parent's depth, which is why the entry is popped first.
    void close(char c) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) {
            text += '\n';
            text.append(2 * first_.size(), ' ');
        }
        text += c;
    }
};

void writePair(JsonWriter& w, const PairStatistics& p) {
    w.field("r", p.r);
    w.field("t", p.t);
    w.field("overlap", p.overlap);
    w.field("glk", p.glk.percent);
    w.field("glk_mark", glkMark(p.glk.level));
    w.field("glk_intervals", p.glk.intervals);
    w.field("tbp", p.tbp);
    w.field("tbp_pairs", p.tbpPairs);
    w.field("tho", p.tho);
    w.field("tho_pairs", p.thoPairs);
}

void writeOptions(JsonWriter& w, const Options& o) {
    w.key("options");
    w.beginObject();
    w.field("segment_length", o.segmentLength);
    w.field("lag", o.lag);
    w.field("spline_rigidity", o.splineRigidity);
    w.field("log_transform", o.logTransform);
    w.field("first_difference", o.firstDifference);
    w.field("ar_model", o.arModel);
    w.field("keep_ar_in_master", o.keepArInMaster);
    w.field("omit_absent", o.omitAbsent);
    w.field("spearman", o.spearman);
    w.key("critical_level");
    // A level of 0 or less is written as null.
    if (o.criticalLevel > 0)
        w.value(o.criticalLevel);
    else
        w.null(); // the 99% level for the segment length
    w.field("parts", describeParts(o.parts));
    w.field("list_measurements", o.listMeasurements);
    w.field("undated_by_correlation", o.listUndatedByCorrelation);
    w.endObject();
}

void writeSignal(JsonWriter& w, const SignalStrength& s) {
    w.field("first", s.first);
    w.field("last", s.last);
    w.field("rbar", s.rbar);
    w.field("eps", s.eps);
    w.field("depth", s.depth);
    w.field("pairs", s.pairs);
    // Same rule as the report: a NaN EPS counts as below the threshold.
    w.field("below_threshold", !(s.eps >= kEpsThreshold));
}

// A position of an undated series; `rank` 0 for the stated years, which are
// listed apart with no rank and no dating probability.
void writeCandidate(JsonWriter& w, const Placement& p, int length, int rank) {
    w.beginObject();
    if (rank > 0)
        w.field("rank", rank);
    w.field("first", p.firstYear);
    w.field("last", p.firstYear + length - 1);
    w.field("shift", p.adjustment);
    writePair(w, p.pair);
    if (rank > 0) {
        w.field("p", p.probability.p);
        w.field("p_corrected", p.probability.pCorrected);
        w.field("beside", p.probability.beside);
    }
    w.endObject();
}

// Who wrote the file, for which run, from which files.
void writeRun(JsonWriter& w, const RunSetup& run, const std::string& when) {
    w.field("layout", kResultsLayout);
    w.field("program", "quendal");
    w.field("version", kProgramVersion);
    w.field("job", run.job);
    w.field("title", run.title);
    w.field("report_file", run.reportPath);
    w.field("written", when);
    w.field("dated_file", run.dated.fileName);
    w.key("undated_file");
    if (run.undated)
        w.value(run.undated->fileName);
    else
        w.null();
}

void writeSegment(JsonWriter& w, const SegmentResult& g) {
    w.beginObject();
    w.field("first", g.start);
    w.field("last", g.end);
    w.field("r", g.r);
    w.field("pairs", g.pairs);
    w.field("flag", g.flag());
    w.key("not_checked");
    if (g.notChecked.empty())
        w.null();
    else
        w.value(g.notChecked);
    w.field("best_shift", g.bestShift);
    w.field("best_r", g.bestR);
    w.endObject();
}

void writeProposal(JsonWriter& w, const Proposal& p) {
    w.beginObject();
    w.field("kind", p.kindName());
    w.field("year", p.year);
    w.field("from", p.from);
    w.field("to", p.to);
    w.field("r_before", p.rBefore);
    w.field("r_after", p.rAfter);
    w.endObject();
}

// What the series keeps at its end, as read or entered (later layouts).
void writeTimberEnd(JsonWriter& w, const Series* s) {
    w.key("sapwood");
    if (s && s->sapwoodRings)
        w.value(*s->sapwoodRings);
    else
        w.null();
    w.field("waney_edge", s && s->waneyEdge);
    w.key("waney_edge_season");
    if (s && s->waneyEdge && !s->waneyEdgeSeason.empty())
        w.value(s->waneyEdgeSeason);
    else
        w.null();
    w.field("pith", s && s->pith);
}

using SeriesById = std::map<std::string, const Series*>;
// nullptr when the id is not among the read series.
const Series* seriesOf(const SeriesById& byId, const std::string& id) {
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

// A dated series: its values, its statistics against the master of the
// others, its segments, the edits proposed, and that master in its years.
void writeDatedSeries(JsonWriter& w, const SeriesResult& s, const Series* read) {
    w.beginObject();
    w.field("id", s.id);
    w.field("dated", true);
    w.field("first", s.firstYear);
    w.field("last", s.lastYear);
    w.numbersField("raw", s.raw);
    w.numbersField("index", s.index);
    writePair(w, s.pair);
    w.field("ar_order", s.arOrder);
    w.field("best_shift", s.bestShift);
    w.field("best_shift_r", s.bestShiftR);
    w.key("segments");
    w.beginArray();
    for (const SegmentResult& g : s.segments)
        writeSegment(w, g);
    w.endArray();
    w.key("proposals");
    w.beginArray();
    for (const Proposal& p : s.proposals)
        writeProposal(w, p);
    w.endArray();
    // The master of the other series, over this series' years, with its first year repeated so the
    // object stands alone.
    w.key("others");
    w.beginObject();
    w.field("first", s.firstYear);
    w.numbersField("index", s.othersIndex);
    w.numbersField("widths", s.othersWidths);
    w.endObject();
    writeTimberEnd(w, read);
    w.endObject();
}

// An undated series in the list of series: its values and its statistics at
// the stated years against the master the candidates use.
void writeUndatedSeries(JsonWriter& w, const UndatedResult& u, const Series* read) {
    w.beginObject();
    w.field("id", u.id);
    w.field("dated", false);
    w.field("first", u.statedFirst);
    w.field("last", u.statedFirst + u.length - 1);
    w.numbersField("raw", u.raw);
    w.numbersField("index", u.index);
    writePair(w, u.pair);
    w.field("ar_order", u.arOrder);
    // Undated series carry an empty segments array, so both kinds of entry have the same keys.
    w.key("segments");
    w.beginArray();
    w.endArray();
    writeTimberEnd(w, read);
    w.endObject();
}

void writeUnusable(JsonWriter& w, const std::vector<UnusableSeries>& unusable) {
    w.key("unusable");
    w.beginArray();
    for (const UnusableSeries& u : unusable) {
        w.beginObject();
        w.field("id", u.id);
        w.field("dated", !u.undated);
        w.field("reason", u.reason);
        w.endObject();
    }
    w.endArray();
}

void writeMaster(JsonWriter& w, const AnalysisResult& a) {
    w.key("master");
    w.beginObject();
    w.field("id", a.master.id);
    w.field("first", a.master.firstYear);
    w.field("last", a.master.lastYear());
    w.numbersField("values", a.master.values);
    w.key("depth");
    w.numbers(a.depth);
    w.key("absent");
    w.numbers(a.absentByYear);
    w.numbersField("index", a.masterIndex);
    w.numbersField("widths", a.masterWidths);
    w.endObject();
}

// The positions of an undated series in the order the report lists them,
// and the stated years when they overlap the master.
void writePlacements(JsonWriter& w, const UndatedResult& u) {
    w.beginObject();
    w.field("id", u.id);
    w.field("first", u.statedFirst);
    w.field("last", u.statedFirst + u.length - 1);
    w.key("candidates");
    w.beginArray();
    // Candidates come in the report's listed order, ranked by index + 1 as in part 8.
    for (const int i : u.listed)
        writeCandidate(w, u.best[static_cast<size_t>(i)], u.length, i + 1);
    w.endArray();
    w.key("at_stated");
    if (u.atStated.overlap > 0)
        writeCandidate(w, u.atStated, u.length, 0);
    else
        w.null();
    w.endObject();
}

void writeSignals(JsonWriter& w, const AnalysisResult& a) {
    w.field("rbar", a.signal.rbar);
    w.field("eps", a.signal.eps);
    w.key("signal");
    w.beginObject();
    writeSignal(w, a.signal);
    w.endObject();
    w.field("eps_threshold", kEpsThreshold);
    w.key("running");
    w.beginArray();
    for (const SignalStrength& s : a.running) {
        w.beginObject();
        writeSignal(w, s);
        w.endObject();
    }
    w.endArray();
}

void writeEstimate(JsonWriter& w, const FellingEstimate& e) {
    // The names are picked by the enum's integer value, so their order must match the order of
    // FellingEstimate::Kind's enumerators.
    static const char* const kinds[] = {"exact", "interval", "after", "beyond"};
    w.field("kind", kinds[static_cast<int>(e.kind)]);
    w.field("from", e.interval.from);
    w.key("to");
    // Only an exact year or an interval has an upper end. The other kinds write "to" as null.
    if (e.kind == FellingEstimate::Kind::Exact || e.kind == FellingEstimate::Kind::Interval)
        w.value(e.interval.to);
    else
        w.null();
    w.field("mass", e.interval.mass);
    w.field("probability_first", e.firstYear);
    w.numbersField("probability", e.probability);
}

void writeTimber(JsonWriter& w, const RunFelling::Timber& t, const SapwoodModel& m) {
    w.beginObject();
    w.field("id", t.end.id);
    w.field("dated", !t.undated);
    w.field("first", t.first);
    w.field("last", t.end.lastRing);
    w.key("sapwood");
    if (t.end.sapwood)
        w.value(*t.end.sapwood);
    else
        w.null();
    w.field("waney_edge", t.end.waneyEdge);
    writeEstimate(w, t.estimate);
    w.field("text", fellingText(t.estimate, m, t.end.season));
    w.endObject();
}

void writeGroup(JsonWriter& w, const RunFelling& f) {
    w.key("group");
    if (!f.group) {
        w.null();
        return;
    }
    const GroupFelling& g = *f.group;
    // Indexed by the Outcome value, so this order must match the enumerators of
    // GroupFelling::Outcome.
    static const char* const outcomes[] = {"combined", "exact", "only_after", "several_exact",
                                           "cannot_combine"};
    w.beginObject();
    w.field("outcome", outcomes[static_cast<int>(g.outcome)]);
    w.key("from");
    if (g.outcome == GroupFelling::Outcome::SeveralExact ||
        g.outcome == GroupFelling::Outcome::CannotCombine)
        w.null();
    else
        w.value(g.interval.from);
    w.key("to");
    if (g.outcome == GroupFelling::Outcome::Combined || g.outcome == GroupFelling::Outcome::Exact)
        w.value(g.interval.to);
    else
        w.null();
    w.field("mass", g.interval.mass);
    w.field("probability_first", g.firstYear);
    w.numbersField("probability", g.probability);
    w.numbersField("agreement", g.agreement);
    w.field("overall_agreement", g.overallAgreement);
    w.field("agreement_threshold", kAgreementThreshold);
    w.field("agrees", g.agrees());
    w.key("outliers");
    w.beginArray();
    for (const std::string& id : g.outliers)
        w.value(id);
    w.endArray();
    w.endObject();
}

// The felling dates (later layouts); null when no series counts sapwood or
// keeps its waney edge.
void writeFelling(JsonWriter& w, const RunSetup& run, const AnalysisResult& a) {
    w.key("felling");
    // The felling analysis is run again here from the run and results, apart from the report's
    // call.
    const std::optional<RunFelling> f = runFelling(run, &a);
    if (!f) {
        w.null();
        return;
    }
    w.beginObject();
    w.field("data_set", f->model.dataSet);
    w.field("distribution", distributionName(f->model.distribution));
    w.key("parameters");
    w.numbers(std::vector<double>{f->model.first, f->model.second});
    w.field("trees", f->model.trees);
    w.field("credible_mass", kFellingMass);
    w.key("series");
    w.beginArray();
    // Dated and undated timbers share one array, told apart by their "dated" field.
    for (const RunFelling::Timber& t : f->dated)
        writeTimber(w, t, f->model);
    for (const RunFelling::Timber& t : f->undated)
        writeTimber(w, t, f->model);
    w.endArray();
    writeGroup(w, *f);
    w.endObject();
}

// Room for the whole document: growing a text of megabytes step by step
// costs more than writing it.
size_t expectedSize(const AnalysisResult& a) {
    // About 24 characters per number, plus 4096. For a 500-year master and 20 series of 300 years
    // with 10 segments each, that is 4000 + 25600 numbers, so 714496 bytes. The string still grows
    // if the estimate is short.
    size_t numbers = 8 * a.masterIndex.size();
    for (const SeriesResult& s : a.series)
        numbers += 4 * s.index.size() + 8 * s.segments.size();
    for (const UndatedResult& u : a.undated)
        numbers += 2 * u.index.size() + 16 * (u.best.size() + 1);
    return 24 * numbers + 4096;
}

} // namespace

std::string resultsJson(const RunSetup& run, const AnalysisResult& a, const std::string& when) {
    JsonWriter w;
    w.text.reserve(expectedSize(a));
    w.beginObject();
    writeRun(w, run, when);
    writeOptions(w, run.options);
    w.field("critical", a.critical);
    w.field("intercorrelation", a.intercorrelation);
    SeriesById byId;
    // emplace keeps the first series of an id. A later series with the same id is never looked up.
    for (const Series& s : run.dated.series)
        byId.emplace(s.id, &s);
    SeriesById undatedById;
    if (run.undated)
        for (const Series& s : run.undated->series)
            undatedById.emplace(s.id, &s);
    w.key("series");
    w.beginArray();
    for (const SeriesResult& s : a.series)
        writeDatedSeries(w, s, seriesOf(byId, s.id));
    for (const UndatedResult& u : a.undated)
        writeUndatedSeries(w, u, seriesOf(undatedById, u.id));
    w.endArray();
    writeUnusable(w, a.unusable);
    writeMaster(w, a);
    w.key("undated");
    w.beginArray();
    for (const UndatedResult& u : a.undated)
        writePlacements(w, u);
    w.endArray();
    writeSignals(w, a);
    writeFelling(w, run, a);
    w.endObject();
    // The document ends with a newline after its closing brace.
    w.text += '\n';
    return std::move(w.text); // not a second copy of a text of hundreds of megabytes
}

} // namespace quendal
