// Decadal measurements, compact format and data-bank chronologies: the
// fixed-column formats of the tree-ring data bank.
#include "reader_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace quendal::reader_detail {

namespace {

// ---- decadal measurements ------------------------------------------------------

struct DecadeLine {
    int number;
    std::string id;
    long long year;
    std::vector<long long> values;
};

// The year ending in column `end` (0-based): at most four digits and a sign,
// so that an id touching its year keeps its own characters.
bool yearEndingAt(const std::string& s, int end, long long& year, int& idEnd) {
    int i = end, digits = 0;
    while (i >= 0 && digits < 4 && std::isdigit(static_cast<unsigned char>(s[static_cast<size_t>(i)]))) {
        --i;
        ++digits;
    }
    if (digits == 0)
        return false;
    const bool negative = i >= 0 && s[static_cast<size_t>(i)] == '-';
    year = std::stoll(s.substr(static_cast<size_t>(end - digits + 1), static_cast<size_t>(digits)));
    if (negative) {
        year = -year;
        --i;
    }
    idEnd = i + 1;
    return true;
}

std::string rightTrimmed(std::string s) {
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\x1a'))
        s.pop_back();
    return s;
}

// Columns 1-8 hold the id, 9-12 the year, then six columns per value. Ids of
// eight characters touch the year, so the year is taken from the right.
bool parseDecadeLine(const Line& line, DecadeLine& out, std::string& why) {
    const std::string s = rightTrimmed(line.text);
    if (s.size() < 12) {
        why = "line too short for an id and a year";
        return false;
    }
    int idEnd = 0;
    if (!yearEndingAt(s, 11, out.year, idEnd)) {
        why = "no year in columns 9-12";
        return false;
    }
    out.id = trim(s.substr(0, static_cast<size_t>(idEnd)));
    if (out.id.empty()) {
        why = "no series id in columns 1-8";
        return false;
    }
    const std::string rest = s.substr(12);
    out.values.clear();
    bool fixedOk = true;
    for (size_t p = 0; p < rest.size(); p += 6) {
        long long v;
        const std::string field = rest.substr(p, 6);
        if (trim(field).empty() && p + 6 >= rest.size())
            break;
        if (!parseInt(field, v)) {
            fixedOk = false;
            break;
        }
        out.values.push_back(v);
    }
    if (!fixedOk) {
        out.values.clear();
        for (const std::string& w : words(rest)) {
            long long v;
            if (!parseInt(w, v)) {
                why = "not a whole number: \"" + w + "\"";
                return false;
            }
            out.values.push_back(v);
        }
    }
    if (out.values.empty()) {
        why = "no values after the year";
        return false;
    }
    if (out.values.size() > 10) {
        why = std::to_string(out.values.size()) + " values on one line (a decade holds ten)";
        return false;
    }
    out.number = line.number;
    return true;
}

struct RawSeries {
    std::string id;     // as read (renamed when it repeats)
    std::string fileId; // as the file writes it
    std::vector<DecadeLine> lines;
};

// Groups the lines by series. A series whose id comes back later (its own
// decades after another series', or a second series under the same id) is kept
// as a series of its own under a new name, with a warning.
std::vector<RawSeries> groupDecadeLines(const std::vector<Line>& lines, const std::string& file,
                                        std::vector<std::string>* warnings) {
    std::vector<RawSeries> groups;
    std::map<std::string, int> firstLine; // id as written -> line of its first decade
    std::map<std::string, int> copies;
    bool dataStarted = false;
    for (const Line& line : lines) {
        if (trim(line.text).empty())
            continue;
        if (isCompactHeader(line.text))
            throw ReadError(file, line.number,
                            "a compact-format header: the file is in compact format, not "
                            "decadal measurements");
        DecadeLine d;
        std::string why;
        if (!parseDecadeLine(line, d, why)) {
            if (!dataStarted)
                continue; // header lines before the first series
            throw ReadError(file, line.number, why);
        }
        dataStarted = true;
        bool fresh = groups.empty() || groups.back().fileId != d.id;
        if (!fresh) {
            const DecadeLine& prev = groups.back().lines.back();
            const long long expected = prev.year + static_cast<long long>(prev.values.size());
            if (d.year > expected)
                throw ReadError(file, line.number,
                                "series " + d.id + " skips the years " + std::to_string(expected) +
                                    " to " + std::to_string(d.year - 1));
            fresh = d.year < expected; // the same id starts again: a second series
        }
        if (fresh) {
            RawSeries g{d.id, d.id, {}};
            const auto [it, first] = firstLine.emplace(d.id, line.number);
            if (!first) {
                g.id = d.id + "_" + std::to_string(++copies[d.id] + 1);
                if (warnings)
                    warnings->push_back(warningAt(
                        file, line.number,
                        "series " + d.id + " appears again" +
                            (groups.back().fileId != d.id
                                 ? " among the lines of " + groups.back().fileId
                                 : std::string()) +
                            " from " + std::to_string(d.year) + " (its lines began on line " +
                            std::to_string(it->second) + "); read as a series of its own, " +
                            g.id));
            }
            groups.push_back(std::move(g));
        }
        groups.back().lines.push_back(std::move(d));
    }
    return groups;
}

enum class Marker { None, Hundredths, Thousandths };

Marker markerOf(const RawSeries& s) {
    bool hundredths = false;
    for (const DecadeLine& l : s.lines)
        for (long long v : l.values) {
            if (v == -9999)
                return Marker::Thousandths;
            hundredths = hundredths || v == 999;
        }
    return hundredths ? Marker::Hundredths : Marker::None;
}

Series convertDecadal(const RawSeries& raw, Marker marker, double defaultScale,
                      const std::string& file, std::vector<std::string>& warnings) {
    Series s;
    s.id = raw.id;
    s.firstYear = static_cast<int>(raw.lines.front().year);
    const long long stop = marker == Marker::Thousandths ? -9999 : 999;
    const double scale = marker == Marker::Thousandths  ? 0.001
                         : marker == Marker::Hundredths ? 0.01
                                                        : defaultScale;
    bool stopped = false;
    int negatives = 0, firstNegativeLine = 0;
    for (const DecadeLine& l : raw.lines) {
        for (long long v : l.values) {
            if (stopped)
                throw ReadError(file, l.number, "values after the end marker of series " + raw.id);
            if (marker != Marker::None && v == stop) {
                stopped = true;
                continue;
            }
            if (v == -999 || v == -9999) {
                s.values.push_back(kMissing);
            } else if (v < 0) {
                // No ring has a negative width: some files mark unmeasured rings so.
                if (negatives++ == 0)
                    firstNegativeLine = l.number;
                s.values.push_back(kMissing);
            } else {
                s.values.push_back(static_cast<double>(v) * scale);
            }
        }
    }
    if (negatives)
        warnings.push_back(warningAt(file, firstNegativeLine,
                                     std::to_string(negatives) + " negative value" +
                                         (negatives > 1 ? "s" : "") + " in series " + raw.id +
                                         " read as missing rings"));
    return s;
}

} // namespace

FileFormat decadalPrecision(const std::vector<Line>& lines, const std::string& file) {
    int hundredths = 0, thousandths = 0;
    for (const RawSeries& g : groupDecadeLines(lines, file, nullptr)) {
        const Marker m = markerOf(g);
        hundredths += m == Marker::Hundredths;
        thousandths += m == Marker::Thousandths;
    }
    return thousandths > hundredths ? FileFormat::Tucson001 : FileFormat::Tucson01;
}

SeriesSet parseDecadal(const std::vector<Line>& lines, const std::string& file,
                       FileFormat format) {
    SeriesSet set;
    set.fileName = file;
    set.format = format;
    const std::vector<RawSeries> groups = groupDecadeLines(lines, file, &set.warnings);
    if (groups.empty())
        throw ReadError(file, 0, "no lines of decadal measurements (id, year, values) found");
    // Lines of another layout can pass one by one for decades of measurements,
    // each under an id of its own; real series span many decades.
    const auto oneLine = std::count_if(groups.begin(), groups.end(),
                                       [](const RawSeries& g) { return g.lines.size() == 1; });
    if (groups.size() >= 10 && oneLine * 4 > static_cast<long>(groups.size()) * 3)
        throw ReadError(file, 0,
                        std::to_string(oneLine) + " of " + std::to_string(groups.size()) +
                            " series are one line long: the lines are not decades of "
                            "measurements (id, year, ten values)");
    const double defaultScale = format == FileFormat::Tucson001 ? 0.001 : 0.01;
    for (const RawSeries& g : groups) {
        Series s = convertDecadal(g, markerOf(g), defaultScale, file, set.warnings);
        if (s.values.empty())
            continue;
        if (std::all_of(s.values.begin(), s.values.end(), isMissing)) {
            set.warnings.push_back(warningAt(file, g.lines.front().number,
                                             "series " + g.id + " has no measured ring; left out"));
            continue;
        }
        set.series.push_back(std::move(s));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "no series with values");
    return set;
}

// ---- compact format ------------------------------------------------------------

// Header: "<count>=N <first year>=I <id> ... <exponent>(<per line>F<width>.<d>)~"; the
// values follow in fixed-width fields and are scaled by ten to the exponent.
SeriesSet parseCompact(const std::vector<Line>& lines, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Compact;
    size_t i = 0;
    while (i < lines.size()) {
        const Line& h = lines[i++];
        const std::string head = trim(h.text);
        if (head.empty())
            continue;
        const size_t nPos = head.find("=N");
        const size_t iPos = head.find("=I");
        const size_t open = head.rfind('(');
        if (!isCompactHeader(head) || open == std::string::npos || open < iPos)
            throw ReadError(file, h.number,
                            "not a compact-format header (count=N first-year=I id exp(format)~)");
        long long count = 0, first = 0, exponent = 0;
        if (!parseInt(head.substr(0, nPos), count) || count <= 0)
            throw ReadError(file, h.number, "bad count of values before =N");
        if (!parseInt(head.substr(nPos + 2, iPos - nPos - 2), first))
            throw ReadError(file, h.number, "bad first year before =I");
        checkYear(file, h.number, first);
        if (count > kLatestYear - first + 1)
            throw ReadError(file, h.number,
                            std::to_string(count) + " values from " + std::to_string(first) +
                                " would end after the year " + std::to_string(kLatestYear));
        size_t expStart = open;
        while (expStart > iPos + 2 && !std::isspace(static_cast<unsigned char>(head[expStart - 1])))
            --expStart;
        if (!parseInt(head.substr(expStart, open - expStart), exponent) || exponent < -9 ||
            exponent > 9)
            throw ReadError(file, h.number, "bad scale exponent before the format");
        // The id is the first word after =I; a title may follow it.
        const std::vector<std::string> named =
            words(expStart > iPos + 2 ? head.substr(iPos + 2, expStart - iPos - 2) : "");
        const std::string id = named.empty() ? std::string() : named.front();
        const size_t close = head.find(')', open);
        const std::string fmt = head.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const size_t f = fmt.find_first_of("FfIi");
        long long perLine = 0, width = 0;
        if (f == std::string::npos || !parseInt(fmt.substr(0, f), perLine) ||
            !parseInt(fmt.substr(f + 1, fmt.find('.') == std::string::npos ? std::string::npos
                                                                           : fmt.find('.') - f - 1),
                      width) ||
            perLine <= 0 || perLine > 100 || width <= 0 || width > 30)
            throw ReadError(file, h.number, "bad value format \"" + fmt + "\"");
        Series s;
        s.id = id.empty() ? "SERIES" + std::to_string(set.series.size() + 1) : id;
        if (std::any_of(set.series.begin(), set.series.end(),
                        [&](const Series& o) { return o.id == s.id; })) {
            const std::string renamed = freeId(s.id, set.series);
            set.warnings.push_back(warningAt(file, h.number,
                                             "series " + s.id + " appears again; read as " +
                                                 renamed));
            s.id = renamed;
        }
        s.firstYear = static_cast<int>(first);
        // A saved master says in its title that it is a chronology.
        s.chronology = upperAscii(head.substr(iPos)).find("CHRONOLOGY") != std::string::npos;
        const double scale = std::pow(10.0, static_cast<double>(exponent));
        while (static_cast<long long>(s.values.size()) < count) {
            if (i >= lines.size())
                throw ReadError(file, h.number,
                                "file ends after " + std::to_string(s.values.size()) + " of " +
                                    std::to_string(count) + " values of " + s.id);
            const Line& d = lines[i++];
            if (isCompactHeader(d.text))
                throw ReadError(file, d.number,
                                "a new series begins after " + std::to_string(s.values.size()) +
                                    " of " + std::to_string(count) + " values of " + s.id);
            for (long long k = 0; k < perLine && static_cast<long long>(s.values.size()) < count;
                 ++k) {
                const size_t p = static_cast<size_t>(k * width);
                if (p >= d.text.size())
                    break;
                double v;
                const std::string field = d.text.substr(p, static_cast<size_t>(width));
                if (!parseDouble(field, v))
                    throw ReadError(file, d.number, "not a number: \"" + trim(field) + "\"");
                // The data bank's missing-value marker.
                s.values.push_back(v == -9999 ? kMissing : v * scale);
            }
        }
        set.series.push_back(std::move(s));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "no series found");
    return set;
}

// ---- data-bank chronology -----------------------------------------------------------

namespace {

struct ChronologyLine {
    std::string id;
    long long year;
    std::vector<long long> index, depth;
};

// Columns 1-6 the site id, 7-10 the year of the first value, then ten pairs of
// a 4-column index (x1000) and a 3-column sample depth.
bool parseChronologyLine(const std::string& text, ChronologyLine& out) {
    std::string s = rightTrimmed(text);
    if (s.size() > 80)
        s.resize(80); // some files number their lines beyond column 80
    if (s.size() < 17)
        return false;
    int idEnd = 0;
    if (!yearEndingAt(s, 9, out.year, idEnd))
        return false;
    out.id = trim(s.substr(0, static_cast<size_t>(idEnd)));
    out.index.clear();
    out.depth.clear();
    for (size_t p = 10; p < s.size(); p += 7) {
        std::string pair = s.substr(p, 7);
        pair.resize(7, ' ');
        // Both numbers right-aligned in their columns: lines of six-column
        // values never line up so.
        long long index, depth;
        if (!std::isdigit(static_cast<unsigned char>(pair[3])) ||
            !std::isdigit(static_cast<unsigned char>(pair[6])) ||
            !parseInt(pair.substr(0, 4), index) || !parseInt(pair.substr(4, 3), depth) ||
            index < 0 || depth < 0)
            return false;
        out.index.push_back(index);
        out.depth.push_back(depth);
    }
    return !out.index.empty() && !out.id.empty();
}

void addChronologyValues(Series& s, const ChronologyLine& l) {
    for (size_t k = 0; k < l.index.size(); ++k) {
        const bool missing = l.index[k] == 9990;
        s.values.push_back(missing ? kMissing : static_cast<double>(l.index[k]) / 1000.0);
        s.depth.push_back(missing ? 0 : static_cast<int>(l.depth[k]));
    }
}

// Years before the first and after the last index are only the decade's filling.
void trimMissingEnds(Series& s) {
    size_t b = 0, e = s.values.size();
    while (b < e && isMissing(s.values[b]))
        ++b;
    while (e > b && isMissing(s.values[e - 1]))
        --e;
    s.values = std::vector<double>(s.values.begin() + static_cast<long>(b),
                                   s.values.begin() + static_cast<long>(e));
    s.depth = std::vector<int>(s.depth.begin() + static_cast<long>(b),
                               s.depth.begin() + static_cast<long>(e));
    s.firstYear += static_cast<int>(b);
}

} // namespace

SeriesSet parseChronology(const std::vector<Line>& lines, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Chronology;
    long long expected = 0;
    int headerLines = 0;   // lines that are not data since the last data line
    int lastHeader = 0;
    for (const Line& line : lines) {
        if (trim(line.text).empty())
            continue;
        ChronologyLine l;
        if (!parseChronologyLine(line.text, l)) {
            if (!set.series.empty() && ++headerLines > 3)
                throw ReadError(file, lastHeader ? lastHeader : line.number,
                                "not a line of a chronology (site id, year, ten pairs of a "
                                "4-digit index and a 3-digit sample depth)");
            lastHeader = lastHeader ? lastHeader : line.number;
            continue;
        }
        checkYear(file, line.number, l.year);
        checkYear(file, line.number, l.year + static_cast<long long>(l.index.size()) - 1);
        const bool sameSite = !set.series.empty() && set.series.back().id == l.id;
        if (sameSite && headerLines > 0 && l.year == expected)
            throw ReadError(file, lastHeader,
                            "not a line of a chronology (site id, year, ten pairs of a 4-digit "
                            "index and a 3-digit sample depth)");
        if (sameSite && l.year == expected && headerLines == 0) {
            addChronologyValues(set.series.back(), l);
        } else {
            if (sameSite && headerLines == 0)
                throw ReadError(file, line.number,
                                l.year < expected
                                    ? "year " + std::to_string(l.year) + " goes back after " +
                                          std::to_string(expected - 1)
                                    : "the years " + std::to_string(expected) + " to " +
                                          std::to_string(l.year - 1) + " are left out");
            if (!set.series.empty() && headerLines == 0 && set.series.back().values.size() < 10)
                // A single short line before a new site is no chronology.
                throw ReadError(file, line.number, "site id changes from " +
                                                       set.series.back().id + " to " + l.id);
            Series s;
            s.id = l.id;
            s.chronology = true;
            s.firstYear = static_cast<int>(l.year);
            if (std::any_of(set.series.begin(), set.series.end(),
                            [&](const Series& o) { return o.id == s.id; })) {
                s.id = freeId(l.id, set.series);
                set.warnings.push_back(warningAt(file, line.number,
                                                 "a second chronology of " + l.id +
                                                     " begins; read as " + s.id));
            }
            addChronologyValues(s, l);
            set.series.push_back(std::move(s));
        }
        expected = l.year + static_cast<long long>(l.index.size());
        headerLines = 0;
        lastHeader = 0;
    }
    if (set.series.empty())
        throw ReadError(file, 0,
                        "no chronology lines (site id, year, ten pairs of a 4-digit index and a "
                        "3-digit sample depth) found");
    if (headerLines > 0)
        throw ReadError(file, lastHeader, "not a line of a chronology after its values");
    for (Series& s : set.series)
        trimMissingEnds(s);
    std::erase_if(set.series, [](const Series& s) { return s.values.empty(); });
    if (set.series.empty())
        throw ReadError(file, 0, "the chronology holds no index values");
    return set;
}

} // namespace quendal::reader_detail
