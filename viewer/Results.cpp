/*
 * Turns a run's results JSON into a Results value, checking each key's place and kind so that a
 * bad file gives a message naming the spot, such as "series[2].segments[0].r". Bytes come in
 * pieces through a small scanner that cuts out each item of the top-level "series" list, parses
 * and reads it alone, and keeps the rest of the text for one parse at the end. When the scanner
 * meets anything it does not expect, or the final read fails, the whole text is parsed again by
 * parseWhole, and that pass writes the user-facing message. Around this sit a check that a path is
 * a plain file within a size bound, a match between results and report by run time and job, an
 * edit of "report_file" made in the raw bytes, and the naming of a report's results file.
 */
#include "Results.h"

#include "outputs.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>

namespace viewer {

namespace {

// Stands for a missing value: a JSON null, or an optional number that is absent. Callers must test
// it with std::isnan, since NaN never compares equal, not even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Files of series hold years -9999 to 9999; an undated series placed along a
// master reaches at most its own length beyond.
constexpr int kYearBound = 30000;
// The bytes read per step of a results file.
constexpr qint64 kReadPiece = 4ll * 1024 * 1024;

// A key that is not where the layout puts it, or not of its kind.
struct LayoutError {
    QString message;
};

// Names a JSON value's kind in words for messages. Undefined, which is what a key that is not
// there reads as, falls through to "nothing".
QString kindOf(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Reads one object's keys, naming the place of any fault ("series[2].segments[0].r").
class Reader {
public:
    // path_ is where this object sits in the document and is empty at the top, so where() gives
    // bare key names there and dotted paths below.
    Reader(const QJsonObject& object, QString path) : object_(object), path_(std::move(path)) {}

    // With `required` false an absent key comes back Undefined, and each typed reader below turns
    // that into its "not given" value. With `required` true, absence throws at once.
    QJsonValue value(const char* key, bool required = true) const {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (required && v.isUndefined())
            throw LayoutError{QStringLiteral("\"%1\" is missing").arg(where(key))};
        return v;
    }
    // Always throws, so a caller's code after it is never reached and needs no return value.
    [[noreturn]] void wrong(const char* key, const QJsonValue& v, const char* expected) const {
        throw LayoutError{QStringLiteral("\"%1\" should be %2, not %3")
                              .arg(where(key), QLatin1String(expected), kindOf(v))};
    }
    // A number, or NaN for null (a missing value).
    double number(const char* key, bool required = true) const {
        // Both null and an absent optional key give NaN, so "r": null reads as a missing value
        // rather than a fault. Any other kind, such as text, throws.
        const QJsonValue v = value(key, required);
        if (v.isUndefined() || v.isNull())
            return kNaN;
        if (!v.isDouble())
            wrong(key, v, "a number or null");
        return v.toDouble();
    }
    // A year: within what any run can name, so that spans built from years
    // (the master of the others, the positions tried) stay small.
    int year(const char* key) const {
        // Example: 30001 throws, while -30000 and 30000 are accepted because the bounds are
        // inclusive.
        const int y = integer(key);
        if (y < -kYearBound || y > kYearBound)
            throw LayoutError{QStringLiteral("\"%1\" is year %2, outside the years a run can "
                                             "name (%3 to %4)")
                                  .arg(where(key))
                                  .arg(y)
                                  .arg(-kYearBound)
                                  .arg(kYearBound)};
        return y;
    }
    // The last year of `count` values from `first`, checked as a year.
    void checkSpan(const char* key, int first, size_t count) const {
        // Worked example: first 29990 with 20 values reaches 29990+20-1 = 30009, which is over
        // 30000 and throws. The casts to long long keep a huge count from overflowing int before
        // the comparison is made.
        if (static_cast<long long>(first) + static_cast<long long>(count) - 1 > kYearBound)
            throw LayoutError{QStringLiteral("\"%1\": %2 values from %3 reach beyond year %4")
                                  .arg(where(key))
                                  .arg(count)
                                  .arg(first)
                                  .arg(kYearBound)};
    }
    int integer(const char* key) const {
        const QJsonValue v = value(key);
        const double d = v.toDouble(kNaN);
        // Example: 4.0 gives 4, while 3.5 or 2e9 throw. The 1e9 limit keeps the cast below within
        // the range of int.
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 1e9)
            wrong(key, v, "a whole number");
        return static_cast<int>(d);
    }
    // A key that may be absent: `absent` then.
    int integer(const char* key, int absent) const { return has(key) ? integer(key) : absent; }
    // An absent optional key gives an empty string. A key that is present must be text, so null
    // throws.
    QString text(const char* key, bool required = true) const {
        const QJsonValue v = value(key, required);
        if (v.isUndefined())
            return {};
        if (!v.isString())
            wrong(key, v, "text");
        return v.toString();
    }
    // The key is required, and only a JSON true or false passes.
    bool boolean(const char* key) const {
        const QJsonValue v = value(key);
        if (!v.isBool())
            wrong(key, v, "true or false");
        return v.toBool();
    }
    bool boolean(const char* key, bool absent) const { return has(key) ? boolean(key) : absent; }
    // True for a key whose value is null, which is why the sapwood and season keys also test
    // isNull.
    bool has(const char* key) const { return object_.contains(QLatin1String(key)); }
    // An absent optional list gives an empty array, so the loops that read it do nothing.
    QJsonArray array(const char* key, bool required = true) const {
        const QJsonValue v = value(key, required);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            wrong(key, v, "a list");
        return v.toArray();
    }
    // The nested Reader's path extends this one, so a fault deep inside still names the full path,
    // e.g. "master.first".
    Reader object(const char* key) const {
        const QJsonValue v = value(key);
        if (!v.isObject())
            wrong(key, v, "an object");
        return Reader(v.toObject(), where(key));
    }
    Reader element(const QJsonArray& array, const char* key, qsizetype i) const {
        const QJsonValue v = array.at(i);
        // Gives each item its place, e.g. "series[2]", before its own keys are read.
        const QString at = QStringLiteral("%1[%2]").arg(where(key)).arg(i);
        if (!v.isObject())
            throw LayoutError{
                QStringLiteral("\"%1\" should be an object, not %2").arg(at, kindOf(v))};
        return Reader(v.toObject(), at);
    }
    // Null items become NaN in place, so positions stay aligned with years. An absent optional
    // list gives an empty vector.
    std::vector<double> numbers(const char* key, bool required = true) const {
        std::vector<double> out;
        const QJsonArray a = array(key, required);
        out.reserve(static_cast<size_t>(a.size()));
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QJsonValue v = a.at(i);
            if (v.isNull())
                out.push_back(kNaN);
            else if (v.isDouble())
                out.push_back(v.toDouble());
            else
                throw LayoutError{QStringLiteral("\"%1[%2]\" should be a number or null, not %3")
                                      .arg(where(key))
                                      .arg(i)
                                      .arg(kindOf(v))};
        }
        return out;
    }
    // Example: path "series[2].segments[0]" with key "r" gives "series[2].segments[0].r".
    QString where(const char* key) const {
        return path_.isEmpty() ? QLatin1String(key) : path_ + QLatin1Char('.') + QLatin1String(key);
    }

private:
    QJsonObject object_;
    QString path_;
};

// first and last are each checked as years, but not against each other.
Segment readSegment(const Reader& r) {
    Segment s;
    s.first = r.year("first");
    s.last = r.year("last");
    s.r = r.number("r");
    s.flag = r.text("flag");
    // Read as required: an absent "best_shift" throws, while null leaves bestShift at its default.
    const QJsonValue shift = r.value("best_shift");
    if (!shift.isNull()) // null: no shift was tried
        s.bestShift = r.integer("best_shift");
    s.bestR = r.number("best_r");
    return s;
}

// Every key except "glk_mark" and the optional tail is required. A dated series also needs an
// "others" object.
SeriesEntry readSeries(const Reader& r) {
    SeriesEntry s;
    s.id = r.text("id");
    s.dated = r.boolean("dated");
    s.first = r.year("first");
    s.last = r.year("last");
    s.raw = r.numbers("raw");
    s.index = r.numbers("index");
    // Example: first 1900 and last 1909 need 10 raw and 10 index values. max(0, ...) keeps a
    // reversed span from wrapping to a huge size_t, and the test on last < first then throws.
    const size_t years = static_cast<size_t>(std::max(0, s.last - s.first + 1));
    if (s.last < s.first || s.raw.size() != years || s.index.size() != years)
        throw LayoutError{
            QStringLiteral("\"%1\": %2 to %3 does not match its %4 raw and %5 index values")
                .arg(r.where("id"))
                .arg(s.first)
                .arg(s.last)
                .arg(s.raw.size())
                .arg(s.index.size())};
    s.r = r.number("r");
    s.glk = r.number("glk");
    s.glkMark = r.text("glk_mark", false);
    s.tbp = r.number("tbp");
    s.tho = r.number("tho");
    // "segments" is required, and each of its items must be an object.
    const QJsonArray segments = r.array("segments");
    for (qsizetype i = 0; i < segments.size(); ++i)
        s.segments.push_back(readSegment(r.element(segments, "segments", i)));
    // The master of the others in the series' own years (dated series).
    if (s.dated) {
        // The master's index and widths may differ in length, so the span is checked against the
        // longer of the two.
        const Reader m = r.object("others");
        s.masterFirst = m.year("first");
        s.masterIndex = m.numbers("index");
        s.masterWidths = m.numbers("widths");
        m.checkSpan("index", s.masterFirst, std::max(s.masterIndex.size(), s.masterWidths.size()));
    }
    // Sapwood is optional and may be null, leaving s.sapwood at its default. Zero is accepted and
    // a negative count throws.
    if (r.has("sapwood") && !r.value("sapwood").isNull()) {
        const int sapwood = r.integer("sapwood");
        if (sapwood < 0)
            throw LayoutError{
                QStringLiteral("\"%1\" is %2 rings").arg(r.where("sapwood")).arg(sapwood)};
        s.sapwood = sapwood;
    }
    // These keys may be absent and then read as false. A present non-boolean still throws.
    s.waneyEdge = r.boolean("waney_edge", false);
    if (r.has("waney_edge_season") && !r.value("waney_edge_season").isNull())
        s.waneyEdgeSeason = r.text("waney_edge_season");
    s.pith = r.boolean("pith", false);
    return s;
}

// The objects of list `key`, each read by `read`.
template <class Read>
auto readList(const Reader& r, const char* key, Read read, bool required = true) {
    // The element type is whatever `read` returns, e.g. readSeries gives std::vector<SeriesEntry>.
    // An absent optional list yields an empty vector.
    std::vector<decltype(read(r))> out;
    const QJsonArray list = r.array(key, required);
    out.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        out.push_back(read(r.element(list, key, i)));
    return out;
}

// How the run compared and prepared the series; quendal's defaults where the
// file says nothing.
void readOptions(const Reader& top, Results& out) {
    // Without an "options" object every option keeps the default that Results already holds.
    if (!top.has("options"))
        return;
    const Reader o = top.object("options");
    // The raw object is kept as well as the fields taken from it.
    out.options = top.value("options").toObject();
    out.segmentLength = o.integer("segment_length", 0);
    out.spearman = o.boolean("spearman", false);
    out.omitAbsent = o.boolean("omit_absent", true);
    // The current value is passed as the fallback, so an absent key keeps Results' own default.
    out.splineRigidity = o.integer("spline_rigidity", out.splineRigidity);
    out.logTransform = o.boolean("log_transform", false);
    out.firstDifference = o.boolean("first_difference", false);
    out.arModel = o.boolean("ar_model", false);
}

// "first", "values", "index", "widths" and "depth" are all required, and the last three must match
// the length of "values" or the whole master is rejected.
Master readMaster(const Reader& m) {
    Master out;
    out.first = m.year("first");
    out.values = m.numbers("values");
    m.checkSpan("values", out.first, out.values.size());
    out.index = m.numbers("index");
    out.widths = m.numbers("widths");
    // Null depths become 0, and other depths are cut toward zero by the cast.
    for (double d : m.numbers("depth"))
        out.depth.push_back(std::isnan(d) ? 0 : static_cast<int>(d));
    const size_t years = out.values.size();
    if (out.depth.size() != years || out.index.size() != years || out.widths.size() != years)
        throw LayoutError{QStringLiteral("\"master\": %1 values, but %2 depths, %3 index values "
                                         "and %4 widths")
                              .arg(years)
                              .arg(out.depth.size())
                              .arg(out.index.size())
                              .arg(out.widths.size())};
    return out;
}

Candidate readCandidate(const Reader& c) {
    Candidate out;
    // 0 marks an absent rank; readUndated numbers these by position.
    out.rank = c.integer("rank", 0);
    out.first = c.year("first");
    out.last = c.year("last");
    out.shift = c.integer("shift");
    out.r = c.number("r");
    out.t = c.number("t");
    out.overlap = c.integer("overlap");
    out.glk = c.number("glk");
    out.tbp = c.number("tbp");
    out.tho = c.number("tho");
    out.p = c.number("p", false);
    out.pCorrected = c.number("p_corrected", false);
    out.beside = c.integer("beside", 0);
    return out;
}

Undated readUndated(const Reader& u) {
    Undated out;
    out.id = u.text("id");
    out.candidates = readList(u, "candidates", readCandidate);
    // Example: with no ranks given, the candidates become 1, 2, 3 in file order. A rank of 0 or
    // below is renumbered the same way.
    for (size_t k = 0; k < out.candidates.size(); ++k)
        if (out.candidates[k].rank <= 0)
            out.candidates[k].rank = static_cast<int>(k) + 1;
    return out;
}

RunningSignal readRunning(const Reader& w) {
    // All four keys of each item are required, and rbar or eps may be null (NaN).
    return {w.year("first"), w.year("last"), w.number("rbar"), w.number("eps")};
}

// Section by section: the run, its options, the series, the master, the
// undated series, the signal strength.
Results readResults(const Reader& top, std::vector<SeriesEntry>* streamed = nullptr) {
    // Only "critical", "series", "master" and "undated" are required at the top. The others fall
    // back to empty text, NaN or an empty list.
    Results out;
    out.job = top.text("job", false);
    out.title = top.text("title", false);
    out.reportFile = top.text("report_file", false);
    out.written = top.text("written", false);
    // Only the edits need these: a file without them still shows its graphs.
    out.datedFile = top.value("dated_file", false).toString();
    out.undatedFile = top.value("undated_file", false).toString();
    out.critical = top.number("critical");
    readOptions(top, out);
    // In the streamed case this list is empty, since its items were cut out of the text, and the
    // series read piece by piece replace it on the next line.
    out.series = readList(top, "series", readSeries);
    if (streamed)
        out.series = std::move(*streamed);
    out.master = readMaster(top.object("master"));
    out.undated = readList(top, "undated", readUndated);
    out.rbar = top.number("rbar", false);
    out.eps = top.number("eps", false);
    out.running = readList(top, "running", readRunning, false);
    return out;
}

// The whole text parsed at once: what a file that the streamed reading cannot
// take comes to, with the message that says where and why.
LoadedResults parseWhole(const QByteArray& bytes, const QString& name) {
    // Checks in order: empty text, JSON syntax, an object at the top, the layout number, then the
    // keys. The first failure returns with its message.
    LoadedResults out;
    const QByteArray text = bytes.trimmed();
    if (text.isEmpty()) {
        out.error = QStringLiteral("The results file %1 is empty: the run may have ended before "
                                   "writing it. Run the analysis again to see the graphs.")
                        .arg(name);
        return out;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser stops at the end of the text when the file is cut short.
        if (parseError.offset >= text.size() - 1)
            out.error = QStringLiteral("The results file %1 is cut short after %2 bytes: the run "
                                       "may not have finished writing it, or it was not copied "
                                       "whole. Run the analysis again to see the graphs.")
                            .arg(name)
                            .arg(bytes.size());
        else
            out.error = QStringLiteral("The results file %1 is not readable: %2 at byte %3.")
                            .arg(name, parseError.errorString())
                            .arg(parseError.offset);
        return out;
    }
    if (!document.isObject()) {
        out.error = QStringLiteral("The results file %1 is not a results file: it holds no object.")
                        .arg(name);
        return out;
    }
    const QJsonObject top = document.object();
    const QJsonValue layout = top.value(QLatin1String("layout"));
    // An absent, non-number or lower "layout" is refused outright. A higher one is still tried,
    // and is only mentioned if reading then fails.
    if (!layout.isDouble() || layout.toDouble() < kResultsLayout) {
        out.error = QStringLiteral("The results file %1 has an older layout (%2) than this viewer "
                                   "reads (%3). Run the analysis again with this version to see "
                                   "the graphs.")
                        .arg(name, layout.isDouble() ? QString::number(layout.toDouble())
                                                     : QStringLiteral("none stated"))
                        .arg(kResultsLayout);
        return out;
    }
    try {
        Results results = readResults(Reader(top, QString()), nullptr);
        results.layout = layout.toInt();
        out.results = std::move(results);
    } catch (const LayoutError& e) {
        const QString newer = layout.toInt() > kResultsLayout
                                  ? QStringLiteral(" It has a newer layout (%1) than this viewer "
                                                   "reads (%2).")
                                        .arg(layout.toInt())
                                        .arg(kResultsLayout)
                                  : QString();
        out.error = QStringLiteral("The results file %1 does not have the expected layout: %2.%3")
                        .arg(name, e.message, newer);
    }
    return out;
}

// The series are most of a results file: each is parsed on its own as it is
// read, and the rest of the file (its "series" list left empty) at the end,
// so that no more than one series is ever held as JSON besides the values
// read. Anything unexpected gives up, and the whole text is parsed at once
// for the message.
class StreamedReading {
public:
    // False when this file is not for the streamed reading.
    bool feed(const char* data, qsizetype size) {
        // Marks the start of the bytes in this piece that flush has not yet sent anywhere. flush
        // sends them to element_ inside a series item and to rest_ outside the list. Between
        // items, commas and spaces are dropped.
        qsizetype from = 0; // of the bytes not yet copied to where they go
        const auto flush = [&](qsizetype to) {
            if (to > from) {
                if (inElement_)
                    element_.append(data + from, to - from);
                else if (!inSeries_)
                    rest_.append(data + from, to - from);
            }
            from = to;
        };
        // Brackets are counted only outside strings, so a "[" or "}" inside text never changes
        // depth_.
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            // Inside a string, an escaped quote does not end it. Top-level strings are kept, up to
            // 16 bytes, in word_ so the next colon can tell which key they were.
            if (inString_) {
                if (escape_)
                    escape_ = false;
                else if (c == '\\')
                    escape_ = true;
                else if (c == '"')
                    inString_ = false;
                else if (depth_ == 1 && word_.size() < 16)
                    word_ += c;
                continue;
            }
            switch (c) {
            case '"':
                if (inSeries_ && !inElement_)
                    return false; // a series that is not an object
                inString_ = true;
                word_.clear();
                break;
            case ':':
                // The string before a colon at depth 1 is the key of the top-level value that
                // follows it.
                if (depth_ == 1)
                    key_ = word_;
                break;
            case '[':
            case '{':
                // Only the first top-level "series" list is split out. flush(i + 1) sends its "["
                // to rest_, so rest_ keeps an empty list in its place.
                if (depth_ == 1 && c == '[' && key_ == "series" && !seriesSeen_) {
                    flush(i + 1);
                    inSeries_ = seriesSeen_ = true;
                } else if (inSeries_ && depth_ == 2) {
                    if (c != '{')
                        return false;
                    flush(i);
                    inElement_ = true;
                }
                ++depth_;
                break;
            case ']':
            case '}':
                // depth_ counts open brackets of both kinds together, without matching kinds. A
                // stray closer makes it negative, and feed gives up.
                if (--depth_ < 0)
                    return false;
                // The item's closing "}" goes into element_, and the complete object is parsed and
                // read at once.
                if (inElement_ && depth_ == 2) {
                    flush(i + 1);
                    inElement_ = false;
                    if (!readElement())
                        return false;
                } else if (inSeries_ && depth_ == 1) {
                    // The bytes since the last item are dropped, and the closing "]" stays for
                    // rest_, giving "series": [] there.
                    flush(i);
                    inSeries_ = false;
                }
                break;
            case ' ':
            case '\t':
            case '\r':
            case '\n':
            case ',':
                break;
            default:
                // Digits or letters directly in the series list mean an item that is not an
                // object.
                if (inSeries_ && !inElement_)
                    return false; // a number, true or null in the list
            }
        }
        // The rest of this piece goes where it belongs now. Because the state is kept in the
        // members, an item split across pieces is built up one piece at a time.
        flush(size);
        return true;
    }

    // The results once all is fed; nothing when the whole text must say why not.
    std::optional<Results> finish() {
        // Unbalanced brackets, an unfinished string or no series list give nothing, and the caller
        // reparses the whole text to explain why.
        if (depth_ != 0 || inString_ || !seriesSeen_)
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(rest_, &error);
        rest_.clear();
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject top = document.object();
        const QJsonValue layout = top.value(QLatin1String("layout"));
        // The same layout test as parseWhole. Failing it gives nothing, so that parseWhole can
        // write the message.
        if (!layout.isDouble() || layout.toDouble() < kResultsLayout)
            return std::nullopt;
        try {
            // rest_ supplies the empty "series" list, and series_ is moved in as the series.
            Results results = readResults(Reader(top, QString()), &series_);
            results.layout = layout.toInt();
            return results;
        } catch (const LayoutError&) {
            return std::nullopt;
        }
    }

private:
    // Each item is read with the path "series[n]", where n is the count read so far, which matches
    // its place in the list. Every item opens with "{", so the document parsed here is an object.
    bool readElement() {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(element_, &error);
        element_.clear();
        if (error.error != QJsonParseError::NoError)
            return false;
        try {
            const QString at = QStringLiteral("series[%1]").arg(series_.size());
            series_.push_back(readSeries(Reader(document.object(), at)));
        } catch (const LayoutError&) {
            return false;
        }
        return true;
    }

    QByteArray rest_, element_;
    std::vector<SeriesEntry> series_;
    // Open brackets in the whole text so far. 1 is the top-level object, and 2 is the inside of a
    // top-level list such as "series".
    int depth_ = 0;
    bool inString_ = false, escape_ = false;
    QByteArray word_, key_; // the last text at the top level, and the last key there
    bool inSeries_ = false, seriesSeen_ = false, inElement_ = false;
};

// Reads `device` from where it is in pieces, no more than `largest` bytes
// (nothing when there are more); `whole` gives the whole text when the
// streamed reading gives up.
std::optional<LoadedResults> parseStreamed(QIODevice& device, const QString& name, qint64 largest,
                                           const std::function<QByteArray()>& whole) {
    // At most largest + 1 bytes are read, so one byte past the bound proves the file is too large.
    // Example: after reading exactly `largest` bytes, the next request is for 1 byte, and if that
    // byte arrives the function returns nothing.
    StreamedReading reading;
    bool fits = true;
    qint64 done = 0;
    for (;;) {
        const QByteArray piece = device.read(std::min(kReadPiece, largest + 1 - done));
        if (piece.isEmpty())
            break;
        done += piece.size();
        if (done > largest)
            return std::nullopt;
        // Once feed gives up, reading goes on only to enforce the size bound.
        if (fits)
            fits = reading.feed(piece.constData(), piece.size());
    }
    if (fits)
        if (std::optional<Results> results = reading.finish())
            return LoadedResults{std::move(results), QString()};
    // whole() is called only on this fallback, so a file read in pieces is not held whole unless
    // it has to be.
    return parseWhole(whole(), name);
}

} // namespace

// Each flagged() result adds 1 when true and 0 when false.
int SeriesEntry::flaggedCount() const {
    int n = 0;
    for (const Segment& s : segments)
        n += s.flagged();
    return n;
}

// The bound equals the buffer's size, so parseStreamed cannot find too many bytes and always
// returns a value to dereference. Empty bytes go through finish (no series seen) to parseWhole's
// "is empty" message.
LoadedResults parseResults(const QByteArray& bytes, const QString& name) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return *parseStreamed(buffer, name, bytes.size(), [&] { return bytes; });
}

// The first series that matches both the id and its datedness. A dated and an undated series may
// share an id.
const SeriesEntry* Results::find(const QString& id, bool dated) const {
    for (const SeriesEntry& s : series)
        if (s.id == id && s.dated == dated)
            return &s;
    return nullptr;
}

// Returns an empty string when the path is fine to open, or when nothing is there. The message
// sizes are whole megabytes, cut down: 250.7 MB shows as 250.
QString notAFile(const QString& path, const QString& what, qint64 largest) {
    const QFileInfo info(path); // through links: what would be opened
    const QString name = QDir::toNativeSeparators(path);
    if (info.isDir())
        return QStringLiteral("The %1 %2 is a folder, not a file.").arg(what, name);
    if (info.exists() && !info.isFile())
        // A pipe would keep the viewer waiting for ever, a device without end.
        return QStringLiteral("The %1 %2 is not a file on disk (a pipe or a device): it is not "
                              "read.")
            .arg(what, name);
    if (info.isFile() && info.size() > largest)
        return QStringLiteral("The %1 %2 holds %3 MB; the viewer opens files up to %4 MB.")
            .arg(what, name)
            .arg(info.size() / (1024 * 1024))
            .arg(largest / (1024 * 1024));
    return {};
}

LoadedResults loadResults(const QString& path) {
    QFile file(path);
    const QString name = QDir::toNativeSeparators(path);
    // A broken link is not reported as missing here. It goes on to the open, whose error then
    // names the fault.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {std::nullopt, QStringLiteral("There is no results file %1 beside the report: "
                                             "runs of older versions wrote none. Run the "
                                             "analysis again to see the graphs.")
                                  .arg(name)};
    if (const QString why = notAFile(path, QStringLiteral("results file"), kLargestResults);
        !why.isEmpty())
        return {std::nullopt, why};
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("The results file %1 cannot be read: %2.")
                                  .arg(name, file.errorString())};
    const auto unreadable = [&] {
        return LoadedResults{std::nullopt, QStringLiteral("The results file %1 cannot be read: %2.")
                                               .arg(name, file.errorString())};
    };
    try {
        // Set by the fallback when it cannot rewind the file. The fallback then returns empty
        // bytes, so its message must not be shown.
        bool failed = false;
        // No more than the bound, even if the file grew since it was looked at.
        std::optional<LoadedResults> read =
            parseStreamed(file, name, kLargestResults, [&]() -> QByteArray {
                if (!file.seek(0)) {
                    failed = true;
                    return {};
                }
                return file.read(kLargestResults);
            });
        // Checked after all reading, so a failure in the pieces or in the fallback both give the
        // device's own error.
        if (file.error() != QFileDevice::NoError || failed)
            return unreadable();
        // Nothing back means more than the bound was read, so the file grew since notAFile looked.
        // Running it again gives the size message.
        if (!read)
            return {std::nullopt, notAFile(path, QStringLiteral("results file"), kLargestResults)};
        return std::move(*read);
    } catch (const std::bad_alloc&) {
        return {std::nullopt, QStringLiteral("The results file %1 is too large to show: memory "
                                             "ran out.")
                                  .arg(name)};
    }
}

// Empty when the report matches. The report must contain the run's time somewhere and the job in
// square brackets, e.g. "[7]" for job "7".
QString otherRun(const Results& results, const QString& reportText, const QString& resultsName) {
    const QString name = QDir::toNativeSeparators(resultsName);
    if (results.written.isEmpty())
        return QStringLiteral("The results file %1 does not say which run wrote it (an older "
                              "version wrote it): run the analysis again to see the graphs.")
            .arg(name);
    // Every heading of the report names the job and the time of its run.
    if (reportText.contains(results.written) &&
        reportText.contains(QLatin1Char('[') + results.job + QLatin1Char(']')))
        return {};
    return QStringLiteral("The results file %1 belongs to another run (job %2, \"%3\", %4, "
                          "report %5), not to this report: its graphs are not shown. Run the "
                          "analysis again to see this report's graphs.")
        .arg(name, results.job, results.title, results.written,
             QDir::toNativeSeparators(results.reportFile));
}

// Edits the bytes so that everything else in the file stays exactly as written. Gives nothing when
// the value is not a string, the string is not closed, or the edited text fails to read back with
// the new path.
std::optional<QByteArray> withReportFile(const QByteArray& results, const QString& reportPath) {
    static const QByteArray key = QByteArrayLiteral("\"report_file\"");
    const auto skipSpace = [&](qsizetype i) {
        while (i < results.size() && QByteArrayView(" \t\r\n").contains(results.at(i)))
            ++i;
        return i;
    };
    // The key is the one followed by a colon (a value that reads the same is
    // followed by a comma or a bracket).
    for (qsizetype at = results.indexOf(key); at >= 0; at = results.indexOf(key, at + 1)) {
        // A match followed by anything but a colon is a value that reads like the key, so the
        // search moves on.
        qsizetype i = skipSpace(at + key.size());
        if (i >= results.size() || results.at(i) != ':')
            continue;
        i = skipSpace(i + 1);
        if (i >= results.size() || results.at(i) != '"')
            return std::nullopt;
        const qsizetype start = i++;
        while (i < results.size() && results.at(i) != '"')
            i += results.at(i) == '\\' ? 2 : 1;
        if (i >= results.size())
            return std::nullopt;
        // The new name written as the JSON writer writes strings.
        const QByteArray quoted =
            QJsonDocument(QJsonArray{reportPath}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
        // `start` is the opening quote and `i` the closing one, so both quotes and everything
        // between them are replaced.
        QByteArray out = results.left(start) + quoted + results.mid(i + 1);
        // Only a results file that still reads, naming the copy.
        QJsonParseError error;
        // The read-back looks at the top-level key only, so an earlier nested "report_file" that
        // was edited instead fails this check.
        const QJsonDocument check = QJsonDocument::fromJson(out, &error);
        if (error.error != QJsonParseError::NoError ||
            check.object().value(QLatin1String("report_file")).toString() != reportPath)
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// The name comes from the analysis library's own naming function. The path passes through
// std::string as UTF-8 both ways.
QString resultsPathFor(const QString& reportPath) {
    // The rule quendal names them by, so the two never disagree.
    return QString::fromStdString(quendal::resultsFileName(reportPath.toStdString()));
}

} // namespace viewer
